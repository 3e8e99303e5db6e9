/*
 * Carries a finished HTTP request through to its callback: the result is mapped to a code, the
 * derived task reads the answer if that code is success, and the outcome is logged, reported and
 * followed by finish(). Derived tasks use rootMember inside readAnswer to fetch the value they
 * expect and to describe its absence.
 */
#include "kz/online/hovservice/kzHovServiceHttpTask.h"

#include "kz/base/kzLogSink.h"
#include "kz/online/hovservice/kzHovServiceHelper.h"

namespace kz::online {

void HovServiceHttpTask::doCallback()
{
    int32_t code = hovServiceHelper::kNoError;
    std::string description;
    bool ok = hovServiceHelper::ParseHovServiceHttpError(m_result, &code, &description);
    // A 2xx answer that does not hold what was asked for is no success.
    if (ok && !readAnswer(m_result.getResult(), description)) {
        ok = false;
        code = hovServiceHelper::kBadAnswer;
    }
    KZ_LOG_INFO("%s now return[%s] code:0x%x description:%s\n", m_name, ok ? "success" : "failed", code,
                description.c_str());
    report(ok, code, description);
    finish();
}

std::optional<hs::JsonValue> HovServiceHttpTask::rootMember(const hs::JsonValue& root, const char* member, bool wantArray,
                                                            std::string& description)
{
    if (!root.isObject()) {
        description = "Failed to parse JSON body.";
        return std::nullopt;
    }
    std::optional<hs::JsonValue> value = hovServiceHelper::findMember(root, member);
    // A missing member and one of the wrong type get the same description; without wantArray the
    // value must be an object.
    if (!value || (wantArray ? !value->isArray() : !value->isObject())) {
        description = std::string("Invalid JSON result: no '") + member + "'.";
        return std::nullopt;
    }
    return value;
}

} // namespace kz::online
