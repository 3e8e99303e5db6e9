/*
 * Keeps one process-wide key text in a fixed buffer, with a mutex around each access so that a
 * reader cannot see a half-written key. Set checks the length before it takes the lock, and a
 * refused text leaves the buffer unchanged.
 */
#include "Galdermoot/Core/Common/AccessKey.h"

#include "ViroriDeze/Platform/Core/EventLog.h"

#include <cstring>
#include <mutex>

namespace Vexmar {

namespace {
std::mutex s_mutex;
// The extra byte is for the terminator: a 127-byte key fills all 128 bytes, and a 128-byte key is
// refused.
qChar s_szKey[AccessKey::kMaxLength + 1] = {};
} // namespace

bool AccessKey::Set(const qChar* szKey)
{
    const std::size_t uiLength = szKey != nullptr ? std::strlen(szKey) : 0;
    if (szKey == nullptr || uiLength > kMaxLength) {
        if (EventLog::Admits(EventLog::Warning))
            EventLog::GetInstance()->Printf(EventLog::Warning, "The access key is refused: %s",
                                            szKey == nullptr ? "none given" : "longer than 127 bytes");
        return false;
    }
    const std::lock_guard<std::mutex> lock(s_mutex);
    // The terminator is copied too, which ends a short key written over a longer one: "ab" over
    // "wxyz" copies 3 bytes, and the leftover z lies past the end.
    std::memcpy(s_szKey, szKey, uiLength + 1);
    return true;
}

String AccessKey::Get()
{
    const std::lock_guard<std::mutex> lock(s_mutex);
    return String(s_szKey);
}

bool AccessKey::IsSet()
{
    const std::lock_guard<std::mutex> lock(s_mutex);
    // An empty text passes Set but still counts as not set here.
    return s_szKey[0] != '\0';
}

void AccessKey::Clear()
{
    const std::lock_guard<std::mutex> lock(s_mutex);
    std::memset(s_szKey, 0, sizeof(s_szKey));
}

} // namespace Vexmar
