#include "Source/content/tUserTrackLoadScreenshotJob.h"

#include "Source/content/tScreenshotReceiverSet.h"
#include "Source/sharing/tSharingManager.h"
#include "kz/base/kzRef.h"
#include "kz/graphics/kzTexture.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/thread/kzWorkManager.h"

UserTrackLoadScreenshotJob::UserTrackLoadScreenshotJob(kz::thread::WorkManager* workManager)
    : OneAtATimeJob("UserTrackLoadScreenshotJob::UserTrackLoadScreenshotJob"), m_workManager(workManager)
{
}

bool UserTrackLoadScreenshotJob::start(uint64_t onlineId, const unsigned char* blob, uint32_t size, int32_t index)
{
    if (isBusy())
        return false;
    m_onlineId = onlineId;
    m_index = index;
    // The job's own copy: the cache's entry may be refilled or freed while the worker converts.
    m_hasBlob = blob != nullptr;
    m_blob.assign(blob, blob != nullptr ? blob + size : blob);
    kz::thread::WorkManager* workManager =
        m_workManager != nullptr ? m_workManager : kz::getService<kz::thread::WorkManager>();
    return handOver(workManager);
}

int32_t UserTrackLoadScreenshotJob::run()
{
    ScreenshotConverted converted;
    converted.index = m_index;
    converted.onlineId = m_onlineId;
    // The caches that keep the texture take references of their own.
    const kz::Ref<kz::graphics::Texture> texture = kz::Ref<kz::graphics::Texture>::adopt(
        createTexture(m_hasBlob ? m_blob.data() : nullptr, static_cast<uint32_t>(m_blob.size())));
    converted.texture = texture.get();
    ScreenshotReceiverSet::offer(converted);
    return 0;
}

// The sharing manager's conversion of a screenshot blob; null without a blob or for one it refuses.
kz::graphics::Texture* UserTrackLoadScreenshotJob::createTexture(const unsigned char* blob, uint32_t size)
{
    return SharingManager::createScreenshotTexture(blob, size);
}
