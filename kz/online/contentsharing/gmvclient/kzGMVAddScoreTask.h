#pragma once

#include "kz/online/contentsharing/gmvclient/kzGMVPallastreStepTask.h"

#include <vector>

namespace kz::online {

// Submits a score to a track's leaderboard, then stores the score blob (with the run's replay) in
// user storage under the track and the player. The blob is copied when the task is made.
class GMVAddScoreTask : public GMVPallastreStepTask {
public:
    // The sharing manager's transfer buffer: a larger score blob is refused, never cut.
    static constexpr uint32_t kMaxScoreBlob = 80000;
    // The extended error of a refused score blob.
    static constexpr int32_t kBlobTooLarge = 2;

    // Blob 0 of the set is the score blob.
    GMVAddScoreTask(uint64_t contentId, uint64_t score, uint64_t descriptor, const Pallastre::UGCBlobSet* scoreBlobs);

protected:
    void runStep(int32_t step) override;
    int32_t errorCodeFor(int32_t state) const override { return state == 1 || state == 2 ? 18 : 1; }

private:
    void uploadReplay();

    uint64_t m_contentId;
    uint64_t m_score;
    uint64_t m_descriptor;
    std::vector<uint8_t> m_replay;
    int32_t m_replayLength = 0;
    bool m_tooLarge = false;
};

} // namespace kz::online
