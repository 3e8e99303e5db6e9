#pragma once

#include "Source/UserInterface/tDialogHandler.h"

#include <atomic>
#include <cstdint>

class Track;

// The game's numbered tutorial help messages: a track's logic asks for one where the rider
// reaches the spot, the race pauses under a dialog with the message's title and text, and closing
// it resumes the race with the bike back at its checkpoint. The number shown last stays for the
// menus to show it again until a new run of the track starts. GameBase owns the one instance.
// The Logic thread (the track's logic) and the Menu thread (the menus, the dialog's answer) both
// call it; its two members are atomic words.
class TutorialHandler : public DialogHandler::DialogResultListener {
public:
    // A message's title and text ids, and the one button's.
    static constexpr const char* kTitleFormat = "TUTORIAL_HELP_MESSAGE_TITLE_%03d";
    static constexpr const char* kTextFormat = "TUTORIAL_HELP_MESSAGE_TEXT_%03d";
    static constexpr const char* kButtonId = "MENU_GENERAL_CONTROLLER_INFO_OK";
    // The dialog's own value.
    static constexpr uint32_t kDialogValue = 1;
    // The reset that pauses the race under the message, and the one that resumes it with the bike
    // at its own last checkpoint without the one-frame delay.
    static constexpr uint32_t kPauseReset = 0x80;
    static constexpr uint32_t kResumeReset = 0x110;
    // The delayed-operation row bike resets travel on.
    static constexpr int32_t kResetRow = 3;

    TutorialHandler() = default;
    TutorialHandler(const TutorialHandler&) = delete;
    TutorialHandler& operator=(const TutorialHandler&) = delete;

    // The id of the message number in at least three digits ("_007", "_1234").
    static kz::String messageId(const char* format, int32_t number);

    // Remembers the number, opens its dialog (not while a recording plays back) and asks the
    // track's first local bike for the pausing reset. Without a local bike nothing is reset.
    void showMessage(int32_t number);
    // The dialog was closed: the race resumes with the bike back at its checkpoint (a pause still
    // on its way is called off).
    void onDialogResult(uint32_t userValue, int32_t choice) override;
    // A message was shown on this run and the first local bike stands on a checkpoint.
    bool hasActiveTutorialHelp() const;
    // The last message of the run again, under the same condition; otherwise nothing.
    void showPreviousMessage();
    // A profile change or an accepted invitation: no message, no dialog.
    void reset();
    // A new run of the track: no message; a dialog that is open stays so.
    void clearCurrentMessage() { m_currentMessage.store(-1); }

    bool isMessageOpen() const { return m_messageOpen.load(); }
    int32_t getCurrentMessage() const { return m_currentMessage.load(); }

private:
    static Track* track();

    std::atomic<bool> m_messageOpen{false};
    std::atomic<int32_t> m_currentMessage{-1};
};
