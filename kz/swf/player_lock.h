#pragma once

#include <atomic>
#include <mutex>
#include <thread>

namespace gameswf {

// The player's one recursive mutex over every entry from outside. With GAMESWF_LOCK_GUARD (the
// sanitizer and test builds) a lock that has to wait logs both threads' names: the engine's
// frame order is meant to leave it uncontended.
class player_lock {
public:
    void lock();
    void unlock();

private:
    std::recursive_mutex m_mutex;
    int m_depth = 0;
    std::atomic<const char*> m_owner_name{nullptr};
};

} // namespace gameswf
