#pragma once

#include "kz/base/kzRingQueue.h"
#include "kz/base/kzSingleton.h"
#include "kz/base/kzString.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

namespace Vexmar {
class AnyObjectHolder;
class Credentials;
class Data;
class ProtocolCallContext;
class TitleStorageClient;
} // namespace Vexmar

namespace kz::thread {
class Mutex;
}

namespace kz::online {

class BufferHTTPWriter;

// The back end's title storage for the game: downloads of the publisher's files by content type,
// a browse then the download of the first content found. Only registered types can be fetched.
// Operations wait in a ring of 20 and run one at a time.
class GMVTitleStorageService : public Singleton<GMVTitleStorageService> {
public:
    static constexpr uint32_t kRingSize = 20;

    enum Status : uint32_t {
        StatusSuccess = 0,
        StatusNotLoggedIn = 1,
        StatusNotRegistered = 2,
        StatusNotFound = 3,
        StatusFailed = 5,
    };
    enum OperationType : uint32_t {
        Browse = 1,
        Download = 2,
    };

    using Callback = void (*)(uint32_t status, uint32_t argument);

    GMVTitleStorageService();
    ~GMVTitleStorageService() override;

    void onLoginComplete(Vexmar::Credentials* session);
    // Browse results of the type decode as the prototype's class from now on; the registry owns
    // the prototype. False, logged, when the registry refuses it.
    bool registerContentType(const char* name, Vexmar::Data* prototype);
    // False with status 1 before log-in, status 2 for a type never registered, status 5 (logged)
    // when the ring lacks two slots.
    bool downloadTitleContent(const char* name, Callback callback, uint32_t argument);

    void updateOperations();
    bool hasPendingOperations();
    void handleError();
    // As the user storage's: nothing is copied when the content is larger than the capacity.
    bool downloadCompleted(void* destination, uint32_t capacity, uint32_t* size);

    bool isReady() const { return m_ready; }
    uint32_t getStatus() const { return m_status; }
    uint32_t getErrorCode() const { return m_errorCode.load(); }
    Vexmar::ProtocolCallContext* getCallContext() const { return m_context.get(); }

private:
    struct Operation {
        uint32_t type = 0;
        Callback callback = nullptr;
        uint32_t argument = 0;
        String name;
    };

    bool isRegistered(const char* name) const;
    void runOperation(Operation& operation);
    bool browseContentInternal(Operation& operation);
    bool downloadContentInternal();
    void finishOperation();

    bool m_ready = false;
    uint32_t m_status = StatusNotLoggedIn;
    std::atomic<uint32_t> m_errorCode{0};
    std::atomic<uint32_t> m_phase{0};
    RingQueue<Operation> m_operations{kRingSize + 1};
    std::unique_ptr<thread::Mutex> m_lock;
    std::unique_ptr<Vexmar::ProtocolCallContext> m_context;
    std::unique_ptr<Vexmar::TitleStorageClient> m_client;
    std::unique_ptr<std::list<Vexmar::AnyObjectHolder>> m_browseResults;
    std::unique_ptr<BufferHTTPWriter> m_downloadBuffer;
    std::vector<String> m_registeredNames;
};

} // namespace kz::online
