#pragma once

#include "kz/base/kzBucketHashMap.h"
#include "kz/base/kzString.h"

#include <cstdint>
#include <mutex>

// Numbered dialogs of the menus and their answers: the asker's listener hears the chosen button
// with its own tag. Dialogs may be opened and answered on different threads.
class DialogHandler {
public:
    class DialogResultListener {
    public:
        virtual ~DialogResultListener() = default;
        virtual void onDialogResult(uint32_t userValue, int32_t choice) = 0;
    };

    struct PendingDialog {
        uint32_t userValue = 0;
        DialogResultListener* listener = nullptr;
    };

    DialogHandler() : m_pending(4) {}
    DialogHandler(const DialogHandler&) = delete;
    DialogHandler& operator=(const DialogHandler&) = delete;

    // A message dialog; buttons 1 and 2 may be empty. The flag is not used. Returns the id.
    uint32_t showDialog(uint32_t userValue, DialogResultListener* listener, const kz::String& title,
                        const kz::String& message, const kz::String& button0, const kz::String& button1,
                        const kz::String& button2, bool flag);
    // A tutorial dialog with one button. Returns the id.
    uint32_t showSimpleDialog(uint32_t userValue, int32_t tutorialId, DialogResultListener* listener,
                              const kz::String& title, const kz::String& message, const kz::String& button);
    // The menus' answer (the menu function "dialogMessageCallback").
    void dialogReturn(uint32_t dialogId, int32_t choice);
    // A listener going away: its dialogs are answered to nobody.
    void removeListener(const DialogResultListener* listener);

    uint32_t getCounter() const;
    bool isPending(uint32_t dialogId) const;

private:
    enum Kind { KindTutorial = 0, KindMessage = 1 };
    uint32_t openDialog(Kind kind, uint32_t userValue, DialogResultListener* listener, int32_t tutorialId,
                        const kz::String& title, const kz::String& message, const kz::String* buttons, int buttonCount);

    mutable std::mutex m_lock;
    uint32_t m_counter = 0;
    // Answered dialogs stay as entries without a live flag: the map has no erase.
    struct Entry {
        PendingDialog dialog;
        bool live = false;
    };
    kz::BucketHashMap<uint32_t, Entry> m_pending;
};
