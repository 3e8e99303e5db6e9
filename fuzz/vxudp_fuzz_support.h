#pragma once
// What the VXUDP fuzz targets share: the hand-driven clock, the reader of their input records and
// a completion callback that ignores its outcome.

#include "ViroriDeze/Platform/Core/SystemClock.h"
#include "ViroriDeze/Transport/Interface/EndPoint.h"

#include <cstddef>
#include <cstdint>

namespace vxudpfuzz {

class HandClock : public Vexmar::ClockObject {
public:
    void GetTime(Vexmar::qUnsignedInt64& ui64Time) override { ui64Time = m_uiNow; }
    void Sleep(Vexmar::qUnsignedInt32 uiMilliseconds) override { m_uiNow += uiMilliseconds; }
    Vexmar::qUnsignedInt64 m_uiNow = 100000;
};

// Bytes of the input; past its end every read answers 0.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    bool More() const { return m_pos < m_size; }
    std::uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    std::uint16_t U16() { return static_cast<std::uint16_t>(Byte() | (Byte() << 8)); }
    std::uint32_t U32() { return static_cast<std::uint32_t>(U16() | (static_cast<std::uint32_t>(U16()) << 16)); }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

inline void IgnoreCompletion(Vexmar::EndPoint*, Vexmar::qResult, const Vexmar::qChar*, Vexmar::qInt, void*) {}

} // namespace vxudpfuzz
