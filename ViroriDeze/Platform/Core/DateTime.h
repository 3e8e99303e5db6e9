#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"

namespace Vexmar {

// A calendar date and time packed in 64 bits, the form the back end serialises: second bits 0-5,
// minute 6-11, hour 12-16, day 17-21, month 22-25, year 26-39, validity 40-41 (0 valid, 1 invalid).
class DateTime {
public:
    DateTime() = default;
    explicit DateTime(qUnsignedInt64 ui64Value) : m_ui64Value(ui64Value) {}
    // Validated: a year below 1900 keeps the packed fields but marks the value invalid; any other
    // field out of range makes it 0 marked invalid. Day and month are not checked against each other.
    DateTime(qUnsignedInt16 year, qByte month, qByte day, qByte hour, qByte minute, qByte second);

    // The local wall-clock time, milliseconds dropped.
    void FillFromLocalTime();

    bool IsValid() const { return ((m_ui64Value >> 40) & 0x3) == 0; }
    void MarkInvalid();
    qUnsignedInt64 GetValue() const { return m_ui64Value; }

    // The fields as packed, whatever the validity.
    qUnsignedInt16 GetYear() const { return static_cast<qUnsignedInt16>((m_ui64Value >> 26) & 0x3FFF); }
    qByte GetMonth() const { return static_cast<qByte>((m_ui64Value >> 22) & 0xF); }
    qByte GetDay() const { return static_cast<qByte>((m_ui64Value >> 17) & 0x1F); }
    qByte GetHour() const { return static_cast<qByte>((m_ui64Value >> 12) & 0x1F); }
    qByte GetMinute() const { return static_cast<qByte>((m_ui64Value >> 6) & 0x3F); }
    qByte GetSecond() const { return static_cast<qByte>(m_ui64Value & 0x3F); }

    bool operator==(const DateTime& other) const { return m_ui64Value == other.m_ui64Value; }

private:
    qUnsignedInt64 m_ui64Value = 0;
};

} // namespace Vexmar
