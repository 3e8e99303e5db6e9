/*
 * Fills a message slot and builds its text as late as possible. reset prepares the slot for a new
 * call, setPendingText keeps the format and a pointer to the caller's arguments, and
 * formatPendingText turns them into text when a line is about to be written.
 */
#include "kz/debug/kzLog.h"

#include "kz/base/kzString.h"

#include <memory>

namespace kz {

Log::Log()
    : m_lineText(m_lineStorage, kLineCapacity), m_messageText(m_messageStorage, kMessageCapacity)
{
}

Log::~Log() = default;

void Log::reset(int32_t stream, int32_t user, int32_t level, const char* file, const char* function, int32_t line)
{
    m_lineText.clear();
    m_messageText.clear();
    m_written = false;
    // A slot is reused, and a pointer left from its last use would refer to an argument list that
    // has ended.
    m_pendingFormat = nullptr;
    m_pendingArgs = nullptr;
    m_stream = stream;
    m_level = level;
    m_subsystem = 0;
    m_user = user;
    m_line = line;
    m_file = file;
    m_function = function;
}

void Log::formatMessageV(const char* format, va_list args)
{
    int length = 0;
    if (format != nullptr) {
        // A text of 1500 characters reports 1500, but only 1023 are stored, so the length is cut
        // to match.
        length = formatStringV(m_messageStorage, kMessageCapacity, kMessageCapacity - 1, format, args);
        // The formatter reports the full length of a text it cut.
        if (length < 0)
            length = 0;
        else if (length > kMessageCapacity - 1)
            length = kMessageCapacity - 1;
    }
    // The text was written in place; the buffer is re-seated over it with its new length.
    std::destroy_at(&m_messageText);
    std::construct_at(&m_messageText, m_messageStorage, kMessageCapacity, length);
}

void Log::setPendingText(const char* format, va_list* args)
{
    m_pendingFormat = format;
    m_pendingArgs = args;
}

void Log::formatPendingText()
{
    if (m_pendingArgs == nullptr)
        return;
    va_list* args = m_pendingArgs;
    // Cleared before formatting, so a second call returns early instead of reading arguments that
    // are already used up.
    m_pendingArgs = nullptr;
    formatMessageV(m_pendingFormat, *args);
}

const SettingsSchema& Log::Level::Settings::schema()
{
    using S = Log::Level::Settings;
    static const SettingsSchema schema = SettingsSchema::of<S>()
                                             .description(S::kDescNames)
                                             .value<&S::m_name>("Name")
                                             .value<&S::m_value>("Value");
    return schema;
}

} // namespace kz
