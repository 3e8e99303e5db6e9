#pragma once

// The back-end wrapper against both roles of the loopback back end (processes of their own) and
// the HTTP peer's online configuration, the SDK threaded on the real clock as the game runs it.
// The publisher account "racer" logs in with "pub secret"; the secure role answers what a test
// scripts (the bodies encoded by the independent wire check). The wrapper type is the test's own
// stand-in for the connection watch and the dialogs.

#include "Source/GMVOnlineService/GMVOnline.h"
#include "Source/GMVOnlineService/ZorvanGMVNatAdapter.h"

#include "kz/online/kzOnlineKeys.h"

#include "Galdermoot/Core/Client/GaldermootInitialize.h"
#include "Galdermoot/Core/Client/OnlineConfigClient.h"
#include "Galdermoot/Services/HovAuthentication/src/Client/HovAuthenticationClient.h"

#include "ViroriDeze/Core/Core.h"
#include "ViroriDeze/Core/SystemSetting.h"
#include "ViroriDeze/HTTP/HTTPModule.h"
#include "ViroriDeze/Transport/Interface/Network.h"
#include "ViroriDeze/Transport/Interface/RootTransport.h"

#include "tests/Galdermoot/Core/LoopbackBackend.h"
#include "tests/Source/GMVOnlineService/ServiceSocket.h"
#include "tests/ViroriDeze/HTTP/HttpTestSupport.h"
#include "tests/support/SdkTestPeers.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace gmvtest {

// The wrapper without its connection watch and its dialogs, on a machine that is online.
class WatchlessWrapper : public Vexmar::Zor_GMVOnline {
public:
    using Vexmar::Zor_GMVOnline::Zor_GMVOnline;

protected:
    bool readInternetState(bool& connected) override
    {
        connected = true;
        return true;
    }
    void showLostConnectionDialog() override {}
    void setMenuOnlineStatus(bool) override {}
    void startWatch() override {}
    void stopWatch() override {}
};

template <class Wrapper>
class WrapperLoopbackTest : public zvtest::ThreadedSdkTest {
protected:
    explicit WrapperLoopbackTest(const char* scratchName) : m_folder(scratchName)
    {
        gmtest::SetSharedKeys();
        EXPECT_TRUE(Vexmar::HovAuthenticationClient::SetGuestKey(zvtest::sdkTestValue("guestKey").c_str()));
        EXPECT_TRUE(Vexmar::HovAuthenticationClient::SetDummyPassword(zvtest::sdkTestValue("dummyPassword").c_str()));
        EXPECT_TRUE(Vexmar::HovAuthenticationClient::SetDummyEmail(zvtest::sdkTestValue("dummyEmail").c_str()));
        Vexmar::GaldermootInitialize();
        Vexmar::Core::AcquireCore();
        Vexmar::HTTPModule::Install();
        m_pNetwork = Vexmar::Network::CreateInstance();
        Vexmar::RootTransport::SetDefaultPort(gmtest::UnusedUdpPort());
        EXPECT_EQ(m_backend.process().ask("publisher racer pub secret", "publisher"), "publisher racer");

        EXPECT_TRUE(vxhttp::FixturePeer::Get().IsReady());
        EXPECT_TRUE(Vexmar::OnlineConfigClient::SetDefaultHost(vxhttp::FixturePeer::Get().Url("").c_str()));
        const std::string sandbox = "vxudp:/address=127.0.0.1;port=" + std::to_string(m_backend.m_uiPort);
        EXPECT_TRUE(vxhttp::FixturePeer::Get().Script(
            "{\"path\": \"/OnlineConfigService.svc/GetOnlineConfig\", \"body\": \"[{\\\"Name\\\": \\\"SandboxUrl\\\", "
            "\\\"Values\\\": [\\\"" +
            sandbox + "\\\"]}]\"}"));
        m_keys.m_accessKey.set(kz::String(zvtest::sdkTestValue("accessKey").c_str()));
        m_keys.m_onlineConfigId.set(kz::String(zvtest::sdkTestValue("onlineConfigId").c_str()));
        // The back end's echo answers with this marker.
        m_keys.m_natMarker.set(kz::String(zvtest::sdkTestValue("natMarker").c_str()));
        m_wrapper = std::make_unique<Wrapper>(m_keys);
        m_wrapper->natAdapter()->setSocketLookup(&ServiceSocket::lookup);
        m_wrapper->startConnectionWatch();
        m_wrapper->InitConfig();
    }
    ~WrapperLoopbackTest() override
    {
        m_wrapper.reset();
        m_pNetwork->Release();
        Vexmar::Core::ReleaseCore();
        Vexmar::OnlineConfigClient::ClearDefaultHost();
        Vexmar::HovAuthenticationClient::ClearConfiguredValues();
        gmtest::ClearSharedKeys();
        Vexmar::GaldermootFinalize();
    }

    // The protocol's method answers its next requests with the success the wire check encodes
    // from the JSON ({"outs": [...]}), until the next script.
    void scriptSecureAnswer(unsigned protocol, unsigned method, const std::string& json)
    {
        gmtest::ScriptSuccess(*m_secure, protocol, method, json);
    }
    // ... fail with the error (hexadecimal).
    void scriptSecureError(unsigned protocol, unsigned method, const std::string& codeHex)
    {
        const std::string which = std::to_string(protocol) + " " + std::to_string(method);
        ASSERT_EQ(m_secure->process().ask("script " + which + " error " + codeHex, "scripted"), "scripted " + which);
    }

    Vexmar::SystemSetting m_distinctPorts{"UseDistinctPortForStreamManager", 1};
    zvtest::ScratchFolder m_folder;
    const std::string m_strAccounts = m_folder.path() + "/accounts.json";
    const std::string m_strKeys = ZV_SOURCE_DIR "/tests/ViroriDeze/peers/sdk-test.json";
    gmtest::BackendProcess m_backend{m_strKeys, m_strAccounts};
    // Ended by a test whose back end goes away.
    std::optional<gmtest::BackendProcess> m_secure{std::in_place, m_strKeys, m_strAccounts, "secure", m_backend};
    Vexmar::Network* m_pNetwork = nullptr;
    // The game's UDP socket, before the wrapper whose adapter stands in front of it.
    ServiceSocket m_socket;
    kz::online::OnlineKeys m_keys;
    std::unique_ptr<Wrapper> m_wrapper;
};

} // namespace gmvtest
