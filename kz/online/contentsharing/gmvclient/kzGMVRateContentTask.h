#pragma once

#include "kz/online/contentsharing/gmvclient/kzGMVPallastreStepTask.h"

namespace kz::online {

// Rates a track: the caller's stars times 20.
class GMVRateContentTask : public GMVPallastreStepTask {
public:
    GMVRateContentTask(uint64_t contentId, int32_t rating);

protected:
    void runStep(int32_t step) override;
    int32_t errorCodeFor(int32_t state) const override { return state == 1 ? 15 : 1; }

private:
    uint64_t m_contentId;
    int32_t m_rating;
};

} // namespace kz::online
