// The game-to-menu calls of the track editor, and the declared calls no flow sends.
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/GameStates/tGameState.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/UserInterface/tFlashCallbacksQueue.h"
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"

#include <cmath>

// Tells the menu movie about the track editor's state, results and messages by naming a menu
// function and handing it converted arguments. Some calls go through callFunction, and the others
// are queued in a row chosen per call; changeMenuTo and selectTrackAuto leave that choice to their
// caller. Most methods only convert and forward, but editorWarningMessage, assertFailed and
// debugTrace can drop their message depending on the game's or the menus' state. The methods keep
// no state of their own between calls.
void FlashCallBacks::startEditorSaving()
{
    callFunction("MenuManager.execute.startEditorSaving");
}

void FlashCallBacks::endEditorSaving()
{
    callFunction("MenuManager.execute.endEditorSaving");
}

void FlashCallBacks::showObjectSelector()
{
    callFunction("MenuManager.execute.showObjectSelector");
}

void FlashCallBacks::closeObjectMover()
{
    callFunction("MenuManager.execute.closeObjectMover");
}

void FlashCallBacks::closeObjectProperties()
{
    queueMenuCall(kMenuRow, "MenuManager.execute.closeObjectProperties");
}

void FlashCallBacks::setupEditorToolbar(int32_t kind)
{
    callFunction("MenuManager.execute.setupEditorToolbar", Value(static_cast<int>(kind)));
}

void FlashCallBacks::refreshFilters(int32_t filterFlags, int32_t selectedIndex)
{
    callFunction("MenuManager.execute.refreshFilters", Value(static_cast<int>(filterFlags)),
                 Value(static_cast<int>(selectedIndex)));
}

void FlashCallBacks::setEditorAutoSwitchToToolbar(bool on)
{
    // Uses kLateMenuRow, the same row as refreshEditorToolbar, while the other queued editor calls
    // here use kMenuRow or kMainRow. Keep the two toolbar calls in one row if either is moved.
    queueMenuCall(kLateMenuRow, "MenuManager.execute.SetEditorAutoSwitchToToolbar", on);
}

void FlashCallBacks::setEditorCursorPos(float x, float y)
{
    queueMenuCall(kMenuRow, "MenuManager.execute.SetEditorCursorPos", x, y);
}

void FlashCallBacks::setEditorCursorType(int32_t type)
{
    queueMenuCall(kMenuRow, "MenuManager.execute.SetEditorCursorType", static_cast<int>(type));
}

void FlashCallBacks::setCameraType(int32_t type)
{
    queueMenuCall(kMenuRow, "MenuManager.execute.setCameraType", static_cast<int>(type));
}

void FlashCallBacks::setSimulationActive(bool active)
{
    queueMenuCall(kMenuRow, "MenuManager.execute.setSimulationActive", active);
}

void FlashCallBacks::setMemoryUsage(int32_t a, int32_t b)
{
    queueMenuCall(kMenuRow, "MenuManager.execute.setMemoryUsage", static_cast<int>(a), static_cast<int>(b));
}

void FlashCallBacks::updatePreviewObjectInfo(float value, int32_t count)
{
    // The value is rounded to a whole number before sending, with halves going away from zero: 2.5
    // becomes 3 and -2.5 becomes -3. It stays a float; the count is sent as an int.
    queueMenuCall(kMenuRow, "MenuManager.execute.updatePreviewObjectInfo", std::round(value), static_cast<int>(count));
}

void FlashCallBacks::showWorldLocationName(const kz::String& name)
{
    KZ_LOG_INFO("showWorldLocationName \"%s\"\n", name.getData());
    queueMenuCall(kMenuRow, "MenuManager.execute.showWorldLocationName", name.getData());
}

void FlashCallBacks::showTutorialInfo(int32_t index, const kz::String& text)
{
    // The arguments are swapped against the signature: the text goes first, and the index is
    // reduced to a flag. An index of 0 gives false, while 3 or -1 gives true, so the movie never
    // sees the number itself.
    queueMenuCall(kMenuRow, "MenuManager.execute.showTutorialInfo", text.getData(), index != 0);
}

// Shows a warning for the given number of seconds if the game is in the editor state, or in any
// state when forced is set. The log line comes before that test, so a warning that is dropped can
// still be found in the log.
void FlashCallBacks::editorWarningMessage(const kz::String& text, float seconds, bool forced)
{
    KZ_LOG_INFO("editorWarningMessage \"%s\" %.1f s%s\n", text.getData(), static_cast<double>(seconds),
                forced ? " forced" : "");
    GameBase* game = GameBase::getInstance();
    // The order of the tests matters: a missing game or game state ends the expression before
    // getTypeId is reached and counts as not being in the editor.
    const bool inEditor = game != nullptr && game->m_pGameState != nullptr &&
                          game->m_pGameState->getTypeId() == GameState::TypeEditor;
    if (!inEditor && !forced)
        return;
    // The cast cuts off the fraction of a millisecond: 2.5 seconds gives 2500, and 0.0005 seconds
    // gives 0.
    const int64_t milliseconds = static_cast<int64_t>(seconds * 1000.0f);
    // The text's hash goes first, so equal texts arrive with equal numbers; the text and the
    // duration in milliseconds follow.
    queueMenuCall(kMenuRow, "MenuManager.execute.editorWarningMessage", static_cast<double>(text.hash()), text.getData(),
                  static_cast<double>(milliseconds));
}

void FlashCallBacks::editorScreenshotTaken(bool taken)
{
    callFunction("MenuManager.execute.editorScreenshotTaken", Value(taken));
}

void FlashCallBacks::sendVirtualKeyboardInputResult(bool accepted, const char* text)
{
    queueMenuCall(kMainRow, "MenuManager.execute.sendVirtualKeyboardInputResult", accepted, text);
}

// The parameter is a plain pointer despite the 5 in its type, so the caller must supply five
// readable words.
void FlashCallBacks::refreshEditorToolbar(const int32_t words[5])
{
    // The first three words are logged as hexadecimal but sent as signed numbers like the rest: a
    // word logged as 0x80000000 reaches the movie as -2147483648.
    KZ_LOG_INFO("refreshEditorToolbar 0x%x 0x%x 0x%x %d %d\n", static_cast<unsigned>(words[0]),
                static_cast<unsigned>(words[1]), static_cast<unsigned>(words[2]), words[3], words[4]);
    MenuValueArray values;
    for (int i = 0; i < 5; ++i)
        appendMenuValue(values, Value(static_cast<double>(words[i])));
    // The five values are gathered in an array and the operation is created directly, which keeps
    // the words in their original order as separate arguments.
    queueOperation(new DOFlashCallBack("MenuManager.execute.refreshEditorToolbar", values), kLateMenuRow);
}

void FlashCallBacks::hideHeatInfo()
{
    queueMenuCall(kMenuRow, "MenuManager.execute.hideHeatInfo");
}

void FlashCallBacks::startSaving()
{
    queueMenuCall(kMenuRow, "MenuManager.startSaving");
}

void FlashCallBacks::savingFinished(uint16_t value)
{
    // Widening to int keeps the full range, so 65535 stays 65535 and does not turn negative.
    queueMenuCall(kMenuRow, "MenuManager.savingFinished", static_cast<int>(value));
}

void FlashCallBacks::userTrackListUpdateRemoved()
{
    queueMenuCall(kMenuRow, "MenuManager.execute.userTrackListUpdateRemoved");
}

void FlashCallBacks::userTrackListUpdateInserted(int32_t index)
{
    queueMenuCall(kMenuRow, "MenuManager.execute.userTrackListUpdateInserted", static_cast<int>(index));
}

void FlashCallBacks::userTrackListUpdateRenamed(int32_t a, int32_t b)
{
    queueMenuCall(kMenuRow, "MenuManager.execute.userTrackListUpdateRenamed", static_cast<int>(a), static_cast<int>(b));
}

void FlashCallBacks::setComplexity(int32_t a, int32_t b)
{
    queueMenuCall(kMenuRow, "MenuManager.execute.setComplexity", static_cast<int>(a), static_cast<int>(b));
}

void FlashCallBacks::assertFailed(const char* text)
{
    // Readiness is tested when the message is raised, not when the queued call runs. A text raised
    // too early is dropped, not kept for later, unlike a dialog, which is queued again.
    if (isMenuReady())
        queueMenuCall(kMenuRow, "MenuManager.execute.assertFailed", text);
}

void FlashCallBacks::debugTrace(const char* text)
{
    // Same rule as in assertFailed: without ready menus the trace is lost and nothing is queued.
    if (isMenuReady())
        queueMenuCall(kMenuRow, "MenuManager.execute.debugTrace", text);
}

void FlashCallBacks::showIngameMessage(const char* text)
{
    queueMenuCall(kMainRow, "MenuManager.execute.showIngameMessage", text);
}

void FlashCallBacks::addMessageC(const char* text)
{
    queueMenuCall(kMainRow, "MenuManager.AddMessageC", text);
}

void FlashCallBacks::changeMenuTo(const char* menu, bool queued)
{
    // With queued set the change waits its turn in kMainRow, behind the row's scheduling;
    // otherwise it goes through callFunction. Both ways name the same menu function with the same
    // argument.
    if (queued)
        queueMenuCall(kMainRow, "MenuManager.ChangeMenuTo", menu);
    else
        callFunction("MenuManager.ChangeMenuTo", Value(menu));
}

void FlashCallBacks::selectTrackAuto(int32_t a, int32_t b, bool queued)
{
    // The same choice as in changeMenuTo. Both branches must keep a before b, since the movie
    // receives them by position.
    if (queued)
        queueMenuCall(kMainRow, "MenuManager.SelectTrackAuto", static_cast<int>(a), static_cast<int>(b));
    else
        callFunction("MenuManager.SelectTrackAuto", Value(static_cast<int>(a)), Value(static_cast<int>(b)));
}

void FlashCallBacks::showFrameRateWarning()
{
    callFunction("MenuManager.execute.showFrameRateWarning");
}

void FlashCallBacks::updateTrackSettings()
{
    callFunction("MenuManager.execute.updateTrackSettings");
}

void FlashCallBacks::searchCompleted()
{
    callFunction("MenuManager.execute.searchCompleted");
}
