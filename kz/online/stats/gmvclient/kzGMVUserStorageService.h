#pragma once

#include "kz/base/kzRingQueue.h"
#include "kz/base/kzSingleton.h"

#include "Galdermoot/Services/UserStorage/src/Common/UserStorageProtocolDDL.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>

namespace Vexmar {
class Credentials;
class ProtocolCallContext;
class UserStorageClient;
} // namespace Vexmar

namespace kz::thread {
class Mutex;
}

namespace kz::online {

class BufferHTTPReader;
class BufferHTTPWriter;

// The back end's user storage for the engine and the game: each upload or download becomes a
// content search followed by the transfer. Operations wait in a ring of 50 and run one at a time,
// pumped by whoever waits for them; uploads and downloads failing in their transfer are retried up
// to their limit.
class GMVUserStorageService : public Singleton<GMVUserStorageService> {
public:
    static constexpr uint32_t kRingSize = 50;
    static constexpr uint32_t kUploadFailed = 0x8016000Bu;
    static constexpr uint32_t kDownloadFailed = 0x8016000Cu;

    enum Status : uint32_t {
        StatusSuccess = 0,
        StatusNotLoggedIn = 1,
        StatusNotFound = 3,
        StatusCancelled = 4,
        StatusFailed = 5,
    };
    enum OperationType : uint32_t {
        SearchForUpload = 1,
        Upload = 2,
        SearchForDownload = 3,
        Download = 4,
    };
    enum Phase : uint32_t {
        PhaseIdle = 0,
        PhaseRunning = 1,
        PhaseFinished = 2,
    };

    // Called once per operation, searches included, when it leaves the ring.
    using Callback = void (*)(uint32_t status, uint32_t argument);
    using Properties = std::list<Vexmar::ContentProperty>;

    GMVUserStorageService();
    ~GMVUserStorageService() override;

    void onLoginComplete(Vexmar::Credentials* session);

    // A search for the content of the type and properties, then the upload of the data, which
    // replaces the content found. False when not ready or, logged, when the ring lacks two slots.
    bool uploadContent(uint32_t typeId, uint32_t queryId, const Properties& properties, const void* data,
                       uint32_t size, uint32_t retryLimit, Callback callback, uint32_t argument);
    // A search, then the download of the first content found.
    bool downloadContent(uint32_t typeId, uint32_t queryId, const Properties& properties, uint32_t retryLimit,
                         Callback callback, uint32_t argument);

    // One step of the operation loop.
    void updateOperations();
    bool hasPendingOperations();
    void cancelCurrentRequest();
    float downloadProgress();
    // Copies the last download into the destination when it fits the capacity and stores its
    // length; a larger content copies nothing, sets status 5 and answers false.
    bool downloadCompleted(void* destination, uint32_t capacity, uint32_t* size);
    void handleError();

    bool isReady() const { return m_ready; }
    uint32_t getStatus() const { return m_status; }
    uint32_t getErrorCode() const { return m_errorCode.load(); }
    uint32_t getPhase() const { return m_phase.load(); }
    Vexmar::ProtocolCallContext* getCallContext() const { return m_context.get(); }
    Vexmar::UserStorageClient* getClient() const { return m_client.get(); }

private:
    struct Operation {
        uint32_t type = 0;
        Callback callback = nullptr;
        uint32_t argument = 0;
        std::shared_ptr<Vexmar::UserStorageQuery> search;
        std::shared_ptr<Vexmar::UserContent> content;
        const void* data = nullptr;
        uint32_t size = 0;
        uint32_t retryCount = 0;
        uint32_t retryLimit = 0;
    };

    bool queuePair(Operation search, Operation transfer);
    static std::shared_ptr<Vexmar::UserStorageQuery> makeSearch(uint32_t typeId, uint32_t queryId,
                                                                 const Properties& properties);
    void runOperation(Operation& operation);
    bool queryContentInternal(Operation& operation);
    bool uploadContentInternal(Operation& operation);
    bool downloadContentInternal(Operation& operation);
    void finishOperation();
    static void releaseOperation(Operation& operation);
    void finishAt(uint32_t status);

    bool m_ready = false;
    uint32_t m_status = StatusNotLoggedIn;
    std::atomic<uint32_t> m_errorCode{0};
    std::atomic<uint32_t> m_phase{PhaseIdle};
    RingQueue<Operation> m_operations{kRingSize + 1};
    std::unique_ptr<thread::Mutex> m_lock;
    bool m_carry = false;
    std::unique_ptr<Vexmar::ProtocolCallContext> m_context;
    std::unique_ptr<Vexmar::UserStorageClient> m_client;
    std::list<Vexmar::UserContent> m_searchResults;
    // The search's total is written when the answer arrives, after the call that asked returned.
    Vexmar::qUnsignedInt32 m_searchTotal = 0;
    std::unique_ptr<BufferHTTPReader> m_uploadSource;
    std::unique_ptr<BufferHTTPWriter> m_downloadBuffer;
};

} // namespace kz::online
