#pragma once

#include <cstdint>

#include "kz/base/kzHashMap.h"
#include "kz/base/kzString.h"

// A text used as a hash-map key, hashed whole with lookup2 (seed 0xCA379A29).
struct HashedText {
    static constexpr uint32_t kHashSeed = 0xCA379A29u;

    kz::String text;

    bool operator==(const HashedText& other) const { return text == other.text; }
};

template <>
struct kz::HashMapKey<HashedText> {
    static constexpr bool kMixed = true;
    static uint32_t bits(const HashedText& key);
};
