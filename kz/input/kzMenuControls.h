#pragma once

#include "kz/base/kzString.h"

#include <cstdint>
#include <functional>

namespace kz {
class DBNode;
}

namespace kz::controls {

class GameControlMapper;

// The menus' questions about game controls by name: "getControlState", "getControlID" and
// "getControlInfo". A name is looked up by its engine string hash in the game's table of control
// names, whose entry j stands for game control j of the mapper; names are compared only by hash.
// Only the table's first namedCount entries carry names: the rest stand for controls without one
// and never match, not even the empty name (whose hash is 0, as an unnamed entry may be).
class MenuControls {
public:
    static constexpr int kControlNameCount = 53;

    // The user index of the current player, as the profile manager reports it.
    using CurrentUser = std::function<uint32_t()>;

    // The table is the game's (kControlNameCount hashes, the first namedCount of them names,
    // clamped to 0..kControlNameCount) and must outlive this object. Without a mapper the global
    // one is asked at each call; without a user source the current player is 0.
    MenuControls(const uint32_t* nameHashes, int namedCount, GameControlMapper* mapper = nullptr,
                 CurrentUser currentUser = nullptr);

    // The index of the name in the table, or -1.
    int findControl(const char* name) const;

    // The decimal value of the control for the current player; empty for an unknown name, a
    // current player above 3 or no mapper.
    StaticString<32>& getControlState(StaticString<32>& out, const char* name) const;
    // 255 - j for control j ("255" ... "203"); "0" for an unknown name.
    StaticString<32>& getControlID(StaticString<32>& out, const char* name) const;
    // The control's bindings (caller owns the tree); null for an unknown name or no mapper.
    DBNode* getControlInfo(const String& name) const;

private:
    GameControlMapper* mapper() const;

    const uint32_t* m_nameHashes;
    int m_namedCount;
    GameControlMapper* m_mapper;
    CurrentUser m_currentUser;
};

} // namespace kz::controls
