#pragma once

// The messages of a game session, on the group's game-session stream. Each is a header (first
// byte 0, or 2 for the join answer; type byte 31 + the session's message type), the target when
// the routing flags carry one, and the body of its class below, written through the records of
// kzSessionRecords.h. The same classes are the events a session raises to its listeners.
//
// A load starts from a fresh body, so that a short message reads zeros past its end rather than
// what the previous message of its type held; a count over its bound or a member id past the
// member table leaves the reason in m_refusal and the message is dropped unhandled.

#include "kz/base/kzMessageResponse.h"
#include "kz/online/kzSessionRecords.h"
#include "kz/system/kzMessageEvent.h"

#include <cstdint>
#include <type_traits>
#include <vector>

namespace kz::online {

namespace session_message {

// The session's message types (GameSession::MessageType).
enum Type : int {
    TypeNone = 0,
    TypeGameSettingsSet = 1,
    TypeSessionSettingsSet = 2,
    TypeGameSettingsApplied = 3,
    TypeMinNumPlayersJoined = 4,
    TypeUsersUpdated = 5,
    TypeHostAssigned = 6,
    TypeUserJoining = 7,
    TypeUserJoinComplete = 8,
    TypeUserLeft = 9,
    TypeUserSettingsSet = 10,
    TypeUserFinished = 11,
    TypeUserFaulted = 12,
    TypeJoinRequest = 13,
    TypeJoinResponse = 14,
    TypeRankingData = 15,
    TypeSessionNonce = 16,
    TypeSessionInfo = 17,
    TypeHostMigrationInfo = 18,
    TypeMeshResolved = 19,
    TypeEnterMatchmaking = 20,
    TypeLeaveMatchmaking = 21,
    TypeError = 22,
    TypePlayTime = 23,
    TypeConnectedToHost = 24,
};

// The wire type byte of a message type.
constexpr uint8_t kWireBase = 31;
constexpr uint8_t wireType(int type) { return static_cast<uint8_t>(kWireBase + type); }

// "MessageTypeJoinRequest" and so on; "<invalid>" past the last.
const char* typeName(int type);

// The event base of the session's messages: a message event whose first header byte is 0.
class EventBase : public MessageEvent {
public:
    EventBase() : MessageEvent(uint8_t(0)) {}
};

// Bodies, each a plain record with its fields, written and read in declaration order.
struct NoBody {
    void saveBody(SessionRecordWriter&) const {}
    void loadBody(SessionRecordReader&) {}
};
struct GameSettingsBody {
    GameSettings m_game;
    void saveBody(SessionRecordWriter& out) const { out.game(m_game); }
    void loadBody(SessionRecordReader& in) { in.game(m_game); }
};
struct SessionSettingsBody {
    GameSessionSettings m_session;
    void saveBody(SessionRecordWriter& out) const { out.session(m_session); }
    void loadBody(SessionRecordReader& in) { in.session(m_session); }
};
struct MemberBody {
    MemberRecord m_member;
    void saveBody(SessionRecordWriter& out) const { out.member(m_member); }
    void loadBody(SessionRecordReader& in) { in.member(m_member); }
};
struct MemberIdBody {
    uint16_t m_member = 0;
    void saveBody(SessionRecordWriter& out) const;
    void loadBody(SessionRecordReader& in) { in.memberId(m_member); }
};
struct UserLeftBody {
    uint16_t m_member = 0;
    uint32_t m_leaveTime = 0;
    void saveBody(SessionRecordWriter& out) const;
    void loadBody(SessionRecordReader& in);
};
struct UserSettingsBody {
    uint16_t m_member = 0;
    UserSettings m_userSettings;
    void saveBody(SessionRecordWriter& out) const;
    void loadBody(SessionRecordReader& in);
};
struct UserFinishedBody {
    uint16_t m_member = 0;
    uint8_t m_finished = 0;
    void saveBody(SessionRecordWriter& out) const;
    void loadBody(SessionRecordReader& in);
};
struct JoinRequestBody {
    network::SocketAddress m_address;
    User m_user;
    uint32_t m_dlcMask = 0;
    void saveBody(SessionRecordWriter& out) const;
    void loadBody(SessionRecordReader& in);
};
struct JoinResponseBody {
    static constexpr uint8_t ResultAccepted = 1;
    static constexpr uint8_t ResultRefused = 2;
    uint32_t m_reserved = 0;
    uint8_t m_result = 0;
    uint8_t m_reservedByte = 0;
    uint16_t m_member = 0;
    uint64_t m_nonce = 0;
    GameSessionSettings m_session;
    std::vector<MemberRecord> m_members;
    void saveBody(SessionRecordWriter& out) const;
    void loadBody(SessionRecordReader& in);
};
struct RankingDataBody {
    uint32_t m_time = 0;
    int32_t m_progress = 0;
    uint32_t m_value = 0;
    uint16_t m_faults = 0;
    uint32_t m_rankingFlags = 0;
    void saveBody(SessionRecordWriter& out) const;
    void loadBody(SessionRecordReader& in);
};
struct NonceBody {
    uint64_t m_nonce = 0;
    void saveBody(SessionRecordWriter& out) const;
    void loadBody(SessionRecordReader& in) { in.number(m_nonce); }
};
struct SessionInfoBody {
    uint64_t m_sessionId = 0;
    GameSessionSettings m_session;
    network::SocketAddress m_hostAddress;
    uint32_t m_freeSlots = 0;
    uint8_t m_status = 0;
    void saveBody(SessionRecordWriter& out) const;
    void loadBody(SessionRecordReader& in);
};
// One u32: a host rank, a mesh mask, play time in milliseconds.
struct WordBody {
    uint32_t m_word = 0;
    void saveBody(SessionRecordWriter& out) const;
    void loadBody(SessionRecordReader& in) { in.number(m_word); }
};
// A local event only.
struct ErrorBody : NoBody {
    int32_t m_error = 0;
    int32_t m_reason = 0;
};

} // namespace session_message

// One session message: its base (event, message or response), its body and its type.
template <typename Base, typename Body, int Type>
class SessionMessage : public Base, public Body {
public:
    static constexpr int kMessageType = Type;
    static constexpr uint8_t kType = session_message::wireType(Type);

    SessionMessage()
    {
        this->m_group = std::is_same_v<Base, MessageResponse> ? MessageResponse::kResponseGroup : 0;
        this->m_type = kType;
    }
    const char* getTypeName() const override { return session_message::typeName(Type); }

    void save(ByteWriter& out) const
    {
        this->saveHeader(out);
        SessionRecordWriter records(out);
        Body::saveBody(records);
    }
    void load(ByteReader& in)
    {
        static_cast<Body&>(*this) = Body();
        m_refusal = nullptr;
        this->loadHeader(in);
        SessionRecordReader records(in);
        Body::loadBody(records);
        m_refusal = records.getRefusal();
    }

    // Why the last load refused the message; null when it did not.
    const char* m_refusal = nullptr;
};

namespace sm = session_message;

using MessageGameSettingsSet = SessionMessage<sm::EventBase, sm::GameSettingsBody, sm::TypeGameSettingsSet>;
using MessageSessionSettingsSet = SessionMessage<sm::EventBase, sm::SessionSettingsBody, sm::TypeSessionSettingsSet>;
using MessageMinNumPlayersJoined = SessionMessage<sm::EventBase, sm::NoBody, sm::TypeMinNumPlayersJoined>;
using MessageUsersUpdated = SessionMessage<sm::EventBase, sm::NoBody, sm::TypeUsersUpdated>;
using MessageHostAssigned = SessionMessage<sm::EventBase, sm::NoBody, sm::TypeHostAssigned>;
using MessageUserJoining = SessionMessage<sm::EventBase, sm::MemberBody, sm::TypeUserJoining>;
using MessageUserJoinComplete = SessionMessage<sm::EventBase, sm::MemberIdBody, sm::TypeUserJoinComplete>;
using MessageUserLeft = SessionMessage<sm::EventBase, sm::UserLeftBody, sm::TypeUserLeft>;
using MessageUserSettingsSet = SessionMessage<sm::EventBase, sm::UserSettingsBody, sm::TypeUserSettingsSet>;
using MessageUserFinished = SessionMessage<sm::EventBase, sm::UserFinishedBody, sm::TypeUserFinished>;
using MessageUserFaulted = SessionMessage<sm::EventBase, sm::MemberIdBody, sm::TypeUserFaulted>;
using MessageJoinRequest = SessionMessage<Message, sm::JoinRequestBody, sm::TypeJoinRequest>;
using MessageJoinResponse = SessionMessage<MessageResponse, sm::JoinResponseBody, sm::TypeJoinResponse>;
using MessageRankingData = SessionMessage<Message, sm::RankingDataBody, sm::TypeRankingData>;
using MessageSessionNonce = SessionMessage<Message, sm::NonceBody, sm::TypeSessionNonce>;
using MessageSessionInfo = SessionMessage<Message, sm::SessionInfoBody, sm::TypeSessionInfo>;
using MessageHostMigrationInfo = SessionMessage<Message, sm::WordBody, sm::TypeHostMigrationInfo>;
using MessageMeshResolved = SessionMessage<sm::EventBase, sm::WordBody, sm::TypeMeshResolved>;
using MessageEnterMatchmaking = SessionMessage<sm::EventBase, sm::NoBody, sm::TypeEnterMatchmaking>;
using MessageLeaveMatchmaking = SessionMessage<sm::EventBase, sm::NoBody, sm::TypeLeaveMatchmaking>;
using MessageError = SessionMessage<sm::EventBase, sm::ErrorBody, sm::TypeError>;
using MessagePlayTime = SessionMessage<sm::EventBase, sm::WordBody, sm::TypePlayTime>;

} // namespace kz::online
