#pragma once

#include <atomic>
#include <cstdint>

namespace kz::file {

// File work handed to the file manager (queueRequest): execute runs where the file manager
// serves its requests; when it answers true, onComplete later runs on the thread that queued it,
// inside that thread's dispatchCompletedCallbacks.
class FileOperationCallback {
public:
    FileOperationCallback() = default;
    virtual ~FileOperationCallback() = default;

    // Answers whether onComplete is wanted on the owner thread.
    virtual bool execute(void* buffer, uint32_t bytes)
    {
        (void)buffer;
        (void)bytes;
        return false;
    }
    // Asked when a queued request is cancelled; true lets it go.
    virtual bool cancel() { return false; }
    virtual void onComplete() {}
    // Disk position by which queued requests are ordered.
    virtual int32_t getPosition() { return 0; }

    bool isBusy() const { return m_busy.load() != 0; }
    uint32_t getOwnerToken() const { return m_ownerToken.load(); }

    // Written by the file manager only.
    std::atomic<uint8_t> m_busy{0};
    std::atomic<uint32_t> m_ownerToken{0};

protected:
    FileOperationCallback(const FileOperationCallback&) = delete;
    FileOperationCallback& operator=(const FileOperationCallback&) = delete;
};

} // namespace kz::file
