/*
 * Carries out a list of loads and saves on the members of one track container. A request is copied
 * into the job by init; run then looks up the entry under the manager's list lock, mounts its
 * container, works through the operations in order and unmounts. Each operation ends in
 * loadFileToBuffer or saveMember, and the listener is told before and after it. Saves go through a
 * temporary file beside the member, and removeStaleTemporaries clears those that were left behind.
 */
#include "Source/content/tUserTrackGeneralFileJob.h"

#include "Source/content/tUserTrackFileListener.h"
#include "Source/content/tUserTrackManager.h"
#include "kz/base/kzLogSink.h"
#include "kz/file/kzFile.h"
#include "kz/file/kzFileManager.h"
#include "kz/thread/kzMutex.h"
#include "platform/os/osFile.h"

#include <cstring>
#include <memory>
#include <string>

namespace {

// The caller owns the returned file. Without a file manager the answer is null, which callers
// handle like a file that would not open.
kz::file::File* openMember(const kz::String& path, kz::file::FileMode mode)
{
    kz::file::FileManager* fileManager = kz::file::g_fileManager;
    return fileManager != nullptr ? fileManager->openFile(path, mode, false) : nullptr;
}

} // namespace

UserTrackGeneralFileJob::UserTrackGeneralFileJob(UserTrackManager& manager)
    : UserTrackJob("UserTrackGeneralFileJob::UserTrackGeneralFileJob", manager)
{
    m_request.operations.reserve(2);
}

const char* UserTrackGeneralFileJob::memberName(int32_t member)
{
    // The order is the numbering used by UserTrackFileOperation::member, so 3 gives the thumbnail
    // file; reordering the names would send loads and saves to the wrong files.
    static const char* const names[kMemberCount] = {
        UserTrackManager::kTrackFile,      UserTrackManager::kScoreFile,
        UserTrackManager::kMetadataFile,   UserTrackManager::kThumbnailFile,
        UserTrackManager::kReplayFile,     UserTrackManager::kGlobalLeaderboardFile,
        UserTrackManager::kFriendsLeaderboardFile,
    };
    return member >= 0 && member < kMemberCount ? names[member] : nullptr;
}

int UserTrackGeneralFileJob::removeStaleTemporaries()
{
    int removed = 0;
    for (int32_t member = 0; member < kMemberCount; ++member) {
        // Opening the temporary shows that it exists, and the open file supplies the name that the
        // platform call works from.
        std::unique_ptr<kz::file::File> file(
            openMember(UserTrackManager::memberPath(memberName(member)) + kTemporarySuffix, kz::file::FILE_MODE_READ));
        if (file == nullptr)
            continue;
        const std::string temporary = file->getName().getData();
        // Released before the removal, since some platforms refuse to delete an open file.
        file.reset();
        // The platform call takes the member's name, not the temporary's: a 20-character name
        // ending in ".tmp" is cut to its first 16.
        const std::string target = temporary.substr(0, temporary.size() - std::strlen(kTemporarySuffix));
        if (platform::os::removeStaleTemporary(target.c_str())) {
            KZ_LOG_INFO("Removed %s, left by a save that did not finish\n", temporary.c_str());
            ++removed;
        }
    }
    return removed;
}

void UserTrackGeneralFileJob::init(uint16_t runningId, const UserTrackFileRequest& request)
{
    // A request made while the job is busy is dropped, and its listener gets no call.
    if (isBusy())
        return;
    KZ_LOG_INFO("Starting generic file job %d\n", static_cast<int>(runningId));
    m_runningId = runningId;
    m_request = request;
    handOver();
}

int32_t UserTrackGeneralFileJob::run()
{
    // Held until run returns, so the lookup, the file work and every listener call happen under
    // it. A listener that waits for another thread needing this lock would deadlock.
    kz::thread::LockGuard list(m_manager.listLock());
    UserTrackFileListener* listener = m_request.listener;
    const int32_t context1 = m_request.context1;
    const int32_t context2 = m_request.context2;
    if (listener != nullptr)
        listener->onJobStarted(context1, context2);

    int32_t result = kOk;
    const UserTrackInfo* entry = m_manager.getUserTrackInfo(m_runningId);
    if (entry == nullptr) {
        KZ_LOG_WARNING("Running ID %d not found \n", static_cast<int>(m_runningId));
        if (listener != nullptr)
            listener->onJobFinished(kNotFound, context1, context2);
        return kOk;
    }
    // A cached entry is refused before any mount, so the listener gets no operation calls, just
    // the start and the finish.
    if (entry->cached != 0) {
        KZ_LOG_INFO("Cached MP track, only track data chunk available\n");
        result = kUnavailable;
    } else if (!m_manager.mountContainer(entry->container, UserTrackManager::kMountRead)) {
        // A failed mount is followed by an unmount too, so both outcomes of mountContainer end the
        // same way.
        m_manager.unmountContainer(entry->container);
        result = kUnavailable;
    } else {
        result = runOperations();
        m_manager.unmountContainer(entry->container);
    }
    if (listener != nullptr)
        listener->onJobFinished(result, context1, context2);
    return result;
}

int32_t UserTrackGeneralFileJob::runOperations()
{
    UserTrackFileListener* listener = m_request.listener;
    const int32_t count = static_cast<int32_t>(m_request.operations.size());
    KZ_LOG_INFO("Ops size %d, using runningId %d\n", count, static_cast<int>(m_runningId));
    for (int32_t i = 0; i < count; ++i) {
        // A reference, so a length changed by the listener is the one runOperation uses; the
        // change lands in the job's copy of the request.
        UserTrackFileOperation& operation = m_request.operations[static_cast<size_t>(i)];
        if (listener != nullptr)
            listener->onOperationStarted(i, operation.word1, operation.word2, &operation.length, m_request.context1,
                                         m_request.context2);
        uint32_t bytesLoaded = 0;
        const int32_t answer = runOperation(i, operation, bytesLoaded);
        // The count is passed on for a success only: a read that stops at 100 of 300 bytes is
        // reported as a failure with 0 bytes. Saves report 0 as well.
        if (listener != nullptr)
            listener->onOperationDone(answer, i, answer == kOk ? bytesLoaded : 0, operation.member, operation.mode, operation.word1,
                                      operation.word2, m_request.context1, m_request.context2);
        // A failure without stopOnFailure reaches the listener but not the job's result: if
        // operation 0 fails that way and operation 1 succeeds, the answer is kOk.
        if (answer != kOk && operation.stopOnFailure != 0) {
            KZ_LOG_WARNING("File operation failed\n");
            return answer;
        }
    }
    return kOk;
}

int32_t UserTrackGeneralFileJob::runOperation(int32_t index, UserTrackFileOperation& operation, uint32_t& bytesLoaded)
{
    // An index outside the members names no file: refused like an unknown mode.
    const char* name = memberName(operation.member);
    if (name == nullptr) {
        KZ_LOG_WARNING("No member %d for op %d\n", static_cast<int>(operation.member), static_cast<int>(index));
        return kBadOperation;
    }
    const kz::String path = UserTrackManager::memberPath(name);
    KZ_LOG_INFO("Use file %s for op %d (%d)\n", path.getData(), static_cast<int>(operation.member),
                static_cast<int>(operation.mode));
    if (operation.mode == UserTrackFileOperation::ModeLoad) {
        const int32_t answer = loadFileToBuffer(path, operation.buffer, operation.length, bytesLoaded);
        KZ_LOG_INFO("File operation loaded %d bytes\n", static_cast<int>(bytesLoaded));
        return answer;
    }
    // A mode other than 0 or 1 is refused here, before any file is opened.
    if (operation.mode != UserTrackFileOperation::ModeSave)
        return kBadOperation;
    return saveMember(path, operation.buffer, operation.length);
}

int32_t UserTrackGeneralFileJob::saveMember(const kz::String& path, const unsigned char* buffer, uint32_t length)
{
    // Written beside the member and moved over it once whole: the member holds its old bytes or
    // the new ones, whatever happens during the write.
    std::unique_ptr<kz::file::File> file(openMember(path + kTemporarySuffix, kz::file::FILE_MODE_WRITE));
    if (file == nullptr)
        return kUnavailable;
    // A length of 0 skips the write, so a null buffer is accepted and the member is replaced by an
    // empty file.
    if (length > 0 && (buffer == nullptr || file->write(buffer, length) != length)) {
        file->remove();
        return kShortWrite;
    }
    // The name is copied while the file object still exists; the reset below destroys it.
    const std::string temporary = file->getName().getData();
    // The file must be released before the move, so that its bytes are handed over and no open
    // handle blocks the replacement.
    file.reset();
    const std::string target = temporary.substr(0, temporary.size() - std::strlen(kTemporarySuffix));
    if (!platform::os::commitReplacement(temporary.c_str(), target.c_str())) {
        KZ_LOG_WARNING("Could not replace %s\n", path.getData());
        return kShortWrite;
    }
    return kOk;
}

int32_t UserTrackGeneralFileJob::loadFileToBuffer(const kz::String& path, unsigned char* buffer, uint32_t capacity,
                                                  uint32_t& bytesLoaded)
{
    bytesLoaded = 0;
    std::unique_ptr<kz::file::File> file(openMember(path, kz::file::FILE_MODE_READ));
    if (file == nullptr)
        return kUnavailable;
    const uint32_t size = file->getSize();
    // Nothing is read unless the whole file fits: 300 bytes into a capacity of 256 gives
    // kBadOperation with bytesLoaded still 0. An empty file passes even with a null buffer.
    if (size > capacity || (size > 0 && buffer == nullptr)) {
        KZ_LOG_WARNING("Too big file, size %d, max %d\n", static_cast<int>(size), static_cast<int>(capacity));
        return kBadOperation;
    }
    const uint32_t read = size > 0 ? file->read(buffer, size) : 0;
    KZ_LOG_INFO(" Size %d Read %d\n", static_cast<int>(size), static_cast<int>(read));
    bytesLoaded = read;
    return read == size ? kOk : kBadOperation;
}

void UserTrackGeneralFileJob::finished(int32_t result)
{
    // Only logs, because run has already given the listener its result.
    KZ_LOG_INFO("Generic file op finished: %d (runningId %d)\n", static_cast<int>(result), static_cast<int>(m_runningId));
}
