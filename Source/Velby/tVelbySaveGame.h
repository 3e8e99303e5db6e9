#pragma once

#include "kz/base/kzString.h"
#include "kz/system/kzPlatformSaveSlots.h"
#include "kz/thread/kzMutex.h"
#include "platform/velby/velby.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <vector>

// The game's data in the platform's save slots. Requests (list, remove, open, write, read) run
// strictly one at a time from a queue, each finishing with the game's error code for its
// listener; a registry of named slots keeps one buffer each, which the loader reads the profile
// slot into and the profile-settings store reads and writes back.
class VelbySaveGame : public kz::system::PlatformSaveSlots {
public:
    class ResultListener {
    public:
        virtual ~ResultListener() = default;
        virtual void result(int32_t kind, int32_t error) = 0;
    };

    enum Kind : int32_t { KindList = 1, KindRemove = 2, KindOpen = 3, KindWrite = 4, KindRead = 5 };
    enum QueueState : int32_t { StateNotStarted = 1, StateIdle = 2, StateWaiting = 3 };
    static constexpr int32_t kErrorNotListed = 1;

    VelbySaveGame();
    ~VelbySaveGame() override;
    VelbySaveGame(const VelbySaveGame&) = delete;
    VelbySaveGame& operator=(const VelbySaveGame&) = delete;

    // The queue becomes idle and the platform's list of slots is requested.
    void init();
    void registerSlot(uint32_t slot, const char* name, uint32_t size);
    bool getSlotBuffer(uint32_t slot, uint8_t*& buffer, uint32_t& size) override;

    void requestList(ResultListener* listener);
    void requestRemove(uint32_t slot, ResultListener* listener);
    // An open for writing, then a write of a copy of the data.
    void requestWrite(uint32_t slot, const void* data, uint32_t size, ResultListener* listener);
    void requestWrite(uint32_t slot, const void* data, uint32_t size) override
    {
        requestWrite(slot, data, size, nullptr);
    }
    // An open for reading, then a read of size bytes into the destination; the bytes read in all
    // go to totalOut (may be null).
    void requestRead(uint32_t slot, void* destination, uint32_t size, int32_t* totalOut, ResultListener* listener);
    // A read into the slot's registered buffer.
    void requestLoad(uint32_t slot, int32_t* totalOut, ResultListener* listener);

    void update();
    void release();
    // Requests still queued for the listener finish without telling it.
    void forgetListener(const ResultListener* listener);

    bool isWriteInProgress() const;
    // A write in progress, or one still queued.
    bool hasPendingWrite() const;
    int32_t getQueueState() const { return m_queueState; }
    size_t getQueuedCount() const;

private:
    // One queued request: a typed record; the data of a write is the queue's own copy.
    struct SaveSlotRequest {
        int32_t kind = 0;
        ResultListener* listener = nullptr;
        uint32_t slot = 0;
        int32_t openMode = 0;
        std::vector<uint8_t> data;
        void* destination = nullptr;
        uint32_t readSize = 0;
        uint32_t offset = 0;
        uint32_t bytesRead = 0;
        int32_t* totalOut = nullptr;
    };
    struct RegisteredSlot {
        kz::String name;
        std::unique_ptr<uint8_t[]> buffer;
        uint32_t size = 0;
    };

    void queue(SaveSlotRequest request);
    void startStep(SaveSlotRequest& request);
    // False when the request goes on (a read continued in front of the queue).
    bool handleResult(SaveSlotRequest& request);
    bool isListed(uint32_t slot) const;

    std::atomic<bool> m_writeInProgress{false};
    int32_t m_queueState = StateNotStarted;
    int32_t m_error = 0;
    platform::velby::VELBY_Overlapped m_operation;
    // The head is the request in flight; the queue grows, so no request is ever dropped.
    std::deque<SaveSlotRequest> m_requests;
    std::unique_ptr<kz::thread::Mutex> m_lock;
    std::map<uint32_t, RegisteredSlot> m_slots;
    platform::velby::VELBY_SaveList* m_saveList = nullptr;
    uint32_t m_saveHandle = 0;
};
