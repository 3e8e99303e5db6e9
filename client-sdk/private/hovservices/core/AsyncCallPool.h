#pragma once

#include "client-sdk/private/hovservices/core/AsyncResultBase.h"

#include <vector>

namespace hs {

// A fixed number of slots bounding how many calls of one kind are in flight. A slot keeps its last
// result alive until it is taken again; destroying the pool cancels the results still in progress.
class AsyncCallPool {
public:
    explicit AsyncCallPool(Vexmar::qUnsignedInt16 uiSize);
    ~AsyncCallPool();
    AsyncCallPool(const AsyncCallPool&) = delete;
    AsyncCallPool& operator=(const AsyncCallPool&) = delete;

    // Success with the result in the first slot not in progress; 0x81000011 when all are.
    ErrorDetails reserveSlot(const AsyncResultBase& result);
    Vexmar::qUnsignedInt16 size() const { return static_cast<Vexmar::qUnsignedInt16>(m_slots.size()); }

private:
    std::vector<AsyncResultBase> m_slots;
};

} // namespace hs
