/*
 * Holds the steps that services share around a remote call: reading a context's state and result
 * code, cancelling it, binding a client to a session and handing over a finished download. The
 * functions keep no state; results go back by return value or through the reference and pointer
 * arguments. The context functions accept null, so a service can call them before its first log-in
 * has made the contexts.
 */
#include "kz/online/stats/gmvclient/kzGMVServiceCalls.h"

#include "kz/base/kzLogSink.h"
#include "kz/online/stats/gmvclient/kzBufferHTTPWriter.h"

#include "Galdermoot/Core/Client/ServiceClient.h"

#include "ViroriDeze/Core/CallContext.h"
#include "ViroriDeze/Platform/Core/Result.h"
#include "ViroriDeze/Platform/Core/String.h"

namespace kz::online {

uint32_t gmvCallState(const Vexmar::CallContext* context)
{
    return context != nullptr ? static_cast<uint32_t>(context->GetState()) : 5u;
}

uint32_t gmvFailedCode(const Vexmar::CallContext* context)
{
    // A call that is still running or has succeeded also yields 0, so 0 does not mean success.
    if (context == nullptr || context->GetState() != Vexmar::CallContext::CallFailure)
        return 0;
    return static_cast<uint32_t>(context->GetOutcome().GetReturnCode());
}

String gmvResultText(const Vexmar::CallContext* context)
{
    const uint32_t code = context != nullptr ? static_cast<uint32_t>(context->GetOutcome().GetReturnCode()) : 0u;
    const Vexmar::String text = Vexmar::Result::GetErrorDescription(Vexmar::String("Result"), code);
    return String(text.CStr() != nullptr ? text.CStr() : "");
}

void gmvCancelInProgress(Vexmar::CallContext* context)
{
    if (context != nullptr && context->GetState() == Vexmar::CallContext::CallInProgress)
        context->Cancel();
}

void gmvBindSession(Vexmar::ServiceClient& client, Vexmar::Credentials* session, bool& ready, uint32_t& status)
{
    if (session != nullptr)
        client.Bind(session);
    else
        client.Unbind();
    ready = session != nullptr;
    status = session == nullptr ? 1u : 0u;
}

bool gmvCopyDownload(const BufferHTTPWriter* download, void* destination, uint32_t capacity, uint32_t* size,
                     const char* what, uint32_t& status)
{
    // A null download is refused before copyTo runs, so size is left as it was; a body that does
    // not fit sets it to 0. For 1500 bytes and a capacity of 1024 the line logs both numbers and
    // the status becomes 5.
    if (download == nullptr || !download->copyTo(destination, capacity, size)) {
        KZ_LOG_WARNING("%s content refused: %u bytes do not fit the %u bytes given\n", what,
                       download != nullptr ? download->getSize() : 0u, capacity);
        status = 5;
        return false;
    }
    KZ_LOG_INFO("%s content downloaded:  ContentSize=%d\n", what, static_cast<int>(download->getSize()));
    return true;
}

} // namespace kz::online
