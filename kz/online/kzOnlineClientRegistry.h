#pragma once

#include "kz/online/kzOnlineClient.h"
#include "kz/system/kzComponentStorage.h"

#include <cstdint>

namespace kz::online {

// Online component sections are filed by their name in lower case, and a section that asks for
// a library (Linking 2) creates nothing: every creator is linked in.
struct OnlineComponentRules {
    static constexpr bool kLowerCaseNames = true;
    static constexpr bool kSkipDynamicLinking = true;
};

using OnlineComponentStorage = ComponentStorage<OnlineClient, OnlineClient::DescCount, OnlineComponentRules>;

// Which component kinds the online subsystem's storage may create. Start-up fills it with
// explicit calls (registerOnlineComponents); a creator returns the kind's one component, made on
// its first call.
class OnlineClientRegistry {
public:
    static constexpr int32_t kLinkingStatic = 1;

    using Creator = OnlineClient* (*)();

    struct Entry {
        uint8_t m_registered = 0;
        int32_t m_linking = 0;
        Creator m_creator = nullptr;
    };

    // Registers or replaces the creator of a kind. False, with a log line, for a null creator or
    // a kind outside the table.
    static bool registerCreator(int32_t kind, Creator creator);
    static bool unregisterCreator(int32_t kind);
    // Null outside the table.
    static const Entry* getEntry(int32_t kind);
    // The storage's creator: the registered creator's component; null when none is registered.
    static OnlineClient* create(int32_t kind);

private:
    static Entry s_entries[OnlineClient::DescCount];
};

// Registers the creators of the component kinds built so far.
bool registerOnlineComponents();

} // namespace kz::online
