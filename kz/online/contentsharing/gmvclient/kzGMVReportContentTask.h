#pragma once

#include "kz/online/contentsharing/gmvclient/kzGMVPallastreStepTask.h"

namespace kz::online {

// Reports a track as offensive, or (negative flags) removes or restores one.
class GMVReportContentTask : public GMVPallastreStepTask {
public:
    static constexpr int32_t kFlagRemove = -1;
    static constexpr int32_t kFlagRestore = -2;

    GMVReportContentTask(uint64_t contentId, int32_t flag);

    // The flag of a report reason: reasons 0-6 are flags 1-7, any other reason is 0 (refused).
    static int32_t flagForReason(int32_t reason) { return reason >= 0 && reason <= 6 ? reason + 1 : 0; }

protected:
    void runStep(int32_t step) override;
    int32_t errorCodeFor(int32_t state) const override { return state == 1 ? 14 : 1; }

private:
    uint64_t m_contentId;
    int32_t m_flag;
};

} // namespace kz::online
