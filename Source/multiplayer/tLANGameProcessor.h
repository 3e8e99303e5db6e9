#pragma once

#include "Source/multiplayer/tLiveGameProcessor.h"

// Multiplayer races between machines of one local network: the online processor with the LAN
// session client, which finds sessions by broadcast, in place of the back end's. Sessions, the race
// and the menus work as online; only init and reset differ. The menus' find-race request still runs
// on the online processor, whose searches go through whichever session client is installed.
class LANGameProcessor : public LiveGameProcessor, public kz::Singleton<LANGameProcessor> {
public:
    using kz::Singleton<LANGameProcessor>::createInstance;
    using kz::Singleton<LANGameProcessor>::destroyInstance;
    using kz::Singleton<LANGameProcessor>::getInstance;
    using kz::Singleton<LANGameProcessor>::setInstance;

    explicit LANGameProcessor(kz::system::TimerManager* timers = nullptr) : LiveGameProcessor(timers) {}
    ~LANGameProcessor() override;

    // No listener, matchmaking preference, offered mode, party or ranking value of the online
    // processor's init: the LAN session client goes in, then the race core's init.
    void init() override;
    // The LAN session client shuts down, then the followed session goes; the session manager's
    // other sessions stay as they are.
    void reset() override;

    // The LAN session client (null until there is one).
    void setLANSessionClient(kz::online::SessionClient* client) { m_lanClient = client; }
    kz::online::SessionClient* getLANSessionClient() const { return m_lanClient; }

    // The online processor's init takes back the online state the LAN's init gave a profile that
    // was offline: the back end's play starts from the profile's own log-in.
    static void returnProfileOnline();

private:
    kz::online::SessionClient* m_lanClient = nullptr;
    // The LAN's init made the active profile online (it was not).
    static inline bool s_madeProfileOnline = false;
};
