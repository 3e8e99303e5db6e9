#pragma once

#include "kz/base/kzSingleton.h"

#include "Galdermoot/Services/ZorvanPC/UGC/Common/UserGeneratedContentProtocolDDL.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

namespace Vexmar {
class Buffer;
class Credentials;
class ProtocolCallContext;
class UserGeneratedContentClient;
} // namespace Vexmar

namespace kz::thread {
class Mutex;
}

namespace kz::online {

// The game's one connection to the back end's user-generated-content service. Requested
// operations wait in a queue of 300 and run strictly one at a time, each as one remote call; when
// the call has ended the requester's completion function gets the result kind and its call
// parameter, and reads the call's results from the holders here at once.
class GMVUserGeneratedContentService : public Singleton<GMVUserGeneratedContentService> {
public:
    static constexpr uint32_t kQueueSize = 300;
    static constexpr uint16_t kProtocolId = 101;

    enum Kind : int32_t {
        KindSearchTracks = 0,
        KindDownloadMetadata = 1,
        KindDownloadMetadataBlob = 2,
        KindIncrementDownloadCount = 3,
        KindUploadMetadata = 4,
        KindPublish = 5,
        KindReport = 6,
        KindRate = 7,
        KindWriteLeaderboardStats = 8,
        KindReadStatboardByPlayers = 9,
        KindReadLeaderboardByRanks = 10,
        KindDownloadMetadataAndBlob = 11,
        KindQueryMetadataAndBlob = 12,
        KindNone = 13,
    };
    enum Result : int32_t {
        ResultSuccess = 0,
        ResultFailure = 5,
    };
    enum State : int32_t {
        StateIdle = 0,
        StateInFlight = 1,
        StateFinished = 2,
    };

    using Completion = void (*)(int32_t resultKind, int32_t callParam);
    using Properties = std::list<Vexmar::UGCContentProperty>;

    GMVUserGeneratedContentService();
    ~GMVUserGeneratedContentService() override;

    // At every log-in: makes the client, its context and the holders once, and binds the client to
    // the credentials (null: unbound).
    void login(Vexmar::Credentials* credentials);

    // Queueing, from any thread. The 301st waiting operation is refused: logged, and its completion
    // gets result kind 5 at the next update.
    void searchTracks(uint32_t queryId, uint32_t start, uint32_t size, const uint32_t* ids,
                      const Vexmar::Variant* values, uint32_t count, Completion completion, int32_t callParam);
    void downloadTrackMetadata(uint64_t contentId, Completion completion, int32_t callParam);
    void downloadTrackMetadataBlob(uint64_t contentId, Completion completion, int32_t callParam);
    void incrementDownloadCount(uint64_t contentId, Completion completion, int32_t callParam);
    void publishTrack(uint64_t contentId, Completion completion, int32_t callParam);
    void reportOffensiveTrack(uint64_t contentId, int32_t flag, Completion completion, int32_t callParam);
    void rateUserTrack(uint64_t contentId, int32_t rating, Completion completion, int32_t callParam);
    void writeLeaderboardStats(uint64_t contentId, uint64_t score, uint64_t descriptor, Completion completion,
                               int32_t callParam);
    // Reads the players list when the call starts.
    void readStatboardByPlayers(uint64_t contentId, Completion completion, int32_t callParam);
    void readLeaderboardByRanks(uint64_t contentId, int32_t firstRank, int32_t count, Completion completion,
                                int32_t callParam);
    void uploadTrackMetadata(uint64_t contentId, const uint32_t* ids, const Vexmar::Variant* values, uint32_t count,
                             const void* blob, uint32_t blobSize, Completion completion, int32_t callParam);
    void downloadTracksMetadataAndBlob(const uint64_t* contentIds, uint32_t count, Completion completion,
                                       int32_t callParam);
    void queryTracksMetadataAndBlob(uint32_t queryId, uint32_t start, uint32_t size, const uint32_t* ids,
                                    const Vexmar::Variant* values, uint32_t count, Completion completion,
                                    int32_t callParam);

    // One step of the current operation: start it, see its call end, or deliver it.
    void updateOperations();

    bool isBound() const { return m_bound != 0; }
    int32_t getResultKind() const { return m_resultKind; }
    int32_t getReturnCode() const { return m_returnCode.load(); }
    int32_t getState() const { return m_state.load(); }
    int32_t getQueuedCount();

    // The result holders, read by the requester in its completion.
    const std::list<Vexmar::UGCContent>& getSearchResults() const { return m_searchResults; }
    const Vexmar::UGCContent& getMetadataResult() const { return *m_metadataResult; }
    const std::list<Vexmar::UGCContentWithMetadataBlob>& getMetadataAndBlobResults() const { return m_blobResults; }
    uint64_t getContentId() const { return m_contentId; }
    const Vexmar::Buffer& getMetadataBlob() const { return *m_metadataBlob; }
    const std::list<Vexmar::UGCLeaderboardResult>& getRankResults() const { return m_rankResults; }
    const std::list<Vexmar::UGCStatboardResult>& getStatboardResults() const { return m_statboardResults; }
    // Filled by the requester before readStatboardByPlayers.
    std::list<Vexmar::qUnsignedInt32>& getPlayers() { return m_players; }

private:
    struct Operation {
        int32_t kind = KindNone;
        Completion completion = nullptr;
        int32_t callParam = 0;
        uint64_t contentId = 0;
        std::list<Vexmar::qUnsignedInt64> contentIds;
        std::unique_ptr<Vexmar::UGCQuery> query;
        int32_t flag = 0;
        int32_t rating = 0;
        Properties properties;
        std::unique_ptr<Vexmar::Buffer> blob;
        uint64_t score = 0;
        uint64_t descriptor = 0;
        int32_t firstRank = 0;
        int32_t rankCount = 0;
    };
    struct Refused {
        Completion completion;
        int32_t callParam;
    };

    static Operation make(int32_t kind, uint64_t contentId, Completion completion, int32_t callParam);
    static std::unique_ptr<Vexmar::UGCQuery> makeQuery(uint32_t queryId, uint32_t start, uint32_t size,
                                                       const uint32_t* ids, const Vexmar::Variant* values,
                                                       uint32_t count);
    void queue(Operation operation);
    void deliverRefused();
    void startOperation();
    void watchCall();
    void finishOperation();
    bool runOperation(Operation& operation);

    int32_t m_bound = 0;
    int32_t m_resultKind = 1;
    std::atomic<int32_t> m_returnCode{0};
    std::atomic<int32_t> m_state{StateIdle};
    Operation m_queue[kQueueSize];
    uint32_t m_read = 0;
    uint32_t m_write = 0;
    uint32_t m_count = 0;
    std::vector<Refused> m_refused;
    std::unique_ptr<thread::Mutex> m_lock;
    std::unique_ptr<Vexmar::ProtocolCallContext> m_context;
    std::unique_ptr<Vexmar::UserGeneratedContentClient> m_client;
    std::list<Vexmar::UGCContent> m_searchResults;
    std::unique_ptr<Vexmar::UGCContent> m_metadataResult;
    std::list<Vexmar::UGCContentWithMetadataBlob> m_blobResults;
    uint64_t m_contentId = 0;
    std::unique_ptr<Vexmar::Buffer> m_metadataBlob;
    std::list<Vexmar::qUnsignedInt32> m_players;
    std::list<Vexmar::UGCLeaderboardResult> m_rankResults;
    std::list<Vexmar::UGCStatboardResult> m_statboardResults;
};

} // namespace kz::online
