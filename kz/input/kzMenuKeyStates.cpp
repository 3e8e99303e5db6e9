/*
 * Remembers one byte per user and key so that repeated key events can be told from real changes.
 */
#include "kz/input/kzMenuKeyStates.h"

#include <cstring>

namespace kz {

void MenuKeyStates::clear() { std::memset(m_states, 0, sizeof(m_states)); }

bool MenuKeyStates::update(uint32_t user, uint32_t key, bool down)
{
    if (user >= kUserCount || key >= kKeyCount)
        return false;
    // User 2, key 65 is byte 2 * 256 + 65 = 577.
    uint8_t& state = m_states[user * kKeyCount + key];
    uint8_t value = down ? 1 : 0;
    if (state == value)
        return false;
    state = value;
    return true;
}

bool MenuKeyStates::isDown(uint32_t user, uint32_t key) const
{
    return user < kUserCount && key < kKeyCount && m_states[user * kKeyCount + key] != 0;
}

void MenuKeyStates::save(Block& buffer) const { std::memcpy(buffer, m_states, kSize); }

// Later updates are compared with the restored bytes.
void MenuKeyStates::restore(const Block& buffer) { std::memcpy(m_states, buffer, kSize); }

} // namespace kz
