#pragma once

#include "ViroriDeze/Platform/Core/CriticalSection.h"
#include "ViroriDeze/Platform/Core/String.h"

#include <vector>

namespace Vexmar {

class ByteStream;
class Gathering;
class GatheringHolder;

// The prototypes of the gathering kinds, one per type name, shared by every matchmaking client of
// the process: a received type name becomes a gathering by cloning its prototype, or the
// "DynamicGathering" prototype for a type without one. The first client registers the built-in
// prototypes, the last one removes every prototype.
class AnyGatheringAdapter {
public:
    AnyGatheringAdapter() = default;
    AnyGatheringAdapter(const AnyGatheringAdapter&) = delete;
    AnyGatheringAdapter& operator=(const AnyGatheringAdapter&) = delete;
    ~AnyGatheringAdapter();

    // Takes ownership when it answers true; false for a second prototype of a type name and for a
    // gathering whose clone reports another type name (logged).
    bool RegisterPrototype(Gathering* pPrototype);
    Gathering* FindPrototype(const String& strType) const;
    // A new gathering of the type, or null (logged) when neither it nor "DynamicGathering" has a
    // prototype.
    Gathering* CreateGathering(const String& strType) const;
    bool UnregisterPrototype(const String& strType);
    void UnregisterAllPrototypes();

    void WriteHolder(ByteStream* pMessageToSend, const GatheringHolder& oHolder) const;
    // A type that no gathering can be made for marks the message in error, so that the call fails.
    bool ReadHolder(ByteStream* pReceivedMessage, GatheringHolder* pHolder) const;

    // A matchmaking client begins or ends its use of the adapter.
    static void AddClient();
    static void RemoveClient();
    // The adapter while a client uses it; null otherwise.
    static AnyGatheringAdapter* GetInstance();
    // How many clients made or reuse the adapter, and how many use it now.
    static qUnsignedInt32 GetCreationCount();
    qUnsignedInt32 GetUserCount() const;

private:
    Gathering* FindLocked(const String& strType) const;

    mutable CriticalSection m_csPrototypes;
    std::vector<Gathering*> m_vPrototypes;
    qUnsignedInt32 m_uiUserCount = 0;
};

} // namespace Vexmar
