#pragma once

#include "kz/base/kzString.h"

#include <cstdint>

namespace gameswf {
class as_value;
struct fn_call;
} // namespace gameswf
namespace kz {
class FlashMenuHost;
}

// The arguments a delayed menu function runs with: the name the movie called and copies of the
// call's values, argument 0 first.
struct MenuCallArguments {
    const kz::String& name;
    const gameswf::as_value* values;
    uint32_t count;

    // Undefined at or beyond the count.
    const gameswf::as_value& get(uint32_t index) const;
};

using DelayedMenuHandler = void (*)(const MenuCallArguments& call);

// One slot of the registry.
struct MenuFunctionEntry {
    static constexpr uint8_t kEmpty = 0;
    static constexpr uint8_t kDeleted = 1;
    static constexpr uint8_t kUsed = 2;

    kz::String name;
    DelayedMenuHandler handler = nullptr;
    int32_t row = 0;
    uint8_t state = kEmpty;
};

// The delayed menu functions by name: an open-addressed table whose capacity is a power of two
// from 4, grown before it is two-thirds full, probed linearly from the name's hash.
class MenuFunctionRegistry {
public:
    static constexpr uint32_t kHashSeed = 0xCA379A29u;
    static constexpr uint32_t kSizeCount = 29;

    MenuFunctionRegistry();
    ~MenuFunctionRegistry();
    MenuFunctionRegistry(const MenuFunctionRegistry&) = delete;
    MenuFunctionRegistry& operator=(const MenuFunctionRegistry&) = delete;

    static uint32_t hashName(const char* name, uint32_t length);

    // Stores or replaces the name's handler and row; true when the slot taken was empty.
    bool insert(const kz::String& name, DelayedMenuHandler handler, int32_t row);
    // The slot where the probe for the name stops: the name's own slot when it is registered,
    // else an empty one.
    uint32_t find(const kz::String& name) const;
    // The name's entry, or null when it is not registered.
    const MenuFunctionEntry* findEntry(const kz::String& name) const;

    uint32_t getUsedCount() const { return m_usedCount; }
    uint32_t getEmptyCount() const { return m_emptyCount; }
    uint32_t getCapacity() const { return m_capacity; }
    const MenuFunctionEntry& getEntry(uint32_t slot) const { return m_entries[slot]; }

private:
    uint32_t probe(const kz::String& name) const;
    void grow();

    uint32_t m_usedCount = 0;
    uint32_t m_emptyCount = 0;
    uint32_t m_sizeIndex = 0;
    uint32_t m_capacity = 0;
    MenuFunctionEntry* m_entries = nullptr;
};

// The process-wide registry the menus' delayed functions are bound in.
MenuFunctionRegistry& getMenuFunctionRegistry();

// The native every delayed name is bound to: queues the call as a DOMenuCall on the name's row;
// the movie gets undefined.
void menuCallTrampoline(const gameswf::fn_call& call);

// Binds the name to the trampoline and registers its handler and row.
void registerDelayedMenuFunction(kz::FlashMenuHost* host, const char* name, DelayedMenuHandler handler, int32_t row);
