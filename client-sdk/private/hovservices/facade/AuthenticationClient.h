#pragma once

#include "client-sdk/private/hovservices/core/AsyncCallPool.h"
#include "client-sdk/private/hovservices/core/AsyncResult.h"

#include <atomic>
#include <memory>

namespace Vexmar {
class OnlineConfigClient;
}

namespace hs {

class Facade;
struct PlayerCredentials;

// Holds the player's credentials from the start of a log-in until it fails, the next one replaces
// them, they are reset or the facade goes. The game reads the logged-in state from its own
// thread: the credentials pointer is atomic.
class AuthenticationClient {
public:
    explicit AuthenticationClient(Facade* pFacade);
    virtual ~AuthenticationClient();
    AuthenticationClient(const AuthenticationClient&) = delete;
    AuthenticationClient& operator=(const AuthenticationClient&) = delete;

    bool hasCredentials() const { return m_pCredentials.load() != nullptr; }
    void resetCredentials() { storeCredentials(nullptr); }
    // Takes ownership; the credentials held before are deleted. Called by the log-in on the scheduler.
    void storeCredentials(PlayerCredentials* pCredentials);
    // Null when none; read on the scheduler, where the log-in replaces them.
    const PlayerCredentials* getCredentials() const { return m_pCredentials.load(); }

    AsyncCallPool& getLoginPool() { return *m_pLoginPool; }
    Facade* getFacade() const { return m_pFacade; }

    // Stores a copy of the credentials and starts the log-in job on the log-in pool. While a log-in
    // runs, a new one fails with 0x81000011 and leaves the running one's credentials in place.
    AsyncResult<void*> login(Vexmar::OnlineConfigClient* pConfigClient, const PlayerCredentials& credentials);

private:
    // The second and third pools serve no operation yet.
    std::unique_ptr<AsyncCallPool> m_pLoginPool;
    std::unique_ptr<AsyncCallPool> m_pSecondPool;
    std::unique_ptr<AsyncCallPool> m_pThirdPool;
    std::atomic<PlayerCredentials*> m_pCredentials{nullptr};
    Facade* m_pFacade;
};

} // namespace hs
