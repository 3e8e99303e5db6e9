/*
 * Publishes hosted sessions as rooms on the back end and finds the rooms of others.
 * registerSession() creates a room and publishHost() stores the host's URLs in it. querySessions()
 * starts a search that onTimeout() carries on, one attempt per timer period, until collectRooms()
 * finds rooms with free places or the attempts run out. Both sides depend on the same mode text
 * and on the URL order, public first and private last. m_search is shared: registerSession() reads
 * the settings that the last querySessions() stored.
 */
#include "kz/online/kzGMVSessionClient.h"

#include "kz/base/kzLogSink.h"
#include "kz/network/kzMessagingGroup.h"
#include "kz/network/kzSocketAddress.h"
#include "kz/online/kzGMVGameSession.h"
#include "kz/online/kzGameSession.h"
#include "kz/system/kzTimerManager.h"

namespace kz::online {

namespace {

using S = GameSessionSettings;

// Indexed by the mode option. Hosts create rooms under this text and searches look for it, so a
// changed text stops the two from finding each other.
const char* const kRoomModeTexts[] = {"ModeZorvan", "ModeMotoCross", "ModeSupperCross", "ModeSkillGame"};
// Skill games are not published as rooms.
constexpr int32_t kSkillGameMode = 3;
// NAT kinds from this one on cannot be reached from outside.
constexpr int32_t kUnreachableNATKind = 3;
// The mode every found session is joined in.
constexpr int32_t kFoundSessionMode = 2;

// The host rank of a session's group counts the back end's log-in and NAT kind.
network::OnlineStatus backEndStatus()
{
    GMVWrapper& wrapper = GMVWrapper::get();
    network::OnlineStatus status;
    status.m_loggedIn = wrapper.isLoggedIn();
    status.m_natType = static_cast<uint8_t>(wrapper.getNATKind());
    return status;
}

uint32_t ipv4Of(Vexmar::StationURL& url)
{
    return url.GetSocketAddress().GetHostAddress();
}

} // namespace

const char* GMVSessionClient::getModeText(int32_t mode)
{
    constexpr int32_t count = sizeof(kRoomModeTexts) / sizeof(kRoomModeTexts[0]);
    return mode >= 0 && mode < count ? kRoomModeTexts[mode] : "";
}

GMVSessionClient::GMVSessionClient(system::TimerManager* timers)
    : m_timers(timers != nullptr ? timers : getSystemTimers())
{
}

GMVSessionClient::~GMVSessionClient()
{
    // The timer refers to this object, so a pending one has to be stopped before the object goes.
    if (m_timers != nullptr && isPending())
        m_timers->stopTimer(this);
    for (SessionDescription* description : m_found)
        delete description;
}

OnlineClient* GMVSessionClient::getOrCreate()
{
    // An instance already set is returned whatever its class, so this client is made only when
    // there is none.
    if (SessionClient* instance = SessionClient::getInstance())
        return instance;
    auto* client = new GMVSessionClient();
    SessionClient::setInstance(client);
    return client;
}

bool GMVSessionClient::init()
{
    if (!isInitialized()) {
        GMVLoginInfo login;
        // The result is not needed: when the file cannot be read, both texts are empty and are
        // stored that way.
        login.load();
        m_userName = login.getUser();
        m_password = login.getPassword();
        network::MessagingGroup::setOnlineStatusQuery(&backEndStatus);
    }
    return SessionClient::init();
}

GameSession* GMVSessionClient::createSession(const GameSessionSettings& settings)
{
    const int type = settings.m_type.value;
    // Only global and private sessions use rooms; the other types are made by the base class.
    if (type != GameSession::TypeGlobal && type != GameSession::TypePrivate)
        return SessionClient::createSession(settings);
    auto* session = new GMVGameSession(settings, m_timers);
    session->init();
    return session;
}

void GMVSessionClient::registerSession(GameSession* session)
{
    if (session == nullptr)
        return;
    S& settings = session->getSessionSettings();
    const int type = settings.m_type.value;
    GMVWrapper& wrapper = GMVWrapper::get();
    // A session that fails one of these conditions still runs, but gets no room and keeps its
    // session number. NAT kind 3 and above is left out because searchers could not reach such a
    // host.
    if ((type != GameSession::TypeGlobal && type != GameSession::TypePrivate) || !settings.hasFlag(S::FlagIsHost) ||
        settings.getOption(S::OptionMode) == kSkillGameMode || !wrapper.isLoggedIn() ||
        wrapper.getNATKind() >= kUnreachableNATKind)
        return;
    const int32_t privateSlots = m_search.getOption(S::OptionNumPrivateSlots);
    const int32_t maxPlayers = m_search.getOption(S::OptionMaxNumPlayers);
    const int32_t mode = m_search.getOption(S::OptionMode);
    const network::SocketAddress listening(m_search.getParameter(S::ParameterListeningAddress));
    KZ_LOG_INFO("Registerd a gmv gathering with type:%d and setting opt mode:%d ,and game mode: %d\n", type,
                settings.getOption(S::OptionMode), mode);
    // The room offers only the public places: 8 players with 2 private slots make a room for 6.
    const int32_t room = wrapper.CreateRoom(getModeText(mode), "", 0, static_cast<uint32_t>(maxPlayers - privateSlots));
    KZ_LOG_INFO("Create a room ,the roomid:%d,mode:%s \n", room, getModeText(mode));
    // Tested before the conversion below, which would turn -1 into 4294967295 as the session
    // number.
    if (room < 0) {
        KZ_LOG_WARNING("No room for the session -- it is not published\n");
        return;
    }
    session->setSessionNumber(static_cast<uint32_t>(room));
    publishHost(room, listening.getPort());
}

void GMVSessionClient::publishHost(int32_t room, uint16_t port)
{
    GMVWrapper& wrapper = GMVWrapper::get();
    GMVWrapper::URLs urls;
    Vexmar::StationURL publicURL;
    // Goes in first because searchers take front() as the public URL and back() as the private
    // one. If it is missing, the private URL alone is both.
    if (wrapper.GetPublicURL(publicURL))
        urls.push_back(publicURL);
    GMVWrapper::URLs local;
    wrapper.getLocalStationURLs(local);
    // A single local URL is not taken as a private one; at least two are needed before the last is
    // used.
    if (local.size() > 1) {
        // The private URL, at the port the session listens on.
        Vexmar::StationURL privateURL = local.back();
        privateURL.SetPort(port);
        urls.push_back(privateURL);
    }
    wrapper.JoinRoom(room);
    wrapper.RegisterLocalURLs(room, urls);
    wrapper.UpdateSessionHost(room);
}

bool GMVSessionClient::querySessions(const GameSessionSettings& search)
{
    // Stored before the log-in test, so registerSession() has the slots, mode and listening
    // address even when no search starts.
    m_search = search;
    GMVWrapper& wrapper = GMVWrapper::get();
    if (!wrapper.isLoggedIn())
        return false;
    wrapper.BeginFindRoomByDesc(getModeText(m_search.getOption(S::OptionMode)));
    m_attempt = 1;
    const uint32_t t = m_timers != nullptr ? m_timers->getTime() : system::TimerManager::readEngineClock();
    KZ_LOG_INFO("Souce Time:%u\n", t);
    // Gives 8, 11, 14, 17, 20 or 23 attempts depending on the clock, which fits the 8 bits: t = 10
    // gives 10 % 6 = 4 and 4 * 3 + 8 = 20.
    m_attemptLimit = static_cast<uint8_t>((t % 6) * 3 + 8);
    KZ_LOG_INFO("End Session query factor:%d,times:%d\n", static_cast<int>(t % 6), static_cast<int>(m_attemptLimit));
    armSearchTimer();
    return true;
}

void GMVSessionClient::armSearchTimer()
{
    // The timer fires once, so each further attempt has to arm it again; one already pending is
    // not started twice.
    if (m_timers == nullptr || isPending())
        return;
    setPeriod(kSearchIntervalMs);
    m_timers->startOneShotTimer(this);
}

void GMVSessionClient::onTimeout(uint32_t /*now*/)
{
    if (m_attempt < m_attemptLimit) {
        // True means the rooms were already delivered, so neither a new search nor the timer is
        // started.
        if (collectRooms())
            return;
        // collectRooms() has taken the answer of the previous search, so the next timeout needs a
        // new one to collect.
        GMVWrapper::get().BeginFindRoomByDesc(getModeText(m_search.getOption(S::OptionMode)));
        ++m_attempt;
        armSearchTimer();
        return;
    }
    // The limit is reached: with a limit of 8 the first seven timeouts collect and the eighth ends
    // the search by delivering what the list holds.
    deliver(m_found);
}

void GMVSessionClient::cancelMatchmaking()
{
    KZ_LOG_INFO("Cancel the Matchmaking\n");
    GMVWrapper::get().finishOwnRoom();
}

bool GMVSessionClient::isSamePublicAddress(GMVWrapper::URLs& local, GMVWrapper::URLs& host)
{
    // Compares the addresses without the ports, because stations behind one translator share the
    // address but not the port. Both lists need a public and a private URL, otherwise the answer
    // is false.
    return local.size() > 1 && host.size() > 1 && ipv4Of(local.front()) == ipv4Of(host.front());
}

bool GMVSessionClient::bNatConnectToRemote(GMVWrapper::URLs& host)
{
    // With a single URL there is no separate public one to probe, so the host counts as reachable.
    if (host.size() < 2)
        return true;
    GMVWrapper& wrapper = GMVWrapper::get();
    Vexmar::StationURL publicURL;
    wrapper.GetPublicURL(publicURL);
    KZ_LOG_INFO("Public url:%s %d\n", publicURL.GetAddress().CStr(), static_cast<int>(publicURL.GetPort()));
    Vexmar::StationURL& target = host.front();
    KZ_LOG_INFO("********************Begin to Probe******************\n");
    KZ_LOG_INFO("Probe url:%s %d\n", target.GetAddress().CStr(), static_cast<int>(target.GetPort()));
    return wrapper.Probe(target);
}

bool GMVSessionClient::collectRooms()
{
    GMVWrapper& wrapper = GMVWrapper::get();
    std::vector<GMVWrapper::Room> rooms;
    wrapper.WaitFindEmptyRoomByDesc(rooms);
    if (rooms.empty())
        return false;
    // Keyed by room id, so a room listed twice is kept once, and delivery follows ascending ids.
    std::map<int32_t, uint32_t> open;
    for (const GMVWrapper::Room& room : rooms) {
        GMVWrapper::URLs host;
        wrapper.GetSessionURLs(room.m_id, host);
        if (host.empty())
            continue;
        GMVWrapper::URLs local;
        wrapper.getLocalStationURLs(local);
        // A host behind the same public address is not probed, since its private URL will be used.
        // Another host has to answer the probe, or its room is skipped.
        if (host.size() > 1 && !isSamePublicAddress(local, host) && !bNatConnectToRemote(host))
            continue;
        std::vector<uint32_t> participants;
        // A failed query gives up the whole round, including rooms already accepted; onTimeout()
        // then searches again.
        if (!wrapper.GetParticipant(room.m_id, participants))
            return false;
        // The strict comparison drops full rooms and keeps the unsigned subtraction from wrapping:
        // 6 places with 4 participants leave 2.
        if (room.m_maxParticipants > participants.size())
            open[room.m_id] = room.m_maxParticipants - static_cast<uint32_t>(participants.size());
    }
    if (open.empty())
        return false;
    FinishedFindSession(open);
    return true;
}

void GMVSessionClient::FinishedFindSession(const std::map<int32_t, uint32_t>& rooms)
{
    GMVWrapper& wrapper = GMVWrapper::get();
    for (const auto& [room, freeSlots] : rooms) {
        GameSessionSettings settings = m_search;
        GMVWrapper::URLs host;
        wrapper.GetSessionURLs(room, host);
        // The URLs are asked for again here and may have gone since collectRooms() saw them;
        // front() and back() need a list that is not empty.
        if (host.empty())
            continue;
        GMVWrapper::URLs local;
        wrapper.getLocalStationURLs(local);
        KZ_LOG_INFO("room host public address : %s\n", host.front().GetAddress().CStr());
        // Behind the same public address as this station: the host's private URL.
        Vexmar::StationURL& chosen = isSamePublicAddress(local, host) ? host.back() : host.front();
        // Starts from the own listening address; the address and port are then replaced by those
        // of the chosen host URL.
        network::SocketAddress address(settings.getParameter(S::ParameterListeningAddress));
        KZ_LOG_INFO("Get host port : %d\n", static_cast<int>(address.getPort()));
        address.setTransport(1);
        address.setAddress(ipv4Of(chosen));
        address.setPort(chosen.GetPort());
        String text;
        address.toString(text);
        // The host address is kept twice, as text in the settings and as an address in the
        // description, so a change has to reach both.
        settings.m_parameters.at(S::ParameterHostAddress) = text;
        KZ_LOG_INFO("addr %s\n", text.getData());
        settings.setOption(S::OptionMode, kFoundSessionMode);
        auto* description = new SessionDescription();
        description->m_sessionId = static_cast<uint32_t>(room);
        description->m_hostAddress = address;
        description->m_settings = settings;
        description->m_freeSlots = freeSlots;
        // The list holds plain pointers; the destructor deletes those still in it.
        m_found.push_back(description);
    }
    deliver(m_found);
}

} // namespace kz::online
