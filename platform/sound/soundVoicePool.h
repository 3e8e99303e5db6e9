#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace platform::sound {

class Voice;

// The voices of the open output, made once up to a limit (or as many as the library gives).
// A voice is taken for one playing sound and given back when it ends.
class VoicePool {
public:
    VoicePool() = default;
    ~VoicePool();
    VoicePool(const VoicePool&) = delete;
    VoicePool& operator=(const VoicePool&) = delete;

    // Makes up to `count` voices; returns how many there are.
    int32_t create(int32_t count);
    void destroy();
    // A free voice, reset; null when every voice is taken.
    Voice* acquire();
    void release(Voice* voice);
    int32_t getFreeCount() const { return static_cast<int32_t>(m_free.size()); }
    int32_t getSize() const { return static_cast<int32_t>(m_voices.size()); }

private:
    std::vector<std::unique_ptr<Voice>> m_voices;
    std::vector<Voice*> m_free;
};

} // namespace platform::sound
