#pragma once

#include "Source/content/tOneAtATimeJob.h"

#include <cstdint>
#include <vector>

namespace kz::graphics {
class Texture;
}
namespace kz::thread {
class WorkManager;
}

// Turns one downloaded screenshot into a texture on a worker of the work manager and offers the
// outcome to every screenshot cache in the process-wide set. Owned by a screenshot cache, which
// starts it for one of its entries at a time.
class UserTrackLoadScreenshotJob : public OneAtATimeJob {
public:
    // A null work manager stands for the game's own, looked up when the job starts.
    explicit UserTrackLoadScreenshotJob(kz::thread::WorkManager* workManager = nullptr);

    // Copies the received blob (the bytes of the cache entry, header included; none for an entry
    // without data) and hands the job over. Ignored (false) while busy: the cache keeps the index
    // for later.
    bool start(uint64_t onlineId, const unsigned char* blob, uint32_t size, int32_t index);

    int32_t run() override;
    void onDone() override { clearBusy(); }

protected:
    // A new texture of the blob holding its creator's reference, or null for none.
    virtual kz::graphics::Texture* createTexture(const unsigned char* blob, uint32_t size);

private:
    kz::thread::WorkManager* m_workManager;
    uint64_t m_onlineId = 0;
    int32_t m_index = -1;
    // Kept between starts: its storage grows to the largest screenshot seen.
    std::vector<unsigned char> m_blob;
    bool m_hasBlob = false;
};
