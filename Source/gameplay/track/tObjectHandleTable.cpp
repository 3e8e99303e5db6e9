/*
 * Keeps two maps, object to handle and handle to object, that change together under one lock.
 * handleOf fills both, forget and clear empty both, and the resolve methods only read. The text
 * methods take no lock themselves but go through handleOf and resolve, since the mutex is not
 * recursive.
 */
#include "Source/gameplay/track/tObjectHandleTable.h"

uint32_t ObjectHandleTable::handleOf(kz::BaseObject* object)
{
    if (object == nullptr)
        return kNone;
    const std::lock_guard<std::mutex> guard(m_lock);
    const auto found = m_handles.find(object);
    if (found != m_handles.end())
        return found->second;
    // Past four billion handles the numbers would wrap onto live ones: the object gets none.
    if (m_lastHandle == UINT32_MAX)
        return kNone;
    // Incrementing first makes the first handle 1, which keeps 0 free for kNone.
    const uint32_t handle = ++m_lastHandle;
    m_handles.emplace(object, handle);
    m_objects.emplace(handle, object);
    return handle;
}

std::string ObjectHandleTable::handleText(kz::BaseObject* object)
{
    return std::to_string(handleOf(object));
}

kz::BaseObject* ObjectHandleTable::resolve(uint32_t handle) const
{
    if (handle == kNone)
        return nullptr;
    const std::lock_guard<std::mutex> guard(m_lock);
    const auto found = m_objects.find(handle);
    return found != m_objects.end() ? found->second : nullptr;
}

kz::BaseObject* ObjectHandleTable::resolveText(const char* text) const
{
    if (text == nullptr || *text == '\0')
        return nullptr;
    uint64_t handle = 0;
    for (const char* at = text; *at != '\0'; ++at) {
        if (*at < '0' || *at > '9')
            return nullptr;
        handle = handle * 10 + static_cast<uint64_t>(*at - '0');
        // Checked after each digit, so the 64-bit value cannot overflow however long the text is.
        // Leading zeros pass: "007" gives 7.
        if (handle > UINT32_MAX)
            return nullptr;
    }
    return resolve(static_cast<uint32_t>(handle));
}

void ObjectHandleTable::forget(kz::BaseObject* object)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    const auto found = m_handles.find(object);
    if (found == m_handles.end())
        return;
    // Erased first, because found->second is gone once m_handles drops the entry.
    m_objects.erase(found->second);
    m_handles.erase(found);
}

void ObjectHandleTable::clear()
{
    const std::lock_guard<std::mutex> guard(m_lock);
    // m_lastHandle stays as it is: after handles 1 to 5 are cleared, the next is 6.
    m_handles.clear();
    m_objects.clear();
}

int ObjectHandleTable::getCount() const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    return static_cast<int>(m_handles.size());
}
