#pragma once

// The records that travel inside the game session's messages, written and read field by field,
// little-endian, no padding:
//   text            u16 byte count, the bytes
//   byte buffer     u32 byte count, the bytes
//   setting value   the value at its own width, then its u32 flag word (0x1 set, 0x2 changed)
//   option list     u16 count, then (u32 value, u32 flag word) per position from 0
//   parameter list  u16 count, then (text, u32 flag word) per position from 0
//   short address   u32 IPv4 (host order), u16 port, u16 virtual port
//   long address    u8 transport, u8 address flags, short address
//   user            u64 id, u8 user state, text name, 128-byte rating block, user settings
//   user settings   NAT type, locale (setting values), u32 flags, option list, buffer, u32 word
//   member          u32 id, u32 flags, u8 member state, user, long address
//   session         type (u8), skill mean, skill sigma (f64), NAT type (setting values), option
//                   list, parameter list, u32 flags, game settings
//   game            track count (setting value), u16 n and n tracks, selected track (setting
//                   value), option list, buffer, u32 word
//   track           id (u32), type (u8), name, description (texts), difficulty, rounds (u8),
//                   each a setting value; buffer, u32 word, u32 flags
//
// Everything read comes from another machine. A field cut short by the end of the data reads as
// far as it goes, zeros beyond (the reader's values start at zero). Counts are checked against
// their bounds before anything is allocated; the first count over its bound (or a member id past
// the member table) refuses the record: the reader stops and the message is dropped.

#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzMessage.h"
#include "kz/network/kzSocketAddress.h"
#include "kz/online/kzSessionSettings.h"
#include "kz/online/kzUser.h"

#include <cstdint>
#include <type_traits>

namespace kz::online {

// A group member as another machine describes it.
struct MemberRecord {
    uint32_t m_id = 0;
    uint32_t m_flags = 0;
    uint8_t m_state = 0;
    User m_user;
    network::SocketAddress m_address;
};

// The bounds of what a record may hold.
struct SessionRecordLimits {
    // Member ids are slots of a 16-member table; a join answer lists the others, at most 15.
    static constexpr uint32_t kMemberIds = 16;
    static constexpr uint32_t kMostListedMembers = kMemberIds - 1;
    static constexpr uint32_t kMostTracks = 32;
    static constexpr uint32_t kMostListEntries = 32;
    static constexpr uint32_t kMostBufferBytes = 64 * 1024;
    // A track's buffer carries at most the largest user track.
    static constexpr uint32_t kMostTrackBytes = 60000;
};

class SessionRecordWriter {
public:
    explicit SessionRecordWriter(ByteWriter& out) : m_out(out) {}

    // A fixed-width number, little-endian.
    template <typename T>
    void number(T value)
    {
        static_assert(std::is_integral_v<T>, "a number field is an integer");
        if constexpr (sizeof(T) == 1)
            m_out.u8(static_cast<uint8_t>(value));
        else if constexpr (sizeof(T) == 2)
            m_out.u16(static_cast<uint16_t>(value));
        else if constexpr (sizeof(T) == 4)
            m_out.u32(static_cast<uint32_t>(value));
        else
            m_out.u64(static_cast<uint64_t>(value));
    }
    void text(const String& value);
    void buffer(const TrackDataBuffer& value);
    template <typename T>
    void setting(const SettingHolder<T>& holder);
    void setting(const SettingValue& holder);
    void options(const SettingArray<SettingNumber>& list);
    void parameters(const SettingArray<SettingValue>& list);
    void shortAddress(const network::SocketAddress& address);
    void longAddress(const network::SocketAddress& address);
    void rating(const UserRating& rating);
    void userSettings(const UserSettings& settings);
    void user(const User& user);
    void member(const MemberRecord& member);
    void track(const TrackSettings& track);
    void game(const GameSettings& game);
    void session(const GameSessionSettings& session);

private:
    ByteWriter& m_out;
};

class SessionRecordReader {
public:
    explicit SessionRecordReader(ByteReader& in) : m_in(in) {}

    // Null while every count was within its bound; otherwise what was refused.
    const char* getRefusal() const { return m_refusal; }
    // Stops reading: the record is refused for the reason (a text of static storage).
    void refuse(const char* reason);

    // A fixed-width number; a cut one keeps the bytes that arrived over zero.
    template <typename T>
    void number(T& field)
    {
        field = T();
        if (m_refusal == nullptr)
            readCut(field);
    }
    // A member id: refused at 16 or more.
    template <typename T>
    void memberId(T& field)
    {
        number(field);
        if (static_cast<uint64_t>(field) >= SessionRecordLimits::kMemberIds)
            refuse("member id past the member table");
    }
    // A u16 count refused above `most`; 0 after a refusal.
    uint32_t count(uint32_t most, const char* what);
    void text(String& value);
    void buffer(TrackDataBuffer& value, uint32_t most = SessionRecordLimits::kMostBufferBytes);
    template <typename T>
    void setting(SettingHolder<T>& holder)
    {
        number(holder.value);
        number(holder.flags);
    }
    void setting(SettingValue& holder);
    void options(SettingArray<SettingNumber>& list);
    void parameters(SettingArray<SettingValue>& list);
    void shortAddress(network::SocketAddress& address);
    void longAddress(network::SocketAddress& address);
    void rating(UserRating& rating);
    void userSettings(UserSettings& settings);
    void user(User& user);
    void member(MemberRecord& member);
    void track(TrackSettings& track);
    void game(GameSettings& game);
    void session(GameSessionSettings& session);

private:
    template <typename T>
    void readCut(T& field)
    {
        Message::readField(m_in, field);
    }

    ByteReader& m_in;
    const char* m_refusal = nullptr;
};

template <typename T>
void SessionRecordWriter::setting(const SettingHolder<T>& holder)
{
    if constexpr (std::is_floating_point_v<T>)
        m_out.f64(holder.value);
    else
        number(holder.value);
    m_out.u32(holder.flags);
}

} // namespace kz::online
