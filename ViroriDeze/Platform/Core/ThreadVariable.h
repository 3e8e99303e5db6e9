#pragma once

#include "ViroriDeze/Platform/Core/CurrentThreadId.h"
#include "ViroriDeze/Platform/Core/MemAllocator.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"
#include "ViroriDeze/Platform/Core/ThreadVariableBase.h"

#include <functional>
#include <map>

namespace Vexmar {

// A value per thread, the default until the thread sets one. The constructing thread starts with
// an entry holding the default.
template <typename T>
class ThreadVariable : public ThreadVariableBase {
public:
    explicit ThreadVariable(const T& defaultValue = T()) : m_default(defaultValue)
    {
        m_values.emplace(CurrentThreadId(), m_default);
    }
    ~ThreadVariable() override
    {
        Unregister();
        ClearAll();
    }

    // The calling thread's value; the default is inserted first when it has none.
    T& Get()
    {
        ScopedCS lock(m_cs);
        return m_values.try_emplace(CurrentThreadId(), m_default).first->second;
    }
    void Set(const T& value)
    {
        ScopedCS lock(m_cs);
        m_values.insert_or_assign(CurrentThreadId(), value);
    }

    void ClearAll() override
    {
        ScopedCS lock(m_cs);
        m_values.clear();
    }
    void EraseCurrentThread() override
    {
        ScopedCS lock(m_cs);
        m_values.erase(CurrentThreadId());
    }

    // Threads with an entry now.
    std::size_t GetNbEntries()
    {
        ScopedCS lock(m_cs);
        return m_values.size();
    }

private:
    using Entry = std::pair<const qUnsignedInt32, T>;

    T m_default;
    CriticalSection m_cs;
    std::map<qUnsignedInt32, T, std::less<qUnsignedInt32>, MemAllocator<Entry>> m_values;
};

} // namespace Vexmar
