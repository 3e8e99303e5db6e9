#pragma once

#include "platform/os/osTime.h"

#include <cstdint>

namespace kz {
class String;
}

namespace kz::time {

// Calendar time: the current local date and time with milliseconds, read at construction and on
// refresh.
class Date {
public:
    // Conversion letters of date patterns and their field numbers: Y 0, m 1, d 2, H 3, M 4,
    // S 5, s 6, u 7.
    enum Field { FieldYear, FieldMonth, FieldDay, FieldHour, FieldMinute, FieldSecond, FieldMillisecond,
                 FieldMicrosecond, FieldCount };

    Date();
    virtual ~Date();

    // Re-reads the current time into this record.
    void refresh();

    // Formats the local time with a strftime format into out and returns the number of
    // characters. A format that yields no text (or more than a string holds) gives 0 and an
    // empty out.
    int format(kz::String& out, const char* format) const;

    // The field of a conversion letter, or -1 for a letter that names none.
    static int getConversionField(char conversion);
    // Year (e.g. 2012), month 1-12, day 1-31, hour, minute, second, milliseconds 0-999 and
    // milliseconds x 1000; 0 for any other field number.
    int getField(int field) const;

    const platform::os::TimeB& getNow() const { return m_now; }
    const platform::os::LocalTime& getLocal() const { return m_local; }

    // Creates the process's shared current-time record unless it exists.
    static void initShared();
    // Deletes the shared record; the next use creates a new one.
    static void releaseShared();

private:
    platform::os::TimeB m_now;
    platform::os::LocalTime m_local;
};

// The shared current-time record, refreshed. Its address stays the same until releaseShared.
// The record has no lock: callers that refresh it from several threads serialise themselves.
Date* updateLocalTime();

// A date given by its creator, such as a file's last-write time. The base record holds the time
// of construction, not this date.
class UserDate : public Date {
public:
    UserDate(std::int32_t year, std::int32_t month, std::int32_t day, std::int32_t hour, std::int32_t minute,
             std::int32_t second, std::int32_t millisecond, std::int32_t extra);
    ~UserDate() override;

    virtual std::int32_t getYear() const { return m_year; }
    virtual std::int32_t getMonth() const { return m_month; } // 1-12
    virtual std::int32_t getDay() const { return m_day; }
    virtual std::int32_t getHour() const { return m_hour; }
    virtual std::int32_t getMinute() const { return m_minute; }
    virtual std::int32_t getSecond() const { return m_second; }
    virtual std::int32_t getMillisecond() const { return m_millisecond; }
    // Meaning left open; the file layer gives 0.
    virtual std::int32_t getExtra() const { return m_extra; }

private:
    const std::int32_t m_year;
    const std::int32_t m_month;
    const std::int32_t m_day;
    const std::int32_t m_hour;
    const std::int32_t m_minute;
    const std::int32_t m_second;
    const std::int32_t m_millisecond;
    const std::int32_t m_extra;
};

} // namespace kz::time
