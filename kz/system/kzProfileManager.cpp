/*
 * Keeps a list of listener pointers it does not own and passes reports on through tellListeners,
 * so the report methods differ only in the callback they make. The list has no lock.
 */
#include "kz/system/kzProfileManager.h"

#include <algorithm>

namespace kz::system {

void ProfileManager::addListener(Listener* listener)
{
    if (listener == nullptr || std::find(m_listeners.begin(), m_listeners.end(), listener) != m_listeners.end())
        return;
    m_listeners.push_back(listener);
}

void ProfileManager::removeListener(Listener* listener)
{
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

// The second search skips a listener that an earlier callback removed and that may already be
// destroyed. One added during the walk is not in the copy and first hears the next report.
template <typename Call>
void ProfileManager::tellListeners(Call call)
{
    const std::vector<Listener*> listeners = m_listeners;
    for (Listener* listener : listeners)
        if (std::find(m_listeners.begin(), m_listeners.end(), listener) != m_listeners.end())
            call(*listener);
}

void ProfileManager::reportSignedIn(uint32_t index)
{
    tellListeners([index](Listener& listener) { listener.onProfileSignedIn(index); });
}

void ProfileManager::reportCompleted(int32_t kind, uint32_t index, bool created)
{
    tellListeners([=](Listener& listener) { listener.profileOpCompleted(kind, index, created); });
}

void ProfileManager::reportFailed(int32_t kind, uint32_t value0, uint32_t value1)
{
    tellListeners([=](Listener& listener) { listener.profileOpFailed(kind, value0, value1); });
}

void ProfileManager::reportOnlineStatus(uint32_t index, int32_t status)
{
    tellListeners([=](Listener& listener) { listener.onlineStatusChanged(index, status); });
}

} // namespace kz::system
