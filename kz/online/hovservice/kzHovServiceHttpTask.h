#pragma once

#include "kz/online/hovservice/kzHovServiceTask.h"

#include "client-sdk/private/hovservices/http/HttpResponse.h"
#include "client-sdk/private/hovservices/json/JsonValue.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kz::online {

// A task over one HTTP request: the outcome is mapped to a code and a description, the answer's
// values are read when it succeeded, the outcome is logged under the task's name and reported.
class HovServiceHttpTask : public HovServiceResultTask<hs::HttpResponse> {
public:
    HovServiceHttpTask(const char* name, const hs::AsyncResult<hs::HttpResponse>& result)
        : HovServiceResultTask<hs::HttpResponse>(result), m_name(name)
    {
    }

    void doCallback() final;

protected:
    // The answer's values of a successful request. False when the answer is not what the request
    // promises (description set); tasks that read nothing keep the default.
    virtual bool readAnswer(const hs::HttpResponse& /*response*/, std::string& /*description*/) { return true; }
    // Calls the callback, when there is one.
    virtual void report(bool ok, int32_t code, const std::string& description) = 0;
    // After the report, whatever the outcome.
    virtual void finish() {}

    // The member of a parsed answer's root object (pointing into root); none, with a description,
    // when the body is no JSON object or lacks the member or it has another type.
    static std::optional<hs::JsonValue> rootMember(const hs::JsonValue& root, const char* member, bool wantArray,
                                                   std::string& description);

private:
    const char* m_name;
};

} // namespace kz::online
