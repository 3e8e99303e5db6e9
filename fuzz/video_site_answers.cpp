// The video site's answers from outside: the OAuth service's device-code and token answers, the
// upload's answer markers and the metadata's XML escaping, on mutated text.

#include "Source/Youtube/tYoutubeTask.h"
#include "Source/Youtube/tYoutubeText.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const SnsGraph::OAuthAnswer answer = SnsGraph::OAuthAnswer::read(text);
    // Members are read only from an object.
    if (!answer.m_isObject &&
        (answer.m_hasError || !answer.m_accessToken.empty() || !answer.m_deviceCode.empty() || answer.m_expiresIn != 0))
        __builtin_trap();
    const int32_t verdict = SnsGraph::UploadAsyncTask::classifyAnswer(text);
    if (verdict != 0 && verdict != -1 && verdict != -1000 && verdict != -100 && verdict != -101)
        __builtin_trap();
    if (verdict == 0 && text.find("<media:player url=") == std::string::npos)
        __builtin_trap();
    // The escaped text holds no markup character and no raw control byte.
    const std::string escaped = SnsGraph::escapeXml(text);
    for (const char c : escaped) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '<' || c == '>' || c == '"' || c == '\'' || (byte < 32) || byte > 127)
            __builtin_trap();
    }
    return 0;
}
