#pragma once

#include "kz/online/kzGameSession.h"
#include "kz/online/kzSessionClient.h"
#include "kz/online/lan/kzLANInbox.h"

#include <cstdint>
#include <vector>

namespace kz::network {
class ConnectionFactory;
class Socket;
} // namespace kz::network

namespace kz::mp {

class LANSessionServer;

// The session component of LAN play: finds the sessions of one mode that other peers on the
// local network advertise, by a broadcast query sent a configured number of times at a
// configured interval, and advertises the hosted sessions through the LAN session server while
// their state machine is at or past Inited. The probe timer is the online client's own timer.
// Replies are read on the socket's thread and handled on the owner's, when it drains the I/O
// subsystem's message dispatcher (or at the next probe timer): the client runs on one thread at a
// time.
class LANSessionClient : public online::SessionClient,
                         public online::GameSession::EventListener,
                         public online::GameSession::DeletionListener {
public:
    class Settings : public SettingsOf<Settings, online::SessionClient::Settings> {
    public:
        KZ_SETTING_ENUM(Option, OptionNone, OptionNumProbes, OptionProbeInterval);

        SettingArray<SettingNumber> m_options;

        static const SettingsSchema& schema();
    };

    enum QueryState : uint32_t { QueryStateNone = 0, QueryStateInited = 1, QueryStateQuerying = 2 };

    // server: the LAN server the hosted sessions are registered with (not owned; null: none).
    explicit LANSessionClient(LANSessionServer* server = nullptr, network::ConnectionFactory* factory = nullptr);
    ~LANSessionClient() override;

    // Opens the broadcast socket; true when inited (also when it was).
    bool init() override;
    // Closes the server and the socket; the query, its results and the probe timer end.
    void deinit();
    void uninit() override { deinit(); }

    // Starts a query for the settings' mode (option 1); true in every state (a refusal is logged).
    bool querySessions(const online::GameSessionSettings& search) override;
    // Sends one probe and starts the probe timer unless it runs.
    void sendProbe();
    // The next expiry ends the query.
    void stopQuery() override { m_stop = 1; }
    // The probe timer: another probe, or the end of the query.
    void onTimeout(uint32_t now) override;

    online::GameSession* createSession(const online::GameSessionSettings& settings) override;
    // Advertises a session whose settings flags hold 0x80 (the server is opened first).
    void registerSession(online::GameSession* session) override;
    void unregisterSession(online::GameSession* session) override;

    // Transitions of a listened session: to StateInited advertises it, to StateNone withdraws it.
    bool onStateMachineEvent(StateMachine& machine, TransitionEvent& event) override;
    void onGameSessionEvent(online::GameSession& session, const online::GameSession::Event& event) override;
    // A created session that is deleted is withdrawn and no longer listened to.
    void onGameSessionDeleted(online::GameSession& session) override;

    // One datagram from the sender, on the owner's thread: while a query runs, a reply's whole
    // descriptions are appended to the results, up to lan_wire::kMostResults.
    void handleDatagram(const uint8_t* data, int length, const network::SocketAddress& from);

    uint32_t getQueryState() const { return m_queryState; }
    uint32_t getProbesSent() const { return m_probesSent; }
    const std::vector<online::SessionDescription*>& getResults() const { return m_results; }
    Settings& getLANSettings() { return m_lanSettings; }
    network::Socket* getSocket() const { return m_socket; }
    void setServer(LANSessionServer* server) { m_server = server; }
    // Where the socket's datagrams wait for the owner's thread.
    lan_wire::DatagramInbox& getInbox() { return m_inbox; }

    static constexpr uint32_t kAdvertisedFlag = 0x80;

private:
    int32_t option(int index) const;
    void clearResults();
    void endQuery();

    LANSessionServer* m_server = nullptr;
    network::ConnectionFactory* m_factory = nullptr;
    network::Socket* m_socket = nullptr;
    uint32_t m_queryState = QueryStateNone;
    online::GameSessionSettings m_query;
    uint32_t m_probesSent = 0;
    uint32_t m_stop = 0;
    std::vector<online::SessionDescription*> m_results;
    Settings m_lanSettings;
    // The sessions created here, which this client listens to.
    std::vector<online::GameSession*> m_created;
    lan_wire::DatagramInbox m_inbox{[this](const uint8_t* data, int length, const network::SocketAddress& from) {
        if (m_queryState == QueryStateQuerying)
            handleDatagram(data, length, from);
    }};
};

} // namespace kz::mp
