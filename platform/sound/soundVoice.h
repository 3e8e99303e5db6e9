#pragma once

#include <cstdint>

namespace platform::sound {

class Buffer;
class ReverbSlot;

// One mixing voice of the sound library: a buffer (or a queue of buffers) played with gain,
// pitch and a place. Positions are in the engine's left-handed coordinates.
class Voice {
public:
    enum class State { Idle, Playing, Paused, Stopped };

    explicit Voice(uint32_t id) : m_id(id) {}
    ~Voice();
    Voice(const Voice&) = delete;
    Voice& operator=(const Voice&) = delete;

    // Back to a fresh voice: stopped, no buffers, neutral settings.
    void reset();
    void setBuffer(const Buffer& buffer, bool loop);
    // A looping voice told not to loop plays to the end of its buffer and stops.
    void setLooping(bool loop);
    // Streaming: queued buffers play in order; unqueueProcessed returns the ids of those played.
    void queue(const Buffer& buffer);
    int32_t unqueueProcessed(uint32_t* ids, int32_t capacity);
    int32_t getQueuedCount() const;

    void play();
    void pause();
    void stop();
    State getState() const;
    // Frames into the current buffer.
    int32_t getSampleOffset() const;
    void setSampleOffset(int32_t frame);

    void setGain(float gain);
    void setPitch(float pitch);
    // Heard in 3D at the position, or (false) straight to the speakers at the listener.
    void setPositional(bool positional);
    void setPosition(const float position[3]);
    void setVelocity(const float velocity[3]);
    void setDistances(float minimum, float maximum);
    // Sends to the reverb slot while it is active, else to none.
    void setReverbSend(const ReverbSlot* slot);

private:
    uint32_t m_id;
};

} // namespace platform::sound
