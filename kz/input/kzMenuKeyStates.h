#pragma once

#include <cstdint>

namespace kz {

// Which keys a menu movie was last told are down: one byte per key (0 up, 1 down) for 4 users ×
// 256 key codes, byte u × 256 + k. A key event reaches the movie's player only when it changes
// the byte, and the block is carried over when the menu movie is reloaded, so a key held across
// the reload is not seen as newly pressed while its release still arrives once.
class MenuKeyStates {
public:
    static constexpr uint32_t kUserCount = 4;
    static constexpr uint32_t kKeyCount = 256;
    static constexpr uint32_t kSize = kUserCount * kKeyCount;

    using Block = uint8_t[kSize];

    MenuKeyStates() { clear(); }

    void clear();

    // Stores the state and answers whether it changed, i.e. whether the event is to be passed
    // on. False for a user or key outside the block.
    bool update(uint32_t user, uint32_t key, bool down);
    bool isDown(uint32_t user, uint32_t key) const;

    void save(Block& buffer) const;
    void restore(const Block& buffer);

private:
    Block m_states;
};

} // namespace kz
