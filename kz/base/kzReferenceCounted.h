#pragma once

#include <atomic>
#include <cstdint>

namespace kz {

// Reports a release that drove a count below zero. Logs only; the object is left alive.
void refBreakFunc();

// Intrusive count of objects shared by several holders. The base starts the count at 0 and every
// concrete counted class takes its creator's reference in its constructor, so a new object is
// born with count 1 (the construction rule, kz/base/kzRef.h). The last release deletes the object
// through its virtual destructor on whatever thread releases it.
class ReferenceCounted {
public:
    ReferenceCounted() = default;
    virtual ~ReferenceCounted();

    void addRef() { m_referenceCount.fetch_add(1, std::memory_order_relaxed); }
    // Takes a reference only while the object still has holders; false once the count is 0, when
    // the object is being (or about to be) destroyed. Caches that keep uncounted pointers take
    // their references this way, since testing the count and then adding a reference races with
    // the last release.
    bool tryAddRef()
    {
        int32_t count = m_referenceCount.load(std::memory_order_relaxed);
        while (count > 0) {
            if (m_referenceCount.compare_exchange_weak(count, count + 1, std::memory_order_acquire,
                                                       std::memory_order_relaxed))
                return true;
        }
        return false;
    }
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
