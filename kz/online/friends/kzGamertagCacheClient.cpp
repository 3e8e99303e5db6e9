/*
 * Queues look-ups of names and PIDs in two rings, each under its own lock, and answers a refused
 * request through its listener before returning. An accepted request waits in its ring with its
 * listener and context.
 */
#include "kz/online/friends/kzGamertagCacheClient.h"

#include "kz/thread/kzMutex.h"

#include <cstring>

namespace kz::online {

GamertagCacheClient::Name::Name(const char* source)
{
    // Copies at most 15 characters; the zero-filled array keeps its last byte as the terminator,
    // which strncpy would not add to a longer text.
    if (source != nullptr)
        std::strncpy(text, source, kNameSize - 1);
}

bool GamertagCacheClient::Name::operator==(const Name& other) const
{
    return std::strncmp(text, other.text, kNameSize) == 0;
}

GamertagCacheClient::GamertagCacheClient()
    : OnlineClient(DescGamertagCache, 0),
      m_nameLock(thread::Mutex::create(thread::Mutex::TypeSpinlock)),
      m_pidLock(thread::Mutex::create(thread::Mutex::TypeSpinlock))
{
    if (getInstance() == nullptr)
        setInstance(this);
}

GamertagCacheClient::~GamertagCacheClient()
{
    if (getInstance() == this)
        setInstance(nullptr);
}

void GamertagCacheClient::requestName(uint64_t pid, SingleResultListener* listener, uint32_t context)
{
    // Holds the name just for this call, so a listener that keeps it has to copy the text.
    String own;
    if (pid != 0 && answerAtOnce(pid, own)) {
        if (listener != nullptr)
            listener->onNameResult(pid, own.getData(), context);
        return;
    }
    bool queued = false;
    {
        thread::LockGuard guard(m_nameLock.get());
        if (pid != 0)
            queued = m_nameRequests.push(NameRequest{pid, context, listener, false});
    }
    if (!queued && listener != nullptr)
        listener->onNameResult(pid, nullptr, context);
}

void GamertagCacheClient::requestPid(const Name& name, SingleResultListener* listener, uint32_t context)
{
    // Kept outside the locked block so that a refusal is reported after m_pidLock is released.
    bool queued = false;
    {
        thread::LockGuard guard(m_pidLock.get());
        queued = m_pidRequests.push(PidRequest{name, context, listener, false});
    }
    if (!queued && listener != nullptr)
        listener->onPidResult(name.text, 0, context);
}

} // namespace kz::online
