// The tutorial help messages: the dialog that pauses the race, its answer that resumes it.
#include "Source/gameplay/Editor/tTutorialHandler.h"

#include "Source/DelayedOperation/tDOTrackReset.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/replay/tUserInputRecorder.h"
#include "Source/gameplay/settings/tTrackSettings.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/tGameBase.h"

#include <cstdio>

Track* TutorialHandler::track()
{
    GameBase* game = GameBase::getInstance();
    return game != nullptr ? game->m_pTrack : nullptr;
}

kz::String TutorialHandler::messageId(const char* format, int32_t number)
{
    char id[64];
    std::snprintf(id, sizeof(id), format, static_cast<int>(number));
    return kz::String(id);
}

void TutorialHandler::showMessage(int32_t number)
{
    GameBase* game = GameBase::getInstance();
    // 1.
    m_currentMessage.store(number);
    // 2. A recording played back shows no dialog.
    const UserInputRecorder* recorder = game != nullptr ? game->m_pUserInputRecorder : nullptr;
    if (recorder == nullptr || !recorder->isPlayingBack()) {
        m_messageOpen.store(true);
        if (game != nullptr && game->m_pDialogHandler != nullptr)
            game->m_pDialogHandler->showSimpleDialog(kDialogValue, number, this,
                                                     TrackSettings::localize(messageId(kTitleFormat, number)),
                                                     TrackSettings::localize(messageId(kTextFormat, number)),
                                                     TrackSettings::localize(kz::String(kButtonId)));
    }
    // 3. Queued for the next frame; nothing when the bike already waits for a reset.
    Track* world = track();
    if (Bike* bike = world != nullptr ? world->getLocalBike(0) : nullptr)
        bike->startReset(false, kPauseReset, world->getStartCheckpointNode(), false);
}

void TutorialHandler::onDialogResult(uint32_t userValue, int32_t choice)
{
    (void)userValue;
    (void)choice;
    m_messageOpen.store(false);
    Track* world = track();
    if (world == nullptr)
        return;
    // A pause the message asked for and that has not landed yet would hold the race with no
    // dialog left to close.
    GameBase* game = GameBase::getInstance();
    if (game != nullptr && game->m_pDelayedOperationQueue != nullptr)
        game->m_pDelayedOperationQueue->forEachOperation(kResetRow, [](DelayedOperation* operation) {
            auto* reset = dynamic_cast<DOTrackReset*>(operation);
            if (reset != nullptr && reset->m_resetFlags == kPauseReset)
                reset->callOff();
        });
    world->setPauseMode(false);
    if (Bike* bike = world->getLocalBike(0))
        bike->startReset(false, kResumeReset, world->getStartCheckpointNode(), true);
}

bool TutorialHandler::hasActiveTutorialHelp() const
{
    const Track* world = track();
    return world != nullptr && world->firstBikeCheckpointPosition() != -1 && m_currentMessage.load() != -1;
}

void TutorialHandler::showPreviousMessage()
{
    if (hasActiveTutorialHelp())
        showMessage(m_currentMessage.load());
}

void TutorialHandler::reset()
{
    m_currentMessage.store(-1);
    m_messageOpen.store(false);
}
