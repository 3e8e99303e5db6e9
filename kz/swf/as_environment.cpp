/*
 * Keeps a value stack whose m_size counts the live entries, while the vector may hold spare slots
 * above them. Bad reads yield a default value instead of failing.
 */
#include "kz/swf/as_environment.h"

#include <algorithm>

namespace gameswf {

as_value as_environment::underflow()
{
    ++m_underflows;
    return as_value();
}

void as_environment::grow()
{
    m_stack.resize(std::max<size_t>(m_stack.size() * 2, 32));
}

as_value& as_environment::top(int distance)
{
    const int index = get_top_index() - distance;
    if (distance < 0 || index < 0) {
        ++m_underflows;
        // Reset on each bad access, so a value written through an earlier one cannot reappear.
        m_scratch = as_value();
        return m_scratch;
    }
    return m_stack[static_cast<size_t>(index)];
}

as_value& as_environment::bottom(int index)
{
    if (index < 0 || index >= size()) {
        m_scratch = as_value();
        return m_scratch;
    }
    return m_stack[static_cast<size_t>(index)];
}

void as_environment::drop(int count)
{
    if (count > 0)
        truncate(size() > count ? size() - count : 0);
}

void as_environment::truncate(int size)
{
    while (size >= 0 && m_size > size)
        m_stack[static_cast<size_t>(--m_size)] = as_value();
}

} // namespace gameswf
