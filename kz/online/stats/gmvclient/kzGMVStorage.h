#pragma once

#include "kz/online/stats/kzOnlineStorage.h"

namespace kz::online {

// The back end's storage requests: user-storage writes and reads of a player's content slot, and
// title-storage reads by registered content type. Creates the title-storage and user-storage
// service singletons and destroys them with itself.
class GMVStorage : public OnlineStorage {
public:
    // The user-storage content type and query of a content slot, and its two properties.
    static constexpr uint32_t kContentType = 0x80000001u;
    static constexpr uint32_t kQueryId = 1;
    static constexpr uint32_t kPropertyOwner = 2;
    static constexpr uint32_t kPropertySlot = 100;
    static constexpr uint32_t kUploadRetries = 1;
    static constexpr uint32_t kDownloadRetries = 0;

    GMVStorage();
    // Cancelling the current read forgets its destination at once: the caller may free it as soon
    // as the call returns. Its listener, unless dropped, hears the failure 4 when the transfer
    // ends.
    ~GMVStorage() override;

    void cancelRequest(uint32_t id) override;
    float progress(uint32_t id) override;
    uint32_t lastReadSize() override { return m_lastReadSize; }
    bool isRequestRunning() override;
    void handleOperationCompletion() override;
    void startRead(Request& request) override;
    void startWrite(Request& request) override;

private:
    uint32_t m_lastReadId = 0;
    // The current request was cancelled: its destination is forgotten (the caller may have freed
    // it) and its answer, whenever it comes, is copied nowhere.
    bool m_currentCancelled = false;
    uint32_t m_lastReadSize = 0;
};

} // namespace kz::online
