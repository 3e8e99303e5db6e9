#pragma once

#include <atomic>
#include <string>
#include <string_view>

namespace gameswf {

// Immutable UTF-8 text shared between values by an atomic count. Strings live outside every
// player's heap, so threads that only pass text around never touch a heap.
class as_string {
public:
    static as_string* make(std::string_view text);

    void add_ref() const { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void release() const
    {
        if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            destroy();
    }
    const std::string& text() const { return m_text; }

private:
    explicit as_string(std::string_view text) : m_text(text) {}
    // Out of line: the count's inline path stays small enough to inline into every copy.
    void destroy() const;

    mutable std::atomic<int> m_refs{1};
    const std::string m_text;
};

// UTF-8 and UTF-16 (the unit the language's string methods count). Bytes that do not form UTF-8
// decode one unit each, so every text has a UTF-16 form and indices stay defined.
std::u16string utf8_to_utf16(std::string_view text);
std::string utf16_to_utf8(std::u16string_view text);

} // namespace gameswf
