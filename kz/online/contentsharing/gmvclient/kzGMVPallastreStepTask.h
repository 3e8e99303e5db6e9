#pragma once

#include "kz/online/contentsharing/gmvclient/kzGMVPallastreTask.h"
#include "kz/online/contentsharing/gmvclient/kzPallastreRecords.h"

#include <cstdint>

namespace kz::online {

class GMVUserGeneratedContentService;
class GMVUserStorageService;

// The state machine every content task follows: a result other than 0 fails the task with its
// code for the current state; with nothing in flight the state goes up by one and the step of the
// old state runs, issuing calls (whose completions run the machine again) or going on at once.
class GMVPallastreStepTask : public GMVPallastreTask {
public:
    using GMVPallastreTask::GMVPallastreTask;

    void RunStateMachine(int32_t taskResult, int32_t parameter) override;
    void onUGCResult(int32_t error, int32_t callParam) override;
    void onUserStorageResult(int32_t error, int32_t callParam) override;
    void onGamertagFetchCompleted(uint64_t uid, const char* name, int32_t callParam) override;

protected:
    virtual void runStep(int32_t step) = 0;
    // The task's error code for a failure in the state.
    virtual int32_t errorCodeFor(int32_t state) const = 0;
    // A successful call's results, read in the state the call was made from; answers 0, or the
    // extended error with which the task fails instead.
    virtual int32_t onUGCSuccess(int32_t /*callParam*/) { return 0; }
    virtual int32_t onUserStorageSuccess(int32_t /*callParam*/) { return 0; }
    // Where a creator's name looked up for the item of that index goes.
    virtual Pallastre::PalUGCDownloadedMetaData* itemForName(int32_t /*index*/) { return nullptr; }

    bool callsInFlight() const { return m_activeUGCCalls > 0 || m_activeUserStorageCalls > 0 || m_pendingLookups > 0; }
    void goOn() { RunStateMachine(0, 0); }
    // Registers a call; its id is the call parameter the service hands back.
    int32_t beginUGCCall(int32_t callParam);
    int32_t beginUserStorageCall(int32_t callParam);
    // The content service, or null (logged) when it is gone: the task then fails with status 5.
    GMVUserGeneratedContentService* ugcService();
    // User storage likewise.
    GMVUserStorageService* storageService();
    // A user-storage request refused at once: nothing is in flight, the task fails with status 5.
    void userStorageRefused();
    // A track's metadata, then its metadata blob, from the content service; and their results read
    // into the record.
    void requestMetadata(uint64_t contentId);
    void requestMetadataBlob(uint64_t contentId);
    static void readMetadataResult(Pallastre::PalUGCDownloadedMetaData& record);
    static void readMetadataBlobResult(Pallastre::PalUGCDownloadedMetaData& record);
    // The creator's name from the player-name cache, or a look-up of it for the item of that index.
    void lookUpCreatorName(Pallastre::PalUGCDownloadedMetaData& item, int32_t index, bool logIndex);

    int32_t m_pendingLookups = 0;
};

} // namespace kz::online
