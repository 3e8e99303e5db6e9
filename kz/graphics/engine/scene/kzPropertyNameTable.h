#pragma once

#include <cstddef>
#include <cstdint>

#include "kz/base/kzHashKey.h"

namespace kz::graphics::engine {

// The hashes of a kind's fixed table of property names, in table order, through which
// findProperty binds a property by the hash of its name. Kinds keep one as a function-local
// static, made once on first use.
template <size_t N>
class PropertyNameTable {
public:
    explicit PropertyNameTable(const char* const (&names)[N])
    {
        for (size_t i = 0; i < N; ++i)
            m_hashes[i] = hashString(names[i]);
    }

    // The table index of the name hash, or -1.
    int find(uint32_t hash) const
    {
        for (size_t i = 0; i < N; ++i) {
            if (m_hashes[i] == hash)
                return static_cast<int>(i);
        }
        return -1;
    }

private:
    uint32_t m_hashes[N];
};

} // namespace kz::graphics::engine
