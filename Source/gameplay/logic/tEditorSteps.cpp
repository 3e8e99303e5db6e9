/*
 * Draws the trigger system's lines and labels and colours its objects for the editor, on behalf of
 * the node classes. Lines pass through one helper to the guide-line sink of the manager's track,
 * each in a fixed batch, while labels go to the overlay texts under an id made from an object and
 * a small number. Node colours are applied directly on the main thread and otherwise travel there
 * as a queued operation. No state is kept here: editor, track and queue are looked up on each
 * call, and when one is missing the call does nothing or answers false.
 */
#include "Source/gameplay/logic/tEditorSteps.h"

#include "Source/DelayedOperation/tDOObjectModify.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/DelayedOperation/tObjectModification.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/UserInterface/tOverlayTexts.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/logic/tImpulseListener.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/tGuideLineSink.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/track/tTrackObjectWalks.h"
#include "Source/gameplay/track/tWorldContext.h"
#include "Source/tGameBase.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace TriggerSystem {

namespace {

constexpr float kPulsePi = 3.14159265358979f;
// The same row as Event::kObjectChangeRow, which carries object changes to the main thread.
constexpr int32_t kMainThreadRow = 0;
constexpr uint32_t kTriggerCheckpointFlag = 0x400;
constexpr float kLongLink = 10.0f;
// Less than half of kLongLink, so the end labels stay clear of the middle one: just above 10 units
// they sit near 2.5, 5 and 7.5.
constexpr float kLinkLabelInset = 2.5f;

// The trigger system's lines in the editor: the events' target lines, the data sources' binding
// links, the senders' output links, and the contact triggers' filter lines and the data sources'
// measure lines each have their batch in the track renderer of the manager's track.
constexpr int32_t kTargetLineBatch = 0;
constexpr int32_t kBindingLineBatch = 1;
constexpr int32_t kLinkLineBatch = 2;
constexpr int32_t kGuideLineBatch = 10;
constexpr float kEditorLineWidth = 0.09f;

void addTriggerSystemLine(int32_t batch, const kz::Vector3<float>& from, const kz::Vector3<float>& to,
                          const kz::Color& colour)
{
    const Track* track = TriggerSystemManager::currentTrack();
    GuideLineSink* lines = track != nullptr ? track->getGuideLines() : nullptr;
    if (lines == nullptr)
        return;
    const float rgba[4] = {colour.r, colour.g, colour.b, colour.a};
    lines->addLine(batch, from, to, rgba, kEditorLineWidth);
}

// The labels' size in the editor, and the largest value they show.
constexpr float kEditorLabelSize = 3.5f;
// Equal to Filter::kValueLimit, so a filter value within its limit is shown unchanged. Whole
// numbers up to this size are also exact in a float.
constexpr float kLabelValueLimit = 15000000.0f;

// The key as a format with the values, each held to the labels' range, at the object.
void addOverlayLabelValues(kz::BaseObject* object, const char* key, std::initializer_list<float> values)
{
    OverlayValues held;
    // The count doubles as the write index, so the values keep the order in which the key's format
    // takes them. The callers pass one to three. A value of 20,000,000 is held to 15,000,000, and
    // -20,000,000 to -15,000,000.
    for (const float value : values)
        held.values[held.count++] = std::clamp(value, -kLabelValueLimit, kLabelValueLimit);
    addOverlayFormattedText(getObjectWorldPosition(object, false), kEditorLabelSize, overlayLabelId(object, 0), key,
                            held);
}

} // namespace

bool hasCheckpointFlag(const kz::BaseObject* object)
{
    const TrackObjectData* data = TrackObjectData::of(object);
    // An object without track data, or whose data has no entry, counts as having no flag.
    return data != nullptr && data->entry != nullptr && (data->entry->gameGroupFlags & kTriggerCheckpointFlag) != 0;
}

bool isEditorGameState()
{
    // Asks the world context and not Editor::current(), so the answer follows the game state, not
    // the presence of an editor.
    return TriggerSystemManager::currentWorldContext().gameStateKind() == WorldContext::KindEditor;
}

// Without an editor: no.
bool isTestDriveWithIconsHidden()
{
    const Editor* editor = Editor::current();
    return editor != nullptr && editor->isTestDriving() && !editor->isDebugIconVisible();
}

// Without an editor: no.
bool isSimulatingSelectionMove()
{
    const Editor* editor = Editor::current();
    return editor != nullptr && editor->isSimulatingSelectionMove();
}

// Without an editor nothing is highlighted.
void removeHighlight(kz::BaseObject* object, bool queued)
{
    if (Editor* editor = Editor::current())
        editor->removeHighlight(object, queued);
}

void applyEditorColour(kz::BaseObject* object, const kz::Color& colour)
{
    if (object == nullptr)
        return;
    // Only the main thread blends the colour here. The highlight is removed first because leaving
    // it restores the object's colours, which must not replace the new one.
    if (GameUtils::isThreadRole(GameUtils::ThreadRoleMain)) {
        removeHighlight(object, false);
        GameUtils::blendObjectColor(object, colour, 1.0f);
        return;
    }
    // Off the main thread both steps are deferred, and they are requested in the same order as
    // above.
    removeHighlight(object, true);
    queueObjectColour(object, colour);
}

void queueObjectColour(kz::BaseObject* object, const kz::Color& colour)
{
    // The new operation belongs to queueForMainThread from here on, so nothing has to be freed in
    // this method.
    if (object != nullptr)
        queueForMainThread(new DOObjectModify(ObjectModification(object, colour, 1.0f)));
}

// Takes ownership on every path: the operation is either handed to the queue or deleted at once. A
// caller must not use the pointer afterwards.
void queueForMainThread(DelayedOperation* operation)
{
    GameBase* game = GameBase::getInstance();
    if (game == nullptr || game->m_pDelayedOperationQueue == nullptr) {
        delete operation;
        return;
    }
    game->m_pDelayedOperationQueue->queueOperation(operation, kMainThreadRow, 0);
}

// Unlike applyEditorColour, this neither checks the thread nor touches the highlight: the blend
// happens on the calling thread.
void tintObject(kz::BaseObject* object, const kz::Color& colour)
{
    if (object != nullptr)
        GameUtils::blendObjectColor(object, colour, 1.0f);
}

void tintWhite(kz::BaseObject* object)
{
    tintObject(object, kz::Color(1.0f, 1.0f, 1.0f, 1.0f));
}

void addLinkLine(const kz::Vector3<float>& from, const kz::Vector3<float>& to, const kz::Color& colour)
{
    addTriggerSystemLine(kLinkLineBatch, from, to, colour);
}

void addTargetLine(const kz::Vector3<float>& from, const kz::Vector3<float>& to, const kz::Color& colour)
{
    addTriggerSystemLine(kTargetLineBatch, from, to, colour);
}

void addBindingLine(const kz::Vector3<float>& from, const kz::Vector3<float>& to, const kz::Color& colour)
{
    addTriggerSystemLine(kBindingLineBatch, from, to, colour);
}

// Shares its batch with addFilterLine, so a change to that batch's number affects both kinds of
// line.
void addMeasureLine(const kz::Vector3<float>& from, const kz::Vector3<float>& to, const kz::Color& colour)
{
    addTriggerSystemLine(kGuideLineBatch, from, to, colour);
}

void addFilterLine(const kz::Vector3<float>& from, const kz::Vector3<float>& to, const kz::Color& colour)
{
    addTriggerSystemLine(kGuideLineBatch, from, to, colour);
}

void addOverlayLabel(kz::BaseObject* object, const char* key)
{
    addOverlayText(getObjectWorldPosition(object, false), kEditorLabelSize, overlayLabelId(object, 0), key);
}

void addOverlayLabelAt(kz::BaseObject* owner, int32_t label, const kz::Vector3<float>& position, const char* key)
{
    addOverlayText(position, kEditorLabelSize, overlayLabelId(owner, label), key);
}

// The end labels are placed by scaling the whole link vector, so they lie on the line in any
// direction. On a link 20 units long the factor is 2.5 / 20 = 0.125, which puts the labels at 2.5,
// 10 and 17.5 units from the start.
void addLinkLabels(kz::BaseObject* owner, const kz::Vector3<float>& from, const kz::Vector3<float>& to, const char* key)
{
    const kz::Vector3<float> along = to - from;
    addOverlayLabelAt(owner, 0, from + along * 0.5f, key);
    const float length = along.getLength();
    // A link of exactly 10 units gets the middle label alone. Leaving here also keeps a zero
    // length, from two objects at one position, out of the division below.
    if (length <= kLongLink)
        return;
    const kz::Vector3<float> step = along * (kLinkLabelInset / length);
    addOverlayLabelAt(owner, 1, from + step, key);
    addOverlayLabelAt(owner, 2, to - step, key);
}

void addOverlayValue(kz::BaseObject* object, const char* key, float value)
{
    addOverlayLabelValues(object, key, {value});
}

void addOverlayValues(kz::BaseObject* object, const char* key, float first, float second)
{
    addOverlayLabelValues(object, key, {first, second});
}

void addOverlayValues(kz::BaseObject* object, const char* key, float first, float second, float third)
{
    addOverlayLabelValues(object, key, {first, second, third});
}

float pulse(int32_t lastTick, int32_t now, float amplitude)
{
    // kNever marks the absence of a tick, so it must be caught before it enters the subtraction.
    if (lastTick == kNever)
        return 0.0f;
    // The difference is taken in 64 bits so that two distant ticks cannot overflow it. With an
    // amplitude of 0.5 the result is 0.5 at 0 ticks, 0.25 at 20 ticks (angle π/3) and fades out at
    // 30, which is kPulseTicks.
    const float angle = static_cast<float>(static_cast<int64_t>(now) - lastTick) * kPulsePi / 60.0f;
    if (angle >= kPulsePi / 2.0f)
        return 0.0f;
    return amplitude * std::cos(angle);
}

} // namespace TriggerSystem
