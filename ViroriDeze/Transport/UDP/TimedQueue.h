#pragma once

#include "ViroriDeze/Platform/Core/Time.h"
#include "ViroriDeze/Platform/Stack/Core/SocketAddress.h"

#include <list>

namespace Vexmar {

class Buffer;

// A datagram waiting in an emulator: it keeps its own reference to the buffer.
class TimedEntry {
public:
    TimedEntry(Buffer* pBuffer, const SocketAddress& oAddress, Time tRelease = Time());
    TimedEntry(const TimedEntry& other);
    TimedEntry& operator=(const TimedEntry& other);
    ~TimedEntry();

    Buffer* GetBuffer() const { return m_pBuffer; }
    const SocketAddress& GetAddress() const { return m_oAddress; }
    Time GetReleaseTime() const { return m_tRelease; }
    void SetReleaseTime(Time tRelease) { m_tRelease = tRelease; }

private:
    Buffer* m_pBuffer;
    SocketAddress m_oAddress;
    Time m_tRelease;
};

// Datagrams in ascending release time; equal times keep their arrival order.
class TimedQueue {
public:
    virtual ~TimedQueue() = default;
    // Inserts the entry at the release time it holds (the base ignores tTime).
    virtual void Push(const TimedEntry& oEntry, Time tTime);
    // The first entry is due.
    virtual bool Ready(Time tNow) const;
    // A copy of the due first entry, with a reference of its own.
    virtual TimedEntry GetHead(Time tNow) const;
    // Removes the first entry, which must hold the buffer.
    virtual void Pop(Buffer* pBuffer);
    bool IsEmpty() const { return m_lstQueue.empty(); }

protected:
    void Insert(const TimedEntry& oEntry);

private:
    std::list<TimedEntry> m_lstQueue;
};

} // namespace Vexmar
