/*
 * Runs a GET as two steps, sending and then reporting, both done by JobHttpRequest with this
 * method's texts.
 */
#include "client-sdk/private/hovservices/http/JobGET.h"

namespace hs {

namespace {
// Filled by position, so the order must match the fields of MethodTexts. The first text is the
// trace category of a refused request.
const JobHttpRequest::MethodTexts kGetTexts = {"Core", "HTTPClient::GET returned false.", "HTTP GET failed with error: ",
                                               "HTTPClient::GET failed.", "JobGET received a unexpected SUCCESS status code: "};
} // namespace

// The null body is what makes sendRequest choose GET.
JobGET::JobGET(const AsyncResult<HttpResponse>& result, Facade* pFacade, const Vexmar::String& url)
    : JobHttpRequest(result, pFacade, url, nullptr)
{
    SetStep(VX_STEP(JobGET::sendRequestGET));
}

void JobGET::sendRequestGET() { sendRequest(kGetTexts, VX_STEP(JobGET::reportOutcome)); }

void JobGET::reportOutcome() { JobHttpRequest::reportOutcome(kGetTexts); }

} // namespace hs
