#pragma once

#include "kz/base/kzString.h"

#include <cstdint>
#include <memory>
#include <utility>

namespace Vexmar {
class CallContext;
class Credentials;
class ServiceClient;
} // namespace Vexmar

namespace kz::online {

// The state of a call context as the storage services read it: the context's state, or 5 when
// there is no context.
uint32_t gmvCallState(const Vexmar::CallContext* context);
// The result code of a context whose call failed, else 0.
uint32_t gmvFailedCode(const Vexmar::CallContext* context);
// The readable text of a context's result code (facility and code name), for failure lines.
String gmvResultText(const Vexmar::CallContext* context);

// Cancels the context's call when it is in progress (a service going away).
void gmvCancelInProgress(Vexmar::CallContext* context);

// Makes a per-session member at the first log-in completion; later completions keep it.
template <typename T, typename... Args>
void gmvMakeOnce(std::unique_ptr<T>& member, Args&&... args)
{
    if (member == nullptr)
        member = std::make_unique<T>(std::forward<Args>(args)...);
}

// Binds the client to the session of a log-in completion (null: unbound); the service is ready
// with status 0 after a session, not ready with status 1 without one.
void gmvBindSession(Vexmar::ServiceClient& client, Vexmar::Credentials* session, bool& ready, uint32_t& status);

class BufferHTTPWriter;
// Copies a finished download into the caller's destination when it fits the capacity (the
// service's "<what> content downloaded" line); a larger one copies nothing, logs the refusal and
// sets status 5.
bool gmvCopyDownload(const BufferHTTPWriter* download, void* destination, uint32_t capacity, uint32_t* size,
                     const char* what, uint32_t& status);

} // namespace kz::online
