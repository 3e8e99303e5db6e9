#pragma once

#include "ViroriDeze/Platform/Core/String.h"

namespace Vexmar {

class ByteStream;
class Gathering;

// Owns at most one gathering; it travels as the gathering's type name and a byte block holding its
// fields, written and read through the matchmaking clients' prototype adapter. A gathering's clone
// is a fresh object of its class, not a copy, so a holder moves and is never copied.
class GatheringHolder {
public:
    GatheringHolder() = default;
    // Takes ownership.
    explicit GatheringHolder(Gathering* pGathering) : m_pGathering(pGathering) {}
    GatheringHolder(GatheringHolder&& other) noexcept : m_pGathering(other.m_pGathering) { other.m_pGathering = nullptr; }
    GatheringHolder& operator=(GatheringHolder&& other) noexcept;
    GatheringHolder(const GatheringHolder&) = delete;
    GatheringHolder& operator=(const GatheringHolder&) = delete;
    ~GatheringHolder();

    Gathering* Get() const { return m_pGathering; }
    Gathering* operator->() const { return m_pGathering; }
    // Takes ownership; the gathering held before is deleted.
    void Set(Gathering* pGathering);
    Gathering* Release();
    bool IsEmpty() const { return m_pGathering == nullptr; }

    // The encoding's pair, through the adapter.
    void AddFields(ByteStream* pMessageToSend) const;
    bool ExtractFields(ByteStream* pReceivedMessage);

private:
    Gathering* m_pGathering = nullptr;
};

} // namespace Vexmar
