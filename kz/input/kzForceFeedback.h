#pragma once

#include <cstdint>

namespace kz::ff {

// Force-feedback entry point of the input providers. The game drives pad vibration directly
// through the pad layer, so the providers accept this call and do nothing with it.
class ForceFeedback {
public:
    virtual ~ForceFeedback() = default;

    virtual void setEffect(uint32_t user, uint32_t effect, float lowFrequency, float highFrequency) = 0;
};

} // namespace kz::ff
