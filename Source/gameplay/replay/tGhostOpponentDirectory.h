#pragma once

#include <cstdint>
#include <string>

// A ghost opponent as the in-game menus label it.
struct GhostOpponentEntry {
    static constexpr int kMaxName = 32;
    enum Type : uint8_t { TypeOwn = 0, TypeRival = 1, TypeOther = 2 };

    char name[kMaxName + 1] = {};
    uint64_t playerId = 0;
    uint8_t type = TypeOther;
    // The icon the title-managed player list gives the player, 0 for players not in it.
    uint8_t profileIcon = 0;
};

// Whom the track asks about the players behind its ghosts, and whom it tells their names. Each
// answer here is the one its neighbour gives while that neighbour is not part of the game yet.
class GhostOpponentDirectory {
public:
    struct Identity {
        std::string name;
        uint64_t id = 0;
    };

    virtual ~GhostOpponentDirectory() = default;

    // The platform client's account id of the local user; 0 without a platform client.
    virtual uint64_t localUserId() const { return 0; }
    // The game's statistics handler's ghost opponent of the index (tGhostOpponentDirectory.cpp);
    // none without a handler.
    virtual Identity statsOpponent(int32_t index) const;
    // The statistics handler's ghost friend; 0 for none.
    virtual uint64_t chosenOpponentId() const;
    // The sharing services' ghost opponent of the index on a shared track; none here.
    virtual Identity sharedOpponent(int32_t index) const
    {
        (void)index;
        return {};
    }
    // The title-managed storage's developer type of the player; 0 for players not listed.
    virtual uint8_t profileIcon(uint64_t id) const;
    // The ghosts' names for the menus (none: the list is cleared); the game's directory shows
    // them, this one tells no one.
    virtual void showGhostNames(const GhostOpponentEntry* entries, int32_t count)
    {
        (void)entries;
        (void)count;
    }
};

// The game's directory, which the game's track is given when it is made.
class GameGhostOpponentDirectory : public GhostOpponentDirectory {
public:
    static GameGhostOpponentDirectory& instance();
    // The running platform wrapper's account id; 0 without one or for an id that is not a
    // decimal number.
    uint64_t localUserId() const override;
    // The sharing manager's prepared ghost of the index; none without it.
    Identity sharedOpponent(int32_t index) const override;
    // In the menus' race display, by FlashCallBacks::setInGameGhostPlayerNames.
    void showGhostNames(const GhostOpponentEntry* entries, int32_t count) override;
};
