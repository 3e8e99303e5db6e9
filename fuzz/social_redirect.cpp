// The social network's sign-in and post answers from outside: query lines, success-page redirects
// and the graph's answers, on mutated text.

#include "Source/Facebook/tOAuthResponse.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string path;
    SnsGraph::ParamMap params;
    SnsGraph::parseQuery(text, path, params);
    // Whatever was read encodes and reads back to the same parameters.
    const std::string encoded = SnsGraph::buildParamString(params);
    SnsGraph::ParamMap again;
    std::string againPath;
    SnsGraph::parseQuery("?" + encoded, againPath, again);
    for (const auto& [name, value] : params) {
        if (SnsGraph::urlEncode(name) != name)
            continue;
        const auto found = again.find(name);
        if (found == again.end() || found->second != value)
            __builtin_trap();
    }
    SnsGraph::OAuthRedirectResponse redirect;
    const bool accepted = redirect.parse(text);
    // An accepted address carries a token, a code or an error; a granted one no error.
    if (accepted && redirect.m_accessToken.empty() && redirect.m_code.empty() && redirect.m_error.empty())
        __builtin_trap();
    if (redirect.isGranted() && !redirect.m_error.empty())
        __builtin_trap();
    const SnsGraph::GraphAnswer answer = SnsGraph::judgeGraphAnswer(text);
    if (answer.kind == SnsGraph::GraphAnswer::Posted && answer.id.find('"') != std::string::npos)
        __builtin_trap();
    return 0;
}
