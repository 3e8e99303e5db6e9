#pragma once

#include "kz/base/kzSettings.h"
#include "kz/base/kzSingleton.h"
#include "kz/mp/session/kzLANSessionAccess.h"
#include "kz/mp/session/kzStateMachineSettings.h"
#include "kz/mp/kzStateSynchronizer.h"
#include "kz/system/kzSubSystem.h"

namespace kz::mp {

// The process-wide owner of the multiplayer engine: the one state synchroniser and the
// configuration of the session state machines and the LAN session server. Reached through the
// System's DescMultiplayer slot (or the singleton); it runs on the main thread.
class MultiplayerSubSystem : public system::SubSystem, public Singleton<MultiplayerSubSystem> {
public:
    // The "multiplayer" section.
    class Settings : public SettingsOf<Settings> {
    public:
        StateMachineSettings m_privateSession;
        StateMachineSettings m_publicSession;
        StateMachineSettings m_localSession;
        LANSessionServerSettings m_sessionServer;
        StateSynchronizer::Settings m_stateSynchronizer;
        // The LAN client's settings (not owned), filled as the "SessionClient" child; without
        // them the child is skipped.
        kz::Settings* m_sessionClient = nullptr;

        bool isSubsection(const String& name) const override;
        kz::Settings* getSubsection(const String& name) override;

        static const SettingsSchema& schema();
    };

    MultiplayerSubSystem();
    ~MultiplayerSubSystem() override;

    // Reads the component settings and the section (the "SessionClient" child straight into the
    // LAN client's settings), then copies the "StateSynchronizer" child into the synchroniser and
    // the "SessionServer" child into the server's settings.
    void configure(const String& name, ConfigLoader& loader) override;
    bool init() override;
    // Ends whatever the synchroniser still runs: its handlers leave the connections, which the
    // network subsystem (uninitialised after this one) still has.
    void uninit() override;

    StateSynchronizer& getStateSynchronizer() { return m_synchronizer; }
    // The LAN pair of the installed access (kz/mp/session/kzLANSessionAccess.h); null without one.
    LANSessionClient* getLANSessionClient() const;
    LANSessionServer* getLANSessionServer() const;
    Settings& getMultiplayerSettings() { return m_multiplayerSettings; }
    const Settings& getMultiplayerSettings() const { return m_multiplayerSettings; }
    const LANSessionServerSettings& getSessionServerSettings() const { return m_serverSettings; }
    // "PrivateSession", "PublicSession" or "LocalSession"; null for any other name.
    const StateMachineSettings* getSessionStates(const char* name) const;

    // Set when an online race of the supercross mode starts, cleared when any other race starts.
    void setSupercross(bool on) { m_supercross = on; }
    bool isSupercross() const { return m_supercross; }
    // The ticks the race's logic clock was moved on by outside its own steps (reset adjustments).
    void addTicks(int32_t ticks) { m_tickTotal += ticks; }
    int64_t getTickTotal() const { return m_tickTotal; }

private:
    StateSynchronizer m_synchronizer;
    LANSessionServerSettings m_serverSettings;
    Settings m_multiplayerSettings;
    bool m_supercross = false;
    int64_t m_tickTotal = 0;
};

// Registers the subsystem's creator under DescMultiplayer; start-up calls it before the engine
// configuration is applied.
bool registerMultiplayerSubSystem();

} // namespace kz::mp
