#pragma once

#include "client-sdk/private/hovservices/core/AsyncResult.h"
#include "client-sdk/private/hovservices/http/HttpResponse.h"

#include <map>

namespace hs {

// The error a failed web-services request reports: read from the result (the fault's JSON body for
// 400 and 401, the status otherwise, the cancellation for a cancelled one) and mapped through the
// kind's table of error numbers.
class ServerFault {
public:
    virtual ~ServerFault();

    // 0x81000032 for a cancelled request, the table's code for a known number, else the kind's
    // default (traced).
    Vexmar::qResult getErrorCode() const;
    Vexmar::qInt32 getErrorNumber() const { return m_iErrorNumber; }
    const Vexmar::String& getDescription() const { return m_description; }
    const Vexmar::String& getJsonBody() const { return m_jsonBody; }

protected:
    ServerFault(const AsyncResult<HttpResponse>& result, Vexmar::qInt32 iDefaultNumber);

    virtual void fillErrorMap() = 0;

    std::map<Vexmar::qInt32, Vexmar::qResult> m_table;

private:
    void read(const AsyncResult<HttpResponse>& result);
    void readJsonFault();

    Vexmar::qInt32 m_iErrorNumber = -1;
    Vexmar::String m_description;
    Vexmar::String m_jsonBody;
    Vexmar::qInt32 m_iDefaultNumber;
};

} // namespace hs
