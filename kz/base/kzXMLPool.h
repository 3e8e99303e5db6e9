#pragma once

#include "kz/base/kzSpinCriticalSection.h"

#include <atomic>
#include <cstddef>
#include <new>

namespace kz {

// A pool of ready-made objects handed out one by one and freed all together. Objects sit in blocks
// linked through a free list; the first block holds 8 objects, and taking the last free object
// adds a block twice the size of the newest one (capped at maxBlockSize when that is non-zero).
//
// take() may run on several threads: objects never return to the free list, so the lock-free pop
// cannot meet a recycled head, and blocks are added under a spin lock.
template <typename T>
class XMLPool {
    struct Slot {
        T m_object;
        Slot* m_next;
    };

public:
    static constexpr size_t kFirstBlockSize = 8;

    explicit XMLPool(size_t maxBlockSize = 0) : m_maxBlockSize(maxBlockSize) { addBlock(); }
    ~XMLPool()
    {
        forEach([](T& object) { object.~T(); });
        freeBlocks();
    }

    // Frees the pool with release(object) called on every object in place of its destructor:
    // release frees whatever the object holds, and may leave alone what only the destructor
    // would tidy up. A teardown that mostly reads objects is cheaper than destructors that write
    // them all.
    template <typename F>
    static void dispose(XMLPool* pool, F&& release)
    {
        if (pool == nullptr)
            return;
        pool->forEach(release);
        pool->freeBlocks();
        pool->m_blocks = nullptr;
        delete pool;
    }

    XMLPool(const XMLPool&) = delete;
    XMLPool& operator=(const XMLPool&) = delete;

    T* take()
    {
        for (;;) {
            Slot* head = m_free.load(std::memory_order_acquire);
            if (head == nullptr) {
                growIfEmpty();
                continue;
            }
            // A slot's link is written before its block is published and never changes after.
            Slot* next = head->m_next;
            if (m_free.compare_exchange_weak(head, next, std::memory_order_acq_rel,
                                             std::memory_order_acquire)) {
                if (next == nullptr)
                    growIfEmpty();
                return &head->m_object;
            }
        }
    }

    // Objects for one thread, taken without an atomic operation each: the run holds every object
    // that was free when it last ran out, and other threads' take() goes on from a new block.
    // Objects a run still holds when it is dropped stay unused until the pool is freed.
    class Run {
    public:
        T* take(XMLPool& pool)
        {
            if (m_next == nullptr)
                m_next = pool.takeAllFree();
            Slot* slot = m_next;
            m_next = slot->m_next;
            return &slot->m_object;
        }

    private:
        Slot* m_next = nullptr;
    };

    // Every object of every block, handed out or not. Not for use while other threads take.
    template <typename F>
    void forEach(F&& function)
    {
        for (Block* block = m_blocks; block != nullptr; block = block->m_next)
            for (size_t i = 0; i < block->m_size; ++i)
                function(block->m_slots[i].m_object);
    }

    // Objects held by all blocks.
    size_t getCapacity() const { return m_capacity.load(std::memory_order_relaxed); }

private:
    struct Block {
        Block* m_next;
        Slot* m_slots;
        size_t m_size;
    };

    // The blocks' storage; the objects are gone already.
    void freeBlocks()
    {
        Block* block = m_blocks;
        while (block != nullptr) {
            Block* next = block->m_next;
            ::operator delete(block->m_slots);
            delete block;
            block = next;
        }
    }

    // The whole free list, never empty.
    Slot* takeAllFree()
    {
        for (;;) {
            if (Slot* head = m_free.exchange(nullptr, std::memory_order_acq_rel))
                return head;
            growIfEmpty();
        }
    }

    void growIfEmpty()
    {
        m_lock.enter();
        if (m_free.load(std::memory_order_acquire) == nullptr)
            addBlock();
        m_lock.leave();
    }

    // Called with the lock held (or from the constructor) while the free list is empty.
    void addBlock()
    {
        size_t size = m_blocks == nullptr ? kFirstBlockSize : m_blocks->m_size * 2;
        if (m_maxBlockSize != 0 && size > m_maxBlockSize)
            size = m_maxBlockSize;
        // Raw storage, so that the objects can go either by their destructors or by dispose().
        Slot* slots = static_cast<Slot*>(::operator new(size * sizeof(Slot)));
        for (size_t i = 0; i < size; ++i) {
            new (&slots[i]) Slot;
            slots[i].m_next = i + 1 < size ? &slots[i + 1] : nullptr;
        }
        m_blocks = new Block{m_blocks, slots, size};
        m_capacity.fetch_add(size, std::memory_order_relaxed);
        m_free.store(slots, std::memory_order_release);
    }

    std::atomic<Slot*> m_free{nullptr};
    Block* m_blocks = nullptr;
    std::atomic<size_t> m_capacity{0};
    size_t m_maxBlockSize;
    thread::SpinCriticalSection m_lock;
};

} // namespace kz
