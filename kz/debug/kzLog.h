#pragma once

#include "kz/base/kzSettings.h"
#include "kz/base/kzTextBuffer.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>

namespace kz {

// Who logged a message and where: all that the filter rules look at.
struct LogHeader {
    int32_t m_stream = 0;
    int32_t m_level = 0;
    int32_t m_subsystem = 0;
    int32_t m_user = 0;
    int32_t m_line = 0;
    // Literals of the caller, not copied.
    const char* m_file = nullptr;
    const char* m_function = nullptr;
};

// One message slot of the logger: who logged what, where, and the two texts built from it. The
// texts live inside the slot, so logging a message allocates nothing.
class Log : public LogHeader {
public:
    static constexpr int kMessageCapacity = 1024; // 1023 characters and the terminator
    static constexpr int kLineCapacity = 4096;    // 4095 characters and the terminator

    // Numbering of the levels; also the index of a level's "LogLevel" configuration.
    struct Level {
        class Settings;
    };

    Log();
    virtual ~Log();

    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    // Empties both texts, clears the written mark and stores the caller's data; the subsystem
    // stays 0 because the log call has no such argument.
    void reset(int32_t stream, int32_t user, int32_t level, const char* file, const char* function, int32_t line);

    // Formats the message text, cut to 1023 characters when longer. A null format leaves it empty.
    void formatMessageV(const char* format, va_list args);

    // Keeps the format and the caller's arguments for formatMessage, so that a message nobody
    // writes is never formatted. The arguments must stay alive until the slot is released.
    void setPendingText(const char* format, va_list* args);
    // Formats the pending text, once; does nothing when there is none.
    void formatPendingText();

private:
    char m_lineStorage[kLineCapacity];
    char m_messageStorage[kMessageCapacity];

public:
    TextBuffer m_lineText;
    TextBuffer m_messageText;

    // Set once the line has reached the stream's outputs, so that no rule or dispatch writes it
    // a second time.
    bool m_written = false;
    // Held from allocateMessage to the end of dispatch; a slot in use is never handed out.
    std::atomic<bool> m_inUse{false};

private:
    const char* m_pendingFormat = nullptr;
    va_list* m_pendingArgs = nullptr;
};

// Configuration of one level: its display name (the formatter's %l) and a free value text. The
// instance's index in the logger's list is the level number.
class Log::Level::Settings : public SettingsOf<Log::Level::Settings> {
public:
    KZ_SETTING_ENUM(Desc, DescNone, DescDebug, DescInfo, DescWarning, DescError, DescFatal);

    SettingValue m_name;
    SettingValue m_value;

    static const SettingsSchema& schema();
};

} // namespace kz
