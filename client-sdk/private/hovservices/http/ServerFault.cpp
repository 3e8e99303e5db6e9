/*
 * Works out why a web request failed. The constructor reads an error number and description from
 * the failed result: from the cancellation, from the JSON body, or from the HTTP status.
 * Subclasses then fill m_table with their request's numbers, and getErrorCode looks the number up
 * only when asked, so it does not matter that the table is filled after the reading.
 */
#include "client-sdk/private/hovservices/http/ServerFault.h"

#include "client-sdk/private/hovservices/http/HttpStatusError.h"
#include "client-sdk/private/hovservices/json/JsonValue.h"

#include <cstdio>
#include <cstring>

namespace hs {

ServerFault::ServerFault(const AsyncResult<HttpResponse>& result, Vexmar::qInt32 iDefaultNumber) : m_iDefaultNumber(iDefaultNumber)
{
    read(result);
}

ServerFault::~ServerFault() = default;

void ServerFault::read(const AsyncResult<HttpResponse>& result)
{
    // On a successful result nothing is read and the members keep their initial values.
    if (!HS_ASSERT(result.hasFailed(), "Must not be called when the result is success."))
        return;
    if (result.isCanceled()) {
        const ErrorDetails error = result.getError();
        m_iErrorNumber = error.code;
        m_description = error.description;
        return;
    }
    const HttpResponse response = result.getResult();
    m_jsonBody = response.body;
    // Only for these two statuses is the body read as a JSON fault; the others are described by
    // the status alone.
    if (response.statusCode == 400 || response.statusCode == 401) {
        readJsonFault();
        return;
    }
    const ErrorDetails status = getHttpStatusError(response.statusCode);
    m_iErrorNumber = status.code;
    m_description = status.description;
}

// Accepts two spellings of each member. A member of the wrong type is skipped, and if both
// spellings are present the later one wins.
void ServerFault::readJsonFault()
{
    const JsonValue root(m_jsonBody);
    for (const JsonValue& member : root.getChildren()) {
        const Vexmar::String name = member.getName();
        if ((std::strcmp(name.CStr(), "ErrorNumber") == 0 || std::strcmp(name.CStr(), "FaultNum") == 0) && member.isNumber())
            m_iErrorNumber = member.getInt();
        else if ((std::strcmp(name.CStr(), "Description") == 0 || std::strcmp(name.CStr(), "FaultDesc") == 0) && member.isString())
            m_description = member.getString();
    }
}

Vexmar::qResult ServerFault::getErrorCode() const
{
    // Cancellation is passed through untranslated, ahead of the table.
    if (m_iErrorNumber == kCanceled)
        return kCanceled;
    // With the log-in table, number 3 gives 0x81000109.
    const auto it = m_table.find(m_iErrorNumber);
    if (it != m_table.end())
        return it->second;
    // Eight hex digits and the terminator fit easily.
    char szNumber[16];
    std::snprintf(szNumber, sizeof(szNumber), "%x", static_cast<unsigned>(m_iErrorNumber));
    HS_TRACE(4, "Http", "ServerFault Unhandled error number: " << szNumber << ", description: '" << m_description
                                                                 << "', JSON body: '" << m_jsonBody << "'");
    // An unlisted log-in number, say 42, is traced as "2a" and returns kErrorBase combined with
    // 271 (0x10F).
    return kErrorBase | m_iDefaultNumber;
}

} // namespace hs
