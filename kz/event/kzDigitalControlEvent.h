#pragma once

#include "kz/event/kzControlEvent.h"

namespace kz::event {

// A key or button going down (value 1) or up (value 0).
class DigitalControlEvent : public ControlEvent {
public:
    static constexpr uint8_t kPadCharacter = 63;
    static constexpr uint32_t kKeyCharacterMask = 255;

    // Keys pass their virtual-key code, the mask 255 and the key data; pad buttons pass
    // kPadCharacter and zeros.
    DigitalControlEvent(const DeviceInfo* device, uint32_t controlId, uint8_t value,
                        uint8_t character = kPadCharacter, uint32_t characterMask = 0,
                        uint32_t keyData = 0)
        : ControlEvent(TypeDigitalControl, device, controlId), m_value(value), m_reserved(0),
          m_character(character), m_characterMask(characterMask), m_keyData(keyData)
    {
    }

    uint8_t getValue() const { return m_value; }

    uint8_t m_value;
    uint32_t m_reserved;
    uint8_t m_character;
    uint32_t m_characterMask;
    // Repeat count, scan code and flags of the key message (its high 16 bits).
    uint32_t m_keyData;
};

} // namespace kz::event
