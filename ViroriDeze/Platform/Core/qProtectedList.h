#pragma once

#include "ViroriDeze/Platform/Core/CriticalSection.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"

#include <list>

namespace Vexmar {

// A list with its own lock in front of it. Iterating needs the lock: the caller enters m_csList
// around the whole walk, and Begin checks that it does.
template <typename T>
class qProtectedList {
public:
    using iterator = typename std::list<T>::iterator;

    CriticalSection m_csList;

    iterator Begin()
    {
        VX_SYSTEMCHECK(m_csList.ValidateOwnership(true));
        return m_list.begin();
    }
    iterator End() { return m_list.end(); }

    void PushBack(const T& value) { m_list.push_back(value); }
    void PushFront(const T& value) { m_list.push_front(value); }
    iterator Erase(iterator it) { return m_list.erase(it); }
    void Remove(const T& value) { m_list.remove(value); }
    void Clear() { m_list.clear(); }
    std::size_t Size() const { return m_list.size(); }
    bool IsEmpty() const { return m_list.empty(); }

private:
    std::list<T> m_list;
};

} // namespace Vexmar
