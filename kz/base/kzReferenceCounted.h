#pragma once

#include <atomic>
#include <cstdint>

namespace kz {

// Reports a release that drove a count below zero. Logs only; the object is left alive.
void refBreakFunc();

// Intrusive count of objects shared by several holders. A new object has count 0; its creator
// becomes the first holder by taking a reference. The last release deletes the object through its
// virtual destructor on whatever thread releases it.
class ReferenceCounted {
public:
    ReferenceCounted() = default;
    virtual ~ReferenceCounted();

    void addRef() { m_referenceCount.fetch_add(1, std::memory_order_relaxed); }
    void release();
    int32_t getReferenceCount() const { return m_referenceCount.load(std::memory_order_relaxed); }

protected:
    // A copy is a new object with holders of its own; the count is never copied.
    ReferenceCounted(const ReferenceCounted&) {}
    ReferenceCounted& operator=(const ReferenceCounted&) { return *this; }

private:
    std::atomic<int32_t> m_referenceCount{0};
};

} // namespace kz
