#pragma once

#include "kz/online/contentsharing/gmvclient/kzGMVPallastreStepTask.h"

namespace kz::online {

// The local player's own score on a track (0 when the player has none).
class GMVGetScoreTask : public GMVPallastreStepTask {
public:
    explicit GMVGetScoreTask(uint64_t contentId) : GMVPallastreStepTask(2, 2, 3), m_contentId(contentId) {}

protected:
    void runStep(int32_t step) override;
    int32_t errorCodeFor(int32_t state) const override { return state == 1 ? 19 : 1; }
    int32_t onUGCSuccess(int32_t callParam) override;

private:
    uint64_t m_contentId;
    uint64_t m_score = 0;
};

} // namespace kz::online
