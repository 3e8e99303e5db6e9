#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"

#include <cstddef>

namespace Vexmar {

// The chain policy of elements whose links are their members m_pNext and m_pPrevious.
template <typename T>
struct qMemberLinks {
    static T*& Next(T* item) { return item->m_pNext; }
    static T*& Previous(T* item) { return item->m_pPrevious; }
};

// An intrusive doubly linked chain of T. Each element carries its own links, which the policy
// names: static T*& Next(T*) and static T*& Previous(T*). An element outside any chain has both
// links null. Iterating: for (T* it = chain.Begin(); it != chain.End(); it = ChainPolicy::Next(it)).
template <typename T, typename ChainPolicy>
class qChain {
public:
    qChain() = default;
    qChain(const qChain&) = delete;
    qChain& operator=(const qChain&) = delete;
    ~qChain() { Clear(); }

    T* Begin() const { return m_itFirst; }
    T* End() const { return m_itEnd; }
    T* Last() const { return m_itLast; }
    qUnsignedInt32 Size() const { return m_uiSize; }
    bool IsEmpty() const { return m_uiSize == 0; }

    void PushBack(T* newItem)
    {
        CheckUnlinked(newItem);
        if (m_itFirst == m_itEnd) {
            VX_SYSTEMCHECK(m_itLast==m_itEnd);
            m_itFirst = newItem;
        } else {
            Link(m_itLast, newItem);
        }
        m_itLast = newItem;
        ++m_uiSize;
    }

    void PushFront(T* newItem)
    {
        CheckUnlinked(newItem);
        if (m_itFirst == m_itEnd) {
            VX_SYSTEMCHECK(m_itLast==m_itEnd);
            m_itLast = newItem;
        } else {
            Link(newItem, m_itFirst);
        }
        m_itFirst = newItem;
        ++m_uiSize;
    }

    // Unlinks the element; answers the one that followed it (End() after the last).
    T* Erase(T* it)
    {
        T* previous = ChainPolicy::Previous(it);
        T* next = ChainPolicy::Next(it);
        if (previous == NULL)
            VX_SYSTEMCHECK(m_itFirst==it);
        else
            ChainPolicy::Next(previous) = next;
        if (next == NULL)
            VX_SYSTEMCHECK(m_itLast==it);
        else
            ChainPolicy::Previous(next) = previous;
        if (m_itFirst == it)
            m_itFirst = next;
        if (m_itLast == it)
            m_itLast = previous;
        ChainPolicy::Next(it) = NULL;
        ChainPolicy::Previous(it) = NULL;
        --m_uiSize;
        return next != NULL ? next : m_itEnd;
    }

    // Erases from first up to, not including, last; answers last.
    T* Erase(T* first, T* last)
    {
        while (first != last)
            first = Erase(first);
        return last;
    }

    // Erases every element equal to value (T's operator==).
    void Remove(const T& value)
    {
        T* it = m_itFirst;
        while (it != m_itEnd)
            it = *it == value ? Erase(it) : ChainPolicy::Next(it);
    }

    void Clear() { Erase(m_itFirst, m_itEnd); }

private:
    static void CheckUnlinked(T* newItem)
    {
        VX_SYSTEMCHECK(ChainPolicy::Previous(newItem)==NULL);
        VX_SYSTEMCHECK(ChainPolicy::Next(newItem)==NULL);
    }

    // Links j after i; both ends must be free.
    static void Link(T* i, T* j)
    {
        VX_SYSTEMCHECK(ChainPolicy::Next(i)==NULL);
        VX_SYSTEMCHECK(ChainPolicy::Previous(j)==NULL);
        ChainPolicy::Next(i) = j;
        ChainPolicy::Previous(j) = i;
    }

    T* m_itFirst = NULL;
    T* m_itLast = NULL;
    T* const m_itEnd = NULL;
    qUnsignedInt32 m_uiSize = 0;
};

} // namespace Vexmar
