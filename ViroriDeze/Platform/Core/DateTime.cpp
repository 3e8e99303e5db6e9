/*
 * Builds packed date-time values from separate fields or from the local clock, and marks the ones
 * that are not valid. Both routes go through Pack(), which leaves the validity bits 0, meaning
 * valid. The constructor checks the fields after packing and corrects the state, logging a warning
 * if the event log admits one.
 */
#include "ViroriDeze/Platform/Core/DateTime.h"

#include "ViroriDeze/Platform/Core/EventLog.h"
#include "ViroriDeze/Platform/Core/StringStream.h"

#include "platform/os/osTime.h"

namespace Vexmar {

namespace {

// Each mask keeps an oversized field out of its neighbours. For 03:04:05 the low 17 bits are 3 *
// 4096 + 4 * 64 + 5 = 12549.
qUnsignedInt64 Pack(qUnsignedInt16 year, qByte month, qByte day, qByte hour, qByte minute, qByte second)
{
    return (qUnsignedInt64(year & 0x3FFF) << 26) | (qUnsignedInt64(month & 0xF) << 22) |
           (qUnsignedInt64(day & 0x1F) << 17) | (qUnsignedInt64(hour & 0x1F) << 12) |
           (qUnsignedInt64(minute & 0x3F) << 6) | qUnsignedInt64(second & 0x3F);
}

constexpr qUnsignedInt64 kStateMask = qUnsignedInt64(0x3) << 40;
constexpr qUnsignedInt64 kInvalidState = qUnsignedInt64(1) << 40;

} // namespace

DateTime::DateTime(qUnsignedInt16 year, qByte month, qByte day, qByte hour, qByte minute, qByte second)
    : m_ui64Value(Pack(year, month, day, hour, minute, second))
{
    // Does not return: year 1899 with month 13 is first marked invalid with its fields kept, then
    // replaced by the bare invalid state below.
    if (year < 1900) {
        if (EventLog::Admits(EventLog::Warning)) {
            StringStream line;
            line << "DateTime: Invalid DateTime: Given Year [ " << qUnsignedInt32(year) << " ] is < 1900.";
            EventLog::GetInstance()->Printf(EventLog::Warning, "%s", line.CStr());
        }
        MarkInvalid();
    }
    if (year > 9999 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute >= 60 || second >= 60) {
        if (EventLog::Admits(EventLog::Warning)) {
            StringStream line;
            line << "DateTime: Invalid DateTime: " << qUnsignedInt32(year) << "-" << qUnsignedInt32(month) << "-"
                 << qUnsignedInt32(day) << " " << qUnsignedInt32(hour) << ":" << qUnsignedInt32(minute) << ":"
                 << qUnsignedInt32(second);
            EventLog::GetInstance()->Printf(EventLog::Warning, "%s", line.CStr());
        }
        m_ui64Value = kInvalidState;
    }
}

void DateTime::FillFromLocalTime()
{
    platform::os::LocalTime local{};
    if (!platform::os::toLocalTime(platform::os::getWallTime().seconds, local)) {
        // The wall clock lies outside what the calendar can hold.
        m_ui64Value = kInvalidState;
        return;
    }
    // The calendar structure counts years from 1900 and months from 0. A successful fill also
    // clears an earlier invalid mark.
    m_ui64Value = Pack(static_cast<qUnsignedInt16>(local.tm_year + 1900), static_cast<qByte>(local.tm_mon + 1),
                       static_cast<qByte>(local.tm_mday), static_cast<qByte>(local.tm_hour),
                       static_cast<qByte>(local.tm_min), static_cast<qByte>(local.tm_sec));
}

void DateTime::MarkInvalid()
{
    // Both state bits are cleared first, so the result is state 1 whatever was there before.
    m_ui64Value = (m_ui64Value & ~kStateMask) | kInvalidState;
}

} // namespace Vexmar
