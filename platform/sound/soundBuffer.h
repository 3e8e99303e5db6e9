#pragma once

#include <cstdint>

namespace platform::sound {

// One block of 16-bit PCM held by the sound library, played by voices.
class Buffer {
public:
    Buffer();
    ~Buffer();
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    // Interleaved samples, 1 or 2 channels; false when the library refuses them.
    bool upload(int32_t channels, int32_t rate, const int16_t* samples, int32_t frames);
    // Frames of the loop inside the data; [start, end) with end 0 for the whole buffer.
    void setLoopPoints(int32_t start, int32_t end);
    uint32_t getId() const { return m_id; }
    bool isValid() const { return m_id != 0; }

private:
    uint32_t m_id = 0;
};

} // namespace platform::sound
