#pragma once

#include "kz/online/stats/kzOnlineStorage.h"
#include "kz/online/stats/kzStatsWriter.h"

namespace kz::online {

// The back end's writer: uploads each blob, one after the other, as user content through the
// statistics component's storage, then writes every statistics entry in one WriteStats call on
// the writer's own call context of the player-statistics service.
class GMVStatsWriter : public StatsWriter {
public:
    // The name a blob's storage request carries.
    static constexpr const char* kBlobName = "Replay";

    GMVStatsWriter() = default;
    ~GMVStatsWriter() override;

    void fillProperties(const Operation& operation) override;
    bool isOperationRunning() override;
    bool isOperationFinished() override;
    void cancelRunningOperation() override;
    void startOperation(Operation& operation) override;
    void continueOperation(Operation& operation) override;
    void handleOperationCompletion() override;

    // The storage the blobs go through (the statistics component's), not owned.
    void setStorage(OnlineStorage* storage) { m_storage = storage; }

private:
    enum BlobOutcome : uint32_t {
        BlobIdle = 0,
        BlobPending = 1,
        BlobStored = 2,
        BlobNotStored = 3,
    };

    // Hears the outcome of the running blob's storage request.
    class BlobListener : public OnlineStorage::Listener {
    public:
        explicit BlobListener(uint32_t& outcome) : m_outcome(outcome) {}
        void uploadCompleted() override { m_outcome = BlobStored; }
        void uploadFailed(uint32_t) override { m_outcome = BlobNotStored; }
        void downloadSucceeded(uint32_t) override {}
        void downloadFailed(uint32_t) override {}

    private:
        uint32_t& m_outcome;
    };

    void uploadBlob(Operation& operation);
    void initStatsWrite(Operation& operation);
    void operationCompleted();
    void errorHandler();

    OnlineStorage* m_storage = nullptr;
    uint32_t m_blobOutcome = BlobIdle;
    uint32_t m_blobRequest = 0;
    BlobListener m_blobListener{m_blobOutcome};
};

} // namespace kz::online
