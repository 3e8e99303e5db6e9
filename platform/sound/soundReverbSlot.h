#pragma once

#include "platform/sound/soundReverb.h"

#include <cstdint>

namespace platform::sound {

// The one reverb of the open output: an effect slot every positional voice sends to, set from a
// reverb record (levels in millibels become gains, percentages become 0..1). While the record's
// room level is silent there is no slot at all: even an empty one costs the mixer time.
class ReverbSlot {
public:
    ReverbSlot() = default;
    ~ReverbSlot();
    ReverbSlot(const ReverbSlot&) = delete;
    ReverbSlot& operator=(const ReverbSlot&) = delete;

    // False when the output has no effect support (voices then play dry).
    bool create();
    void destroy();
    // Makes the slot when the record is audible. Going silent, the slot stays until
    // releaseIfSilent, so that the voices can stop sending to it first.
    void apply(const ReverbProperties& properties);
    void releaseIfSilent();
    // Voices send to the slot only while this is true.
    bool isActive() const { return m_slot != 0 && m_active; }
    uint32_t getId() const { return m_slot; }

    // Millibels to a linear gain.
    static float gainOf(float millibels);

private:
    bool makeSlot();

    bool m_supported = false;
    uint32_t m_effect = 0;
    uint32_t m_slot = 0;
    bool m_active = false;
};

} // namespace platform::sound
