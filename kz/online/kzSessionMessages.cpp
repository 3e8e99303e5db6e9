/*
 * Writes and reads session message bodies field by field through the record writer and reader.
 * SessionMessage::save calls saveBody after the header; load resets the body, calls loadBody and
 * takes over the reader's refusal. Nothing on the wire names a field, so both halves of a body
 * must keep the same order and widths.
 */
#include "kz/online/kzSessionMessages.h"

#include "kz/online/kzGameSession.h"

namespace kz::online::session_message {

using L = SessionRecordLimits;

// Compares three values, 13, 23 and 24 here. The wire byte is 31 plus the type, so a join request
// travels as 44.
static_assert(int(TypeJoinRequest) == int(GameSession::MessageTypeJoinRequest) &&
                  int(TypePlayTime) == int(GameSession::MessageTypePlayTime) &&
                  int(TypeConnectedToHost) == int(GameSession::MessageTypeConnectedToHost),
              "the message types are the session's");

const char* typeName(int type)
{
    return GameSession::getMessageTypeName(type);
}

void MemberIdBody::saveBody(SessionRecordWriter& out) const
{
    out.number(m_member);
}

void UserLeftBody::saveBody(SessionRecordWriter& out) const
{
    out.number(m_member);
    out.number(m_leaveTime);
}

void UserLeftBody::loadBody(SessionRecordReader& in)
{
    // An id of 16 or more is refused, and the time then reads as zero. The refused id stays in
    // m_member, so check m_refusal before using the body.
    in.memberId(m_member);
    in.number(m_leaveTime);
}

void UserSettingsBody::saveBody(SessionRecordWriter& out) const
{
    out.number(m_member);
    out.userSettings(m_userSettings);
}

void UserSettingsBody::loadBody(SessionRecordReader& in)
{
    in.memberId(m_member);
    in.userSettings(m_userSettings);
}

void UserFinishedBody::saveBody(SessionRecordWriter& out) const
{
    out.number(m_member);
    out.number(m_finished);
}

void UserFinishedBody::loadBody(SessionRecordReader& in)
{
    in.memberId(m_member);
    in.number(m_finished);
}

void JoinRequestBody::saveBody(SessionRecordWriter& out) const
{
    // The short form drops transport and flags, 8 bytes against 10; the loading side keeps its
    // defaults for both.
    out.shortAddress(m_address);
    out.user(m_user);
    out.number(m_dlcMask);
}

void JoinRequestBody::loadBody(SessionRecordReader& in)
{
    in.shortAddress(m_address);
    in.user(m_user);
    in.number(m_dlcMask);
}

void JoinResponseBody::saveBody(SessionRecordWriter& out) const
{
    // The reserved fields hold places: the result sits at byte 4 of the body, the member id at 6,
    // the nonce at 8.
    out.number(m_reserved);
    out.number(m_result);
    out.number(m_reservedByte);
    out.number(m_member);
    out.number(m_nonce);
    out.session(m_session);
    out.number(static_cast<uint16_t>(m_members.size()));
    for (const MemberRecord& member : m_members)
        out.member(member);
}

void JoinResponseBody::loadBody(SessionRecordReader& in)
{
    in.number(m_reserved);
    in.number(m_result);
    in.number(m_reservedByte);
    in.memberId(m_member);
    in.number(m_nonce);
    in.session(m_session);
    // A refused count comes back as 0, so a claim of 16 members allocates nothing.
    const uint32_t count = in.count(L::kMostListedMembers, "member list over its bound");
    m_members.resize(count);
    for (MemberRecord& member : m_members)
        in.member(member);
}

void RankingDataBody::saveBody(SessionRecordWriter& out) const
{
    out.number(m_time);
    // Progress is signed but goes out as a u32: -1 travels as 0xFFFFFFFF.
    out.number(m_progress);
    out.number(m_value);
    out.number(m_faults);
    out.number(m_rankingFlags);
}

void RankingDataBody::loadBody(SessionRecordReader& in)
{
    in.number(m_time);
    in.number(m_progress);
    in.number(m_value);
    in.number(m_faults);
    in.number(m_rankingFlags);
}

void NonceBody::saveBody(SessionRecordWriter& out) const
{
    out.number(m_nonce);
}

void SessionInfoBody::saveBody(SessionRecordWriter& out) const
{
    out.number(m_sessionId);
    out.session(m_session);
    out.longAddress(m_hostAddress);
    out.number(m_freeSlots);
    out.number(m_status);
}

void SessionInfoBody::loadBody(SessionRecordReader& in)
{
    in.number(m_sessionId);
    in.session(m_session);
    in.longAddress(m_hostAddress);
    in.number(m_freeSlots);
    in.number(m_status);
}

void WordBody::saveBody(SessionRecordWriter& out) const
{
    out.number(m_word);
}

} // namespace kz::online::session_message
