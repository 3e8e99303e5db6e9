/*
 * Turns the platform's friend list into principal ids in steps driven by update(). A refresh only
 * raises a flag; the next update() fills m_building with the ids the name cache already has and
 * requests the others, whose answers come back through onPidResult. Once none is pending, a
 * further update() copies m_building into m_published under the lock and tells the listener.
 * Look-ups by id read m_published, while names, statuses and the count are asked of the platform
 * on each call.
 */
#include "kz/online/friends/kzGMVFriendsClient.h"

#include "kz/online/kzVelbyPlatform.h"
#include "kz/thread/kzMutex.h"

#include <algorithm>

namespace kz::online {

GMVFriendsClient::GMVFriendsClient() : m_lock(thread::Mutex::create(thread::Mutex::TypeSpinlock)) {}

GMVFriendsClient::~GMVFriendsClient() = default;

OnlineClient* GMVFriendsClient::getOrCreate()
{
    if (FriendsClient* instance = getInstance())
        return instance;
    // The base constructor registers the new object as the instance, so the next call finds it
    // above.
    return new GMVFriendsClient();
}

void GMVFriendsClient::invalidateFriends() { m_stale = true; }

void GMVFriendsClient::refreshFriends(uint32_t)
{
    if (m_loading)
        return;
    VelbyPlatform::get().refreshFriendList();
    m_refreshRequested = true;
    m_stale = false;
}

int32_t GMVFriendsClient::getFriendCount() { return static_cast<int32_t>(VelbyPlatform::get().getFriendCount()); }

uint64_t GMVFriendsClient::getFriendId(uint32_t index)
{
    thread::LockGuard guard(m_lock.get());
    return index < m_published.size() ? m_published[index] : 0;
}

bool GMVFriendsClient::isFriendListReady(uint32_t) { return m_loaded && !m_stale; }

uint32_t GMVFriendsClient::getFriendListHash(uint32_t)
{
    constexpr uint32_t kOffsetBasis = 2166136261u;
    constexpr uint32_t kPrime = 16777619u;
    thread::LockGuard guard(m_lock.get());
    uint32_t hash = kOffsetBasis;
    // Unknown names are skipped, so the ids 5, 0, 7 hash like 5, 7, and a list without known ids
    // gives the offset basis.
    for (uint64_t id : m_published)
        if (id != 0)
            for (int shift = 0; shift < 64; shift += 8) {
                hash ^= static_cast<uint32_t>((id >> shift) & 0xff);
                hash *= kPrime;
            }
    return hash;
}

bool GMVFriendsClient::isFriendOnline(uint32_t index) { return getFriendStatus(index) != 0; }

int32_t GMVFriendsClient::getFriendStatus(uint32_t index)
{
    switch (VelbyPlatform::get().getFriendStatus(index)) {
    case 0:
        return 2;
    case 1:
        return 1;
    case 2:
        return 3;
    default:
        return 0;
    }
}

const char* GMVFriendsClient::getFriendName(uint32_t index) { return VelbyPlatform::get().getFriendName(index); }

bool GMVFriendsClient::isFriend(uint64_t pid)
{
    // 0 marks an unresolved name in m_published, so searching for it could report a match.
    if (pid == 0)
        return false;
    thread::LockGuard guard(m_lock.get());
    return std::find(m_published.begin(), m_published.end(), pid) != m_published.end();
}

void GMVFriendsClient::getFriends(std::vector<uint64_t>& out)
{
    thread::LockGuard guard(m_lock.get());
    out.clear();
    for (uint64_t id : m_published)
        if (id != 0)
            out.push_back(id);
}

void GMVFriendsClient::update()
{
    // One step per call: even when the cache has every id, the load completes in a later update()
    // than the one that started it.
    if (m_refreshRequested) {
        m_refreshRequested = false;
        startLoad();
    } else if (m_loading && m_pending == 0) {
        completeLoad(VelbyPlatform::get().getFriendCount());
    }
}

void GMVFriendsClient::startLoad()
{
    GamertagCacheClient* cache = GamertagCacheClient::getInstance();
    VelbyPlatform& platform = VelbyPlatform::get();
    const uint32_t count = platform.getFriendCount();
    // One id per platform friend, at the friend's own position, so that a friend's name and id are
    // read at one index; a name the back end does not know keeps 0.
    m_building.assign(count, 0);
    // Set first: an answer given at once (a full ring) arrives inside requestPid.
    m_loading = true;
    for (uint32_t i = 0; i < count; ++i) {
        const char* name = platform.getFriendName(i);
        if (name == nullptr || cache == nullptr)
            continue;
        const uint64_t pid = cache->getPid(name);
        if (pid != 0) {
            m_building[i] = pid;
            continue;
        }
        // Counted before the request, because an answer given inside requestPid must find it to
        // take off; counted afterwards, it would stay pending and the load would never complete.
        ++m_pending;
        cache->requestPid(GamertagCacheClient::Name(name), this, i);
    }
}

void GMVFriendsClient::onPidResult(const char*, uint64_t pid, uint32_t index)
{
    if (m_pending > 0)
        --m_pending;
    if (index < m_building.size())
        m_building[index] = pid;
}

void GMVFriendsClient::completeLoad(uint32_t count)
{
    m_friendCount = count;
    {
        // The lock covers just the copy, so the listener below can call getFriendId or getFriends,
        // which take it again.
        thread::LockGuard guard(m_lock.get());
        m_published = m_building;
    }
    m_loaded = true;
    m_loading = false;
    if (Listener* listener = getFriendsListener())
        listener->onFriendsLoaded(count);
}

} // namespace kz::online
