#pragma once

#include "kz/base/kzSingleton.h"
#include "kz/online/kzOnlineClient.h"

namespace kz::online {

class GameSession;

// Registers game sessions for arbitration. A game session registers itself when its nonce
// arrives and disconnects this component when it resets, so the kind is active wherever game
// sessions run.
class ArbitrationClient : public OnlineClient, public Singleton<ArbitrationClient> {
public:
    ArbitrationClient();
    ~ArbitrationClient() override;

    // Only forgets the registration.
    void disconnect() override { m_registered = false; }
    virtual bool registerSession(GameSession* /*session*/) { return true; }

    bool isRegistered() const { return m_registered; }

protected:
    bool m_registered = false;
};

} // namespace kz::online
