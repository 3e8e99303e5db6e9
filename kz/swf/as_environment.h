#pragma once

#include "kz/swf/as_value.h"

#include <utility>
#include <vector>

namespace gameswf {

class as_object;
class player;
class root;

// A movie's evaluation stack and target. Index 0 is the bottom element.
class as_environment {
public:
    as_environment(player* owner, root* movie) : m_player(owner), m_root(movie) {}

    player* get_player() const { return m_player; }
    root* get_root() const { return m_root; }
    as_object* get_target() const { return m_target.to_object(); }
    void set_target(as_object* target) { m_target = as_value(target); }

    GAMESWF_ALWAYS_INLINE void push(const as_value& value)
    {
        if (m_size == static_cast<int>(m_stack.size()))
            grow();
        m_stack[static_cast<size_t>(m_size++)] = value;
    }
    // An empty stack pops undefined (counted in underflows()).
    GAMESWF_ALWAYS_INLINE as_value pop()
    {
        if (m_size == 0)
            return underflow();
        return std::move(m_stack[static_cast<size_t>(--m_size)]);
    }
    // The element `distance` below the top; undefined (counted) past the bottom.
    as_value& top(int distance = 0);
    as_value& bottom(int index);
    // Index of the top element (-1 when empty).
    int get_top_index() const { return m_size - 1; }
    int size() const { return m_size; }
    // Lowers the stack by count elements (not below 0); freed elements are released.
    void drop(int count);
    // Cuts the stack back to `size` elements.
    void truncate(int size);
    int underflows() const { return m_underflows; }
    // An action that wanted more operands than the stack holds.
    void count_underflow() { ++m_underflows; }

private:
    as_value underflow();
    void grow();

    player* m_player;
    root* m_root;
    as_value m_target;
    // Slots at and above m_size are always undefined: a popped value leaves nothing behind.
    std::vector<as_value> m_stack;
    int m_size = 0;
    as_value m_scratch;
    int m_underflows = 0;
};

} // namespace gameswf
