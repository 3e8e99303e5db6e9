/*
 * Turns settings, users, addresses, tracks and whole sessions into a run of bytes and back. Larger
 * records are built from smaller ones, down to numbers and texts, and each writer method has a
 * reader method that must take the same fields in the same order. The writer checks no bounds. The
 * reader does, and its first refusal is shared by the whole record: later fields read as zero or
 * empty, and the caller asks getRefusal at the end.
 */
#include "kz/online/kzSessionRecords.h"

#include <algorithm>

namespace kz::online {

using L = SessionRecordLimits;

// ------------------------------------------------------------------------------------------------
// Writing

void SessionRecordWriter::text(const String& value)
{
    // The 2 is the width of the length prefix, which the reader takes as a u16.
    m_out.string(value, 2);
}

void SessionRecordWriter::buffer(const TrackDataBuffer& value)
{
    // Only the unread part is sent, so a buffer already read part way arrives as its remainder.
    m_out.u32(static_cast<uint32_t>(value.getUnreadCount()));
    m_out.bytes(value.getUnread(), value.getUnreadCount());
}

void SessionRecordWriter::setting(const SettingValue& holder)
{
    text(holder.text);
    m_out.u32(holder.flags);
}

void SessionRecordWriter::options(const SettingArray<SettingNumber>& list)
{
    // Three options take 26 bytes: 2 for the count, then 4 of value and 4 of flags for each. The
    // reader refuses more than 32.
    m_out.u16(static_cast<uint16_t>(list.getCount()));
    for (const SettingNumber& option : list)
        setting(option);
}

void SessionRecordWriter::parameters(const SettingArray<SettingValue>& list)
{
    m_out.u16(static_cast<uint16_t>(list.getCount()));
    for (const SettingValue& parameter : list)
        setting(parameter);
}

void SessionRecordWriter::shortAddress(const network::SocketAddress& address)
{
    m_out.u32(address.getAddress());
    m_out.u16(address.getPort());
    m_out.u16(address.getVirtualPort());
}

void SessionRecordWriter::longAddress(const network::SocketAddress& address)
{
    // Clamped rather than cut to a byte: transport 300 travels as 255, where a plain cast would
    // give 44.
    m_out.u8(static_cast<uint8_t>(std::min<uint32_t>(address.getTransport(), 0xFF)));
    m_out.u8(address.getFlags());
    shortAddress(address);
}

void SessionRecordWriter::rating(const UserRating& rating)
{
    for (uint32_t rank : rating.m_rank)
        m_out.u32(rank);
    // The reader takes this word into pad and drops it. Without it, the doubles that follow would
    // be read four bytes off.
    m_out.u32(0);
    for (const Skill& skill : rating.m_skill)
        m_out.f64(skill.m_mean).f64(skill.m_deviation);
    for (const XPValue& xp : rating.m_xp)
        m_out.f64(xp.m_value).f64(xp.m_lastChange);
    m_out.f64(rating.m_totalXP.m_value).f64(rating.m_totalXP.m_lastChange);
}

void SessionRecordWriter::userSettings(const UserSettings& settings)
{
    setting(settings.m_natType);
    setting(settings.m_locale);
    m_out.u32(settings.m_flags);
    options(settings.m_options);
    buffer(settings.m_data);
    m_out.u32(settings.m_dataFlags);
}

void SessionRecordWriter::user(const User& user)
{
    m_out.u64(user.m_id);
    m_out.u8(static_cast<uint8_t>(user.m_state));
    text(user.m_name);
    rating(user.m_rating);
    userSettings(user.m_settings);
}

void SessionRecordWriter::member(const MemberRecord& member)
{
    // The id takes four bytes here, but two in the message bodies that carry a bare member id.
    m_out.u32(member.m_id);
    m_out.u32(member.m_flags);
    m_out.u8(member.m_state);
    user(member.m_user);
    longAddress(member.m_address);
}

void SessionRecordWriter::track(const TrackSettings& track)
{
    setting(track.m_id);
    setting(track.m_type);
    setting(track.m_name);
    setting(track.m_description);
    setting(track.m_difficulty);
    setting(track.m_numRounds);
    buffer(track.m_data);
    m_out.u32(track.m_dataFlags);
    m_out.u32(track.m_flags);
}

void SessionRecordWriter::game(const GameSettings& game)
{
    setting(game.m_numTracks);
    // This count, not m_numTracks, tells the reader how many tracks follow; the setting before it
    // is sent as a value of its own.
    m_out.u16(static_cast<uint16_t>(game.m_tracks.getCount()));
    for (const TrackSettings& t : game.m_tracks)
        track(t);
    setting(game.m_selectedTrack);
    options(game.m_options);
    buffer(game.m_data);
    m_out.u32(game.m_dataFlags);
}

void SessionRecordWriter::session(const GameSessionSettings& session)
{
    setting(session.m_type);
    // Floating settings go out as f64, while the reader takes the holder's own width, so the skill
    // holders have to hold doubles.
    setting(session.m_skillMean);
    setting(session.m_skillSigma);
    setting(session.m_natType);
    options(session.m_options);
    parameters(session.m_parameters);
    m_out.u32(session.m_flags);
    game(session.m_game);
}

// ------------------------------------------------------------------------------------------------
// Reading

void SessionRecordReader::refuse(const char* reason)
{
    // The first reason is the one reported. A set m_refusal also makes number() stop reading and
    // leave zeros.
    if (m_refusal == nullptr)
        m_refusal = reason;
    m_in.fail();
}

uint32_t SessionRecordReader::count(uint32_t most, const char* what)
{
    uint16_t n = 0;
    number(n);
    // The bound itself passes: with 32 allowed, 32 is read and 33 is refused. The 0 returned then
    // keeps the caller from looping or allocating.
    if (n > most) {
        refuse(what);
        return 0;
    }
    return n;
}

void SessionRecordReader::text(String& value)
{
    uint16_t length = 0;
    number(length);
    value.assign("");
    // The claimed length is cut to what is left before memory is reserved: a claim of 60000 with
    // 10 bytes remaining reserves 10.
    const int available = std::min<int>(length, std::max(m_in.remaining(), 0));
    if (m_refusal != nullptr || available <= 0)
        return;
    value.reserve(available);
    // The bytes go straight into the string's storage, so the length must be set afterwards, from
    // what was really read; a negative result counts as none.
    const int got = m_in.bytes(value.getBuffer(), available);
    value.setLength(std::max(got, 0));
}

void SessionRecordReader::buffer(TrackDataBuffer& value, uint32_t most)
{
    uint32_t length = 0;
    number(length);
    // Cleared before the bound check, so that a refused buffer ends up empty rather than with its
    // former bytes.
    value.clear();
    if (length > most) {
        refuse("byte buffer over its bound");
        return;
    }
    unsigned char chunk[1024];
    // Copied in chunks of at most 1024 bytes, so 2500 go as 1024, 1024 and 452, and the buffer
    // grows only with bytes that arrived.
    uint32_t left = std::min<uint32_t>(length, static_cast<uint32_t>(std::max(m_in.remaining(), 0)));
    while (left > 0 && m_refusal == nullptr) {
        const int got = m_in.bytes(chunk, static_cast<int>(std::min<uint32_t>(left, sizeof(chunk))));
        // A read that yields nothing must end the loop, since left would no longer fall.
        if (got <= 0)
            break;
        value.write(chunk, got);
        left -= static_cast<uint32_t>(got);
    }
}

void SessionRecordReader::setting(SettingValue& holder)
{
    text(holder.text);
    number(holder.flags);
}

void SessionRecordReader::options(SettingArray<SettingNumber>& list)
{
    // A new list, so that positions past the received count do not survive from the old one.
    list = SettingArray<SettingNumber>();
    const uint32_t n = count(L::kMostListEntries, "option list over its bound");
    // If the data ends after two of five announced entries, five positions are still visited, the
    // last three with value and flags zero.
    for (uint32_t i = 0; i < n && m_refusal == nullptr; ++i)
        setting(list.at(static_cast<int>(i)));
}

void SessionRecordReader::parameters(SettingArray<SettingValue>& list)
{
    list = SettingArray<SettingValue>();
    const uint32_t n = count(L::kMostListEntries, "parameter list over its bound");
    for (uint32_t i = 0; i < n && m_refusal == nullptr; ++i)
        setting(list.at(static_cast<int>(i)));
}

void SessionRecordReader::shortAddress(network::SocketAddress& address)
{
    uint32_t ip = 0;
    uint16_t port = 0;
    uint16_t virtualPort = 0;
    number(ip);
    number(port);
    number(virtualPort);
    address.setAddress(ip);
    address.setPort(port);
    address.setVirtualPort(virtualPort);
}

void SessionRecordReader::longAddress(network::SocketAddress& address)
{
    uint8_t transport = 0;
    uint8_t flags = 0;
    number(transport);
    number(flags);
    address.setTransport(transport);
    address.setFlags(flags);
    // Fills in the IP and both ports of the same address; transport and flags are set above.
    shortAddress(address);
}

void SessionRecordReader::rating(UserRating& rating)
{
    uint32_t pad = 0;
    for (uint32_t& rank : rating.m_rank)
        number(rank);
    number(pad);
    for (Skill& skill : rating.m_skill) {
        // Unlike the writer's number(), the reader's also takes doubles, eight bytes each.
        number(skill.m_mean);
        number(skill.m_deviation);
    }
    for (XPValue& xp : rating.m_xp) {
        number(xp.m_value);
        number(xp.m_lastChange);
    }
    number(rating.m_totalXP.m_value);
    number(rating.m_totalXP.m_lastChange);
}

void SessionRecordReader::userSettings(UserSettings& settings)
{
    setting(settings.m_natType);
    setting(settings.m_locale);
    number(settings.m_flags);
    options(settings.m_options);
    buffer(settings.m_data);
    number(settings.m_dataFlags);
}

void SessionRecordReader::user(User& user)
{
    uint8_t state = 0;
    // State is one byte on the wire, so it is read through a local; reading into m_state itself
    // would take that field's width.
    number(user.m_id);
    number(state);
    user.m_state = state;
    text(user.m_name);
    rating(user.m_rating);
    userSettings(user.m_settings);
}

void SessionRecordReader::member(MemberRecord& member)
{
    // All 32 bits are compared with the table size, so 65539 is refused instead of being taken as
    // 3.
    memberId(member.m_id);
    number(member.m_flags);
    number(member.m_state);
    user(member.m_user);
    longAddress(member.m_address);
}

void SessionRecordReader::track(TrackSettings& track)
{
    setting(track.m_id);
    setting(track.m_type);
    setting(track.m_name);
    setting(track.m_description);
    setting(track.m_difficulty);
    setting(track.m_numRounds);
    // The track bound is tighter than the default of 65536: 62000 bytes pass as the game's own
    // data but are refused here.
    buffer(track.m_data, L::kMostTrackBytes);
    number(track.m_dataFlags);
    number(track.m_flags);
}

void SessionRecordReader::game(GameSettings& game)
{
    setting(game.m_numTracks);
    game.m_tracks = SettingArray<TrackSettings>();
    const uint32_t n = count(L::kMostTracks, "track list over its bound");
    // An oversized track buffer refuses the record in mid-list; the loop then stops, and the
    // tracks after it are not created.
    for (uint32_t i = 0; i < n && m_refusal == nullptr; ++i)
        track(game.m_tracks.at(static_cast<int>(i)));
    setting(game.m_selectedTrack);
    options(game.m_options);
    buffer(game.m_data);
    number(game.m_dataFlags);
}

void SessionRecordReader::session(GameSessionSettings& session)
{
    setting(session.m_type);
    setting(session.m_skillMean);
    setting(session.m_skillSigma);
    setting(session.m_natType);
    options(session.m_options);
    parameters(session.m_parameters);
    number(session.m_flags);
    // The game comes last and can be refused after the fields above were filled, so a refused
    // session may be partly set.
    game(session.m_game);
}

} // namespace kz::online
