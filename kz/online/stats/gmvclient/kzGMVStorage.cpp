/*
 * Carries out the current storage request through the user or title storage service and tells the
 * request's listener how it ended. startWrite and startRead queue the work and return at once.
 * isRequestRunning then drives the chosen service and says whether it still has work; after it has
 * returned false, handleOperationCompletion reads the service's status, copies a read's content
 * out and calls the listener. m_currentCancelled links cancelRequest to that last step.
 */
#include "kz/online/stats/gmvclient/kzGMVStorage.h"

#include "kz/base/kzLogSink.h"
#include "kz/online/stats/gmvclient/kzGMVTitleStorageService.h"
#include "kz/online/stats/gmvclient/kzGMVUserStorageService.h"

#include "Galdermoot/Core/Common/ProtocolCallContext.h"

namespace kz::online {

namespace {

// The same pair serves as the search parameters and as the properties stored with an upload, so a
// slot written here can be found again. The owner is cut to its low 32 bits: 0x100000007 becomes
// 7, and ids that differ only above those bits address the same slot.
GMVUserStorageService::Properties slotProperties(const OnlineStorage::Request& request)
{
    GMVUserStorageService::Properties properties(2);
    properties.front().m_ID = GMVStorage::kPropertyOwner;
    properties.front().m_value = Vexmar::Variant(static_cast<Vexmar::qUnsignedInt64>(request.ownerId & 0xFFFFFFFFu));
    properties.back().m_ID = GMVStorage::kPropertySlot;
    properties.back().m_value = Vexmar::Variant(static_cast<Vexmar::qInt64>(request.contentSlot));
    return properties;
}

} // namespace

GMVStorage::GMVStorage()
{
    GMVTitleStorageService::createInstance();
    GMVUserStorageService::createInstance();
}

GMVStorage::~GMVStorage()
{
    GMVUserStorageService::destroyInstance();
    GMVTitleStorageService::destroyInstance();
}

void GMVStorage::startWrite(Request& request)
{
    // The cancel flag belongs to one request; if it were still set here, the completion would
    // report this request as cancelled too.
    m_currentCancelled = false;
    GMVUserStorageService* users = GMVUserStorageService::getInstance();
    if (request.storageKind != StorageUser || users == nullptr)
        return;
    // The service keeps request.data as a pointer and runs a search before the upload, so the
    // caller's buffer must stay valid until the request has completed.
    users->uploadContent(kContentType, kQueryId, slotProperties(request), request.data, request.size, kUploadRetries,
                         nullptr, 0);
}

void GMVStorage::startRead(Request& request)
{
    m_currentCancelled = false;
    if (request.storageKind == StorageUser) {
        if (GMVUserStorageService* users = GMVUserStorageService::getInstance())
            users->downloadContent(kContentType, kQueryId, slotProperties(request), kDownloadRetries, nullptr, 0);
    } else if (request.storageKind == StorageTitle) {
        if (GMVTitleStorageService* titles = GMVTitleStorageService::getInstance())
            titles->downloadTitleContent(request.name.getData(), nullptr, 0);
    }
}

// Polling is what moves the service: a call makes one updateOperations step and then looks at the
// queue. A request waits in the queue as a search or browse plus a transfer, and counts as running
// until both have left it.
bool GMVStorage::isRequestRunning()
{
    if (m_current.storageKind == StorageUser) {
        GMVUserStorageService* users = GMVUserStorageService::getInstance();
        if (users == nullptr)
            return false;
        users->updateOperations();
        return users->hasPendingOperations();
    }
    if (m_current.storageKind == StorageTitle) {
        GMVTitleStorageService* titles = GMVTitleStorageService::getInstance();
        if (titles == nullptr)
            return false;
        titles->updateOperations();
        return titles->hasPendingOperations();
    }
    return false;
}

void GMVStorage::handleOperationCompletion()
{
    // Answered before the service's status is looked at, so a transfer that finished in spite of
    // the cancel is still reported as failure 4 and nothing is copied to the forgotten
    // destination.
    if (m_currentCancelled) {
        m_currentCancelled = false;
        if (m_current.listener != nullptr) {
            if (m_currentKind == KindWrite)
                m_current.listener->uploadFailed(kStatusCancelled);
            else
                m_current.listener->downloadFailed(kStatusCancelled);
        }
        return;
    }
    GMVUserStorageService* users =
        m_current.storageKind == StorageUser ? GMVUserStorageService::getInstance() : nullptr;
    GMVTitleStorageService* titles =
        m_current.storageKind == StorageTitle ? GMVTitleStorageService::getInstance() : nullptr;
    bool succeeded = false;
    bool tooLarge = false;
    uint32_t status = kStatusNotStored;
    if (users != nullptr) {
        succeeded = users->isReady() && users->getCallContext() != nullptr && users->getStatus() == 0 &&
                    users->getErrorCode() == 0;
        status = users->getStatus();
    } else if (titles != nullptr) {
        succeeded = titles->isReady() && titles->getCallContext() != nullptr && titles->getStatus() == 0 &&
                    titles->getErrorCode() == 0;
        status = titles->getStatus();
    }
    // succeeded can only be true when one of the services is non-null, so titles may be used when
    // users is null. m_current.size goes in as the capacity and comes back as the size of the
    // content.
    if (succeeded && m_currentKind == KindRead) {
        // The content must fit the destination the caller gave.
        const bool copied = users != nullptr ? users->downloadCompleted(m_current.data, m_current.size, &m_current.size)
                                             : titles->downloadCompleted(m_current.data, m_current.size, &m_current.size);
        if (!copied) {
            succeeded = false;
            tooLarge = true;
        }
    }
    Listener* listener = m_current.listener;
    if (succeeded) {
        KZ_LOG_INFO("Storage Writer Operation Successful\n");
        if (m_currentKind == KindWrite) {
            if (listener != nullptr)
                listener->uploadCompleted();
            return;
        }
        // Recorded before the listener is called, so a listener that asks progress() or
        // lastReadSize() from inside the call already gets this read's values.
        m_lastReadId = m_currentId;
        m_lastReadSize = m_current.size;
        if (listener != nullptr)
            listener->downloadSucceeded(m_current.size);
        return;
    }
    // Cancelled: 4; a content larger than the destination: 5; anything else: 3.
    const uint32_t failure = status == kStatusCancelled ? kStatusCancelled : tooLarge ? kStatusRefused : kStatusNotStored;
    if (listener == nullptr)
        return;
    if (m_currentKind == KindWrite)
        listener->uploadFailed(failure);
    else
        listener->downloadFailed(failure);
}

void GMVStorage::cancelRequest(uint32_t id)
{
    // The current request is only marked here; its listener is called later, from
    // handleOperationCompletion. An id of 0 never matches the current request.
    if (id != 0 && id == m_currentId) {
        // The title storage's transfer runs on; what it brings is dropped.
        m_currentCancelled = true;
        m_current.data = nullptr;
        m_current.size = 0;
        if (m_current.storageKind == StorageUser)
            if (GMVUserStorageService* users = GMVUserStorageService::getInstance())
                users->cancelCurrentRequest();
        return;
    }
    removeQueued(id);
}

// Gives 1 for the last read that succeeded, the service's own estimate for the current
// user-storage request, and 0 for the rest, which includes a title read still under way.
float GMVStorage::progress(uint32_t id)
{
    if (id != 0 && id == m_lastReadId)
        return 1.0f;
    if (id != 0 && id == m_currentId && m_current.storageKind == StorageUser)
        if (GMVUserStorageService* users = GMVUserStorageService::getInstance())
            return users->downloadProgress();
    return 0.0f;
}

} // namespace kz::online
