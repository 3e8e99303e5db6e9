// Any bytes received on a game session's stream, read by each of the session's 18 message loaders
// (the first byte chooses the loader, the rest is the message): nothing may crash, a load never
// takes more than the bounds allow, and what a load accepted saves to bytes that load and save
// again to the same bytes. The join answer is also handed to a client session waiting for it, and
// the round messages and the session information to a host session with a local and a remote
// member (a ranking entry each), whose entries and play times they may change.

#include "kz/base/kzLogSink.h"
#include "kz/online/kzGameSession.h"

#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using kz::online::GameSession;

// Room for what a load of `size` bytes saves: the bytes, and the defaults of fields cut short
// (at most 15 members, 32 tracks and 32-entry lists of fixed-width fields).
template <typename M>
std::vector<uint8_t> saved(const M& message, size_t size)
{
    std::vector<uint8_t> out(size + (1 << 16));
    kz::ByteWriter writer(out.data(), static_cast<int>(out.size()));
    message.save(writer);
    if (!writer.ok())
        std::abort();
    out.resize(static_cast<size_t>(writer.position()));
    return out;
}

template <typename M>
void check(const uint8_t* data, int size, kz::TMessageStream<M>& message)
{
    kz::ByteReader reader(data, size);
    static_cast<M&>(message).load(reader);
    if (message.m_refusal != nullptr)
        return;
    const std::vector<uint8_t> first = saved(message, static_cast<size_t>(size));
    kz::TMessageStream<M> again;
    kz::ByteReader second(first.data(), static_cast<int>(first.size()));
    static_cast<M&>(again).load(second);
    if (again.m_refusal != nullptr || saved(again, first.size()) != first)
        std::abort();
}

template <typename M>
void run(const uint8_t* data, int size)
{
    kz::TMessageStream<M> message;
    check(data, size, message);
}

void quietLog(int, int, int, const char*, const char*, int, const char*, va_list) {}

struct World {
    World() : session(settings())
    {
        session.init();
        host.init();
        host.setHost(true);
        host.joinLocalUser(&player, -1);
        kz::network::MessagingGroup::Member remote;
        remote.m_flags = kz::network::MessagingGroup::Member::FlagRemote;
        host.addMember(remote);
        host.getRanking().addMembers();
    }
    static GameSession::Settings settings()
    {
        GameSession::Settings s;
        s.m_type.set(GameSession::TypePrivate);
        s.setOption(GameSession::Settings::OptionMaxNumPlayers, 4);
        return s;
    }
    GameSession session;
    GameSession host{settings()};
    kz::online::User player{1, 0, kz::String("player"), nullptr};
};

// A message the loader accepted, handed to the host session's handler.
template <typename M>
void deliver(GameSession& host, const uint8_t* data, int size)
{
    kz::TMessageStream<M> message;
    check(data, size, message);
    if (message.m_refusal == nullptr)
        host.onMessageReceived(message);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static World* world = [] {
        kz::setLogSink(&quietLog);
        return new World();
    }();
    const uint8_t choice = data[0] % 19;
    const uint8_t* body = data + 1;
    const int length = size - 1 > (1 << 18) ? (1 << 18) : static_cast<int>(size - 1);
    switch (choice) {
    case 0: run<GameSession::MessageJoinRequest>(body, length); break;
    case 1: run<GameSession::MessageJoinResponse>(body, length); break;
    case 2: run<GameSession::MessageUserJoining>(body, length); break;
    case 3: run<GameSession::MessageUserJoinComplete>(body, length); break;
    case 4: run<GameSession::MessageUserLeft>(body, length); break;
    case 5: run<GameSession::MessageUserSettingsSet>(body, length); break;
    case 6: deliver<GameSession::MessageUserFinished>(world->host, body, length); break;
    case 7: deliver<GameSession::MessageUserFaulted>(world->host, body, length); break;
    case 8: run<GameSession::MessageGameSettingsSet>(body, length); break;
    case 9: run<GameSession::MessageSessionSettingsSet>(body, length); break;
    case 10: deliver<GameSession::MessageRankingData>(world->host, body, length); break;
    case 11: run<GameSession::MessageSessionNonce>(body, length); break;
    case 12: deliver<GameSession::MessageSessionInfo>(world->host, body, length); break;
    case 13: run<GameSession::MessageHostMigrationInfo>(body, length); break;
    case 14: run<GameSession::MessageMeshResolved>(body, length); break;
    case 15: run<GameSession::MessageEnterMatchmaking>(body, length); break;
    case 16: run<GameSession::MessageLeaveMatchmaking>(body, length); break;
    case 17: deliver<GameSession::MessagePlayTime>(world->host, body, length); break;
    default: {
        // The join answer on a client session.
        kz::TMessageStream<GameSession::MessageJoinResponse> answer;
        check(body, length, answer);
        if (answer.m_refusal == nullptr) {
            world->session.onMessageReceived(answer);
            world->session.reset(true);
        }
        break;
    }
    }
    return 0;
}
