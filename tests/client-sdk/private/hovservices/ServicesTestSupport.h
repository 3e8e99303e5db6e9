#pragma once

// What the log-in and friends tests share: a facade, the HTTP peer's scripted routes and the
// requests it received, read back as JSON (the peer parses each body with its own JSON reader).

#include "tests/client-sdk/private/hovservices/HsTestSupport.h"

#include "client-sdk/private/hovservices/facade/AuthenticationClient.h"
#include "client-sdk/private/hovservices/facade/Facade.h"
#include "client-sdk/private/hovservices/facade/PlayerCredentials.h"
#include "client-sdk/private/hovservices/json/JsonValue.h"

#include "Galdermoot/Core/Client/OnlineConfigClient.h"

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace hstest {

// One request the peer received: its method, path with query and the members of its JSON body as
// the peer read them (name and text; arrays and numbers in JSON form).
struct ReceivedRequest {
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> json;
};

class ServicesTest : public HsTest {
protected:
    ServicesTest()
    {
        Vexmar::EventLog::GetInstance()->SetThreshold(1);
        EXPECT_TRUE(vxhttp::FixturePeer::Get().IsReady());
        vxhttp::FixturePeer::Get().Control("/_fixture/reset");
        EXPECT_TRUE(Vexmar::OnlineConfigClient::SetDefaultHost(vxhttp::FixturePeer::Get().Url("").c_str()));
        m_pFacade = std::make_unique<hs::Facade>();
    }
    ~ServicesTest() override
    {
        m_pFacade.reset();
        Vexmar::OnlineConfigClient::ClearDefaultHost();
    }

    static std::string url(const std::string& path) { return vxhttp::FixturePeer::Get().Url(path); }
    // The path answers status and body (JSON text, quoted here) from now on.
    static void script(const std::string& path, int status, const std::string& body, int stallMs = 0)
    {
        hs::JsonValue request;
        request.addString("path", path.c_str());
        request.addNumber("status", status);
        request.addString("body", body.c_str());
        request.addNumber("stall_ms", stallMs);
        ASSERT_TRUE(vxhttp::FixturePeer::Get().Script(request.toString().CStr()));
    }
    // The online configuration service answers these entries.
    static void serveConfig(const std::vector<std::pair<std::string, std::string>>& entries, int status = 200)
    {
        std::string list = "[";
        for (const auto& [name, value] : entries)
            list += std::string(list.size() > 1 ? ", " : "") + "{\"Name\": \"" + name + "\", \"Values\": [\"" + value + "\"]}";
        script("/OnlineConfigService.svc/GetOnlineConfig", status, list + "]");
    }
    static std::vector<ReceivedRequest> received()
    {
        const hs::JsonValue listing(Vexmar::String(vxhttp::FixturePeer::Get().Control("/_fixture/requests").c_str()));
        std::vector<ReceivedRequest> requests;
        for (const hs::JsonValue& entry : listing.getChildren()) {
            ReceivedRequest request;
            for (const hs::JsonValue& field : entry.getChildren()) {
                const std::string name = field.getName().CStr();
                if (name == "method")
                    request.method = field.getString().CStr();
                else if (name == "path")
                    request.path = field.getString().CStr();
                else if (name == "json")
                    for (const hs::JsonValue& member : field.getChildren())
                        request.json.emplace_back(member.getName().CStr(), member.isString() ? member.getString().CStr() : text(member));
            }
            if (request.path.rfind("/OnlineConfigService.svc", 0) != 0)
                requests.push_back(request);
        }
        return requests;
    }
    // A member's value in compact JSON form.
    static std::string text(const hs::JsonValue& value)
    {
        std::string out = value.toString().CStr();
        std::string compact;
        for (const char c : out)
            if (c != '\n' && c != '\t' && c != ' ')
                compact += c;
        return compact;
    }

    hs::AuthenticationClient& authentication() { return *m_pFacade->getAuthenticationClient(); }

    std::unique_ptr<hs::Facade> m_pFacade;
};

} // namespace hstest
