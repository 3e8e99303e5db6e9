/*
 * Wraps the recursive mutex and keeps the name of the thread that holds it, so that a thread which
 * has to wait can report whom it waits for.
 */
#include "kz/swf/player_lock.h"

#include "kz/swf/host_services.h"

#include "kz/base/kzLogSink.h"

namespace gameswf {

namespace {
const char* current_thread_name()
{
    const host_services& services = get_host_services();
    const char* name = services.thread_name != nullptr ? services.thread_name() : nullptr;
    return name != nullptr ? name : "unnamed";
}
} // namespace

void player_lock::lock()
{
#ifdef GAMESWF_LOCK_GUARD
    if (!m_mutex.try_lock()) {
        const char* owner = m_owner_name.load();
        KZ_LOG_WARNING("menu player lock contended: %s waits for %s\n", current_thread_name(), owner != nullptr ? owner : "unknown");
        m_mutex.lock();
    }
#else
    m_mutex.lock();
#endif
    // m_depth is changed only while the mutex is held. The outermost lock sets the name, and the
    // matching last unlock clears it before letting go.
    if (m_depth++ == 0)
        m_owner_name = current_thread_name();
}

void player_lock::unlock()
{
    if (--m_depth == 0)
        m_owner_name = nullptr;
    m_mutex.unlock();
}

} // namespace gameswf
