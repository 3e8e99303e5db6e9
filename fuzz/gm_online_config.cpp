// The online configuration service's answer and the host override file's text, both from outside.
//
// Input: byte 0 picks the mode, the rest is its data.
//   even: the answer's body (as text, to its first NUL) read into the configuration values; every
//         value kept must be a text.
//   odd:  the override file's content. A host taken from it must be shorter than 256 bytes and hold
//         nothing that changes the request's path, query or user part.
// Nothing may crash or fail a check.
//
// Seeds: `00` followed by `[{"Name":"SandboxUrl","Values":["vxudp:/address=127.0.0.1;port=5000"]}]`,
// `00` followed by `[{"name":"A","VALUES":["1","2"]},{"Name":"A"}]`, and `01` followed by
// `http://onlineconfig.example:8080` CR LF `second line`.

#include "gm_fuzz.h"

#include "Galdermoot/Core/Client/JobPopulateConfig.h"
#include "Galdermoot/Core/Client/OnlineConfigClient.h"

#include "ViroriDeze/Core/SdkSwitches.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using namespace Vexmar;

struct Session {
    Session()
    {
        gmfuzz::startBackEnd();
    }
};

void CheckBody(const std::string& body)
{
    OnlineConfigValues values;
    if (!JobPopulateConfig::ParseBody(body.c_str(), &values))
        return;
    for (const auto& [name, list] : values) {
        for (const String& value : list) {
            if (value.CStr() == nullptr)
                std::abort();
        }
    }
}

void CheckOverride(const qChar* pData, qUnsignedInt32 uiSize)
{
    String strHost;
    if (!OnlineConfigClient::HostFromOverride(pData, uiSize, &strHost))
        return;
    const std::string host = strHost.CStr() != nullptr ? strHost.CStr() : "";
    if (host.empty() || host.size() >= OnlineConfigClient::kMaxHostNameLength)
        std::abort();
    const std::size_t uiScheme = host.find("://");
    const std::string rest = uiScheme == std::string::npos ? host : host.substr(uiScheme + 3);
    if (rest.find_first_of("/?#@ \t\r\n%\\") != std::string::npos)
        std::abort();
    const String strURL = JobPopulateConfig::MakeURL(strHost, String("id"));
    if (std::strstr(strURL.CStr(), "/OnlineConfigService.svc/GetOnlineConfig?onlineConfigID=id&target=client") == nullptr)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t uiSize)
{
    static Session* s_pSession = new Session();
    (void)s_pSession;
    if (uiSize == 0)
        return 0;
    const auto* pText = reinterpret_cast<const qChar*>(pData + 1);
    const std::size_t uiLength = uiSize - 1;
    if ((pData[0] & 1) == 0)
        CheckBody(std::string(pText, uiLength).c_str());
    else
        CheckOverride(pText, static_cast<qUnsignedInt32>(uiLength));
    return 0;
}
