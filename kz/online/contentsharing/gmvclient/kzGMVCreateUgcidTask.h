#pragma once

#include "kz/online/contentsharing/gmvclient/kzGMVPallastreStepTask.h"

namespace kz::online {

// Hands out a content id for an upload. The back end assigns ids when the metadata is uploaded, so
// this answers 0, which the upload then sends as "a new track".
class GMVCreateUgcidTask : public GMVPallastreStepTask {
public:
    GMVCreateUgcidTask() : GMVPallastreStepTask(5, 2, 3) {}

protected:
    void runStep(int32_t step) override;
    int32_t errorCodeFor(int32_t state) const override { return state == 1 ? 17 : 1; }

private:
    uint64_t m_contentId = 0;
};

} // namespace kz::online
