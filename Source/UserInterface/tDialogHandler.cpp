/*
 * Opens menu dialogs under fresh numbers and routes each answer back to whoever asked. Both ways
 * of opening meet in openDialog, which records the asker before the menus are told, so that even
 * an immediate answer finds its entry. dialogReturn retires the entry and calls its listener,
 * while removeListener retires the entries of an asker that is going away. One mutex guards the
 * counter and the map, and it is released before the menus or a listener are called.
 */
#include "Source/UserInterface/tDialogHandler.h"

#include "Source/UserInterface/tFlashCallbacks.h"
#include "kz/base/kzLogSink.h"

uint32_t DialogHandler::showDialog(uint32_t userValue, DialogResultListener* listener, const kz::String& title,
                                   const kz::String& message, const kz::String& button0, const kz::String& button1,
                                   const kz::String& button2, bool flag)
{
    (void)flag;
    const kz::String buttons[3] = {button0, button1, button2};
    return openDialog(KindMessage, userValue, listener, 0, title, message, buttons, 3);
}

uint32_t DialogHandler::showSimpleDialog(uint32_t userValue, int32_t tutorialId, DialogResultListener* listener,
                                         const kz::String& title, const kz::String& message, const kz::String& button)
{
    return openDialog(KindTutorial, userValue, listener, tutorialId, title, message, &button, 1);
}

uint32_t DialogHandler::openDialog(Kind kind, uint32_t userValue, DialogResultListener* listener, int32_t tutorialId,
                                   const kz::String& title, const kz::String& message, const kz::String* buttons,
                                   int buttonCount)
{
    uint32_t id = 0;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Raised before use, so the first dialog gets id 1.
        id = ++m_counter;
        m_pending.insert(id, Entry{PendingDialog{userValue, listener}, true});
    }
    // Button 0 always, the others only when they have a text.
    const char* texts[3] = {};
    int count = 0;
    // Texts are packed without gaps: with button 1 empty and button 2 "No", "No" goes out as
    // texts[1] and count is 2. The pointers borrow the caller's strings, which outlive the call
    // below.
    for (int i = 0; i < buttonCount; ++i)
        if (i == 0 || !buttons[i].isEmpty())
            texts[count++] = buttons[i].getData();
    if (kind == KindTutorial)
        FlashCallBacks::openTutorialMessage(id, tutorialId, title.getData(), message.getData(), texts, count);
    else
        FlashCallBacks::addDialogMessage(id, title.getData(), message.getData(), texts, count);
    return id;
}

void DialogHandler::dialogReturn(uint32_t dialogId, int32_t choice)
{
    PendingDialog answered;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        Entry* entry = m_pending.findValue(dialogId);
        // An unknown id, a second answer and a dialog whose listener was removed all end here.
        if (entry == nullptr || !entry->live) {
            KZ_LOG_WARNING("Dialog id did not match\n");
            return;
        }
        // Copied because the entry is cleared before the lock is released.
        answered = entry->dialog;
        entry->live = false;
        entry->dialog.listener = nullptr;
    }
    // The listener may open the next dialog: it is called without the lock.
    if (answered.listener != nullptr)
        answered.listener->onDialogResult(answered.userValue, choice);
}

void DialogHandler::removeListener(const DialogResultListener* listener)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // The map is keyed by id, so finding a listener means visiting every entry; it may own
    // several.
    m_pending.forEach([listener](const uint32_t&, Entry& entry) {
        if (entry.live && entry.dialog.listener == listener)
            entry.live = false;
    });
}

uint32_t DialogHandler::getCounter() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_counter;
}

bool DialogHandler::isPending(uint32_t dialogId) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    const Entry* entry = m_pending.findValue(dialogId);
    return entry != nullptr && entry->live;
}
