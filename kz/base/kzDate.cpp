#include "kz/base/kzDate.h"

#include "kz/base/kzString.h"

#include <atomic>
#include <cstddef>

namespace kz::time {

namespace {

std::atomic<Date*> s_shared{nullptr};

// Indexed by the conversion letter minus 'A'; -1 where a letter names no field.
struct ConversionTable {
    signed char fields['z' - 'A' + 1];

    constexpr ConversionTable() : fields{}
    {
        for (signed char& field : fields)
            field = -1;
        fields['Y' - 'A'] = Date::FieldYear;
        fields['m' - 'A'] = Date::FieldMonth;
        fields['d' - 'A'] = Date::FieldDay;
        fields['H' - 'A'] = Date::FieldHour;
        fields['M' - 'A'] = Date::FieldMinute;
        fields['S' - 'A'] = Date::FieldSecond;
        fields['s' - 'A'] = Date::FieldMillisecond;
        fields['u' - 'A'] = Date::FieldMicrosecond;
    }
};

constexpr ConversionTable kConversions;

} // namespace

Date::Date() : m_now{}, m_local{}
{
    refresh();
}

Date::~Date() = default;

void Date::refresh()
{
    platform::os::getTimeWithMillis(m_now);
    platform::os::toLocalTime(m_now.time, m_local);
}

namespace {
constexpr int kMaxFormatRoom = 4096;
}

int Date::format(kz::String& out, const char* format) const
{
    out.assign("");
    // strftime answers 0 both for "too small" and for an empty text, so an empty format would
    // otherwise keep the room growing for ever.
    if (format == nullptr || format[0] == 0)
        return 0;
    // The room counts the terminator. A format whose text is empty, or longer than any date text
    // needs, would keep doubling the room: stop at 4096 characters.
    for (int room = 16; room <= kMaxFormatRoom; room *= 2) {
        out.reserve(room);
        const std::size_t written = platform::os::formatLocalTime(out.getBuffer(), static_cast<std::size_t>(room) + 1, format, m_local);
        if (written != 0) {
            out.setLength(static_cast<int>(written));
            return static_cast<int>(written);
        }
    }
    out.assign("");
    return 0;
}

int Date::getConversionField(char conversion)
{
    if (conversion < 'A' || conversion > 'z')
        return -1;
    return kConversions.fields[conversion - 'A'];
}

int Date::getField(int field) const
{
    switch (field) {
    case FieldYear:
        return m_local.tm_year + 1900;
    case FieldMonth:
        return m_local.tm_mon + 1;
    case FieldDay:
        return m_local.tm_mday;
    case FieldHour:
        return m_local.tm_hour;
    case FieldMinute:
        return m_local.tm_min;
    case FieldSecond:
        return m_local.tm_sec;
    case FieldMillisecond:
        return m_now.millitm;
    case FieldMicrosecond:
        return m_now.millitm * 1000;
    default:
        return 0;
    }
}

void Date::initShared()
{
    if (s_shared.load(std::memory_order_acquire) != nullptr)
        return;
    Date* fresh = new Date;
    Date* expected = nullptr;
    if (!s_shared.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel))
        delete fresh; // another thread was first: keep its record
}

void Date::releaseShared()
{
    delete s_shared.exchange(nullptr, std::memory_order_acq_rel);
}

Date* updateLocalTime()
{
    Date* shared = s_shared.load(std::memory_order_acquire);
    if (shared == nullptr) {
        // A caller that runs before start-up set the record up still gets a valid one.
        Date::initShared();
        shared = s_shared.load(std::memory_order_acquire);
    }
    shared->refresh();
    return shared;
}

UserDate::UserDate(std::int32_t year, std::int32_t month, std::int32_t day, std::int32_t hour, std::int32_t minute,
                   std::int32_t second, std::int32_t millisecond, std::int32_t extra)
    : m_year(year), m_month(month), m_day(day), m_hour(hour), m_minute(minute), m_second(second),
      m_millisecond(millisecond), m_extra(extra)
{
}

UserDate::~UserDate() = default;

} // namespace kz::time
