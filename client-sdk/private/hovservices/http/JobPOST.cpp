/*
 * Runs a POST as two steps, sending and then reporting, both done by JobHttpRequest with this
 * method's texts.
 */
#include "client-sdk/private/hovservices/http/JobPOST.h"

namespace hs {

namespace {
// Filled by position like the GET texts, but a refused POST is traced under "Http" instead of
// "Core".
const JobHttpRequest::MethodTexts kPostTexts = {"Http", "HTTPClient::POST returned false.", "HTTP POST failed with error: ",
                                                "HTTPClient::POST failed.", "JobPOST received a unexpected SUCCESS status code: "};
} // namespace

JobPOST::JobPOST(const AsyncResult<HttpResponse>& result, Facade* pFacade, const Vexmar::String& url, const Vexmar::String& body)
    : JobHttpRequest(result, pFacade, url, &body)
{
    SetStep(VX_STEP(JobPOST::sendRequestPOST));
}

void JobPOST::sendRequestPOST() { sendRequest(kPostTexts, VX_STEP(JobPOST::reportOutcome)); }

// The base must be named: this class's own reportOutcome, without parameters so that it can serve
// as a step, hides it.
void JobPOST::reportOutcome() { JobHttpRequest::reportOutcome(kPostTexts); }

} // namespace hs
