#pragma once

#include <cstdint>

namespace kz::system {

class SubSystem;

// Which subsystems the System may create, one entry per descriptor. Subsystem modules fill it by
// explicit calls from start-up (never from static initialisers); the System skips descriptors
// that nobody registered.
class ComponentRegistry {
public:
    enum Linking : int32_t {
        LinkingNone = 0,
        LinkingStatic = 1,
        LinkingDynamic = 2, // carried as data: only static linking exists
    };

    // Creates the subsystem with new and makes it the subsystem's singleton instance.
    using Factory = SubSystem* (*)();

    struct Entry {
        uint8_t m_registered = 0;
        int32_t m_linking = LinkingNone;
        Factory m_factory = nullptr;
    };

    static constexpr int32_t kEntryCount = 9;

    // Registers or replaces the factory of a descriptor. False, with a log line, for a null
    // factory or a descriptor outside the table.
    static bool registerComponent(int32_t desc, Factory factory, int32_t linking = LinkingStatic);
    // False when nothing was registered there.
    static bool unregisterComponent(int32_t desc);
    // Null outside the table; an entry that was never filled reads as unregistered.
    static const Entry* getEntry(int32_t desc);

private:
    static Entry s_entries[kEntryCount];
};

} // namespace kz::system
