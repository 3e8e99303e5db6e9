#pragma once

// The content-sharing client logged in on the loopback back end as "rider": its content protocol
// (101) and user storage (53) answer what each test scripts, and each frame runs the client's two
// passes as the game does, one after the other: the main thread's update, and the Particles row's
// task pass (which also pumps the back end's client).

#include "tests/Galdermoot/Services/ServiceLoopbackTest.h"
#include "tests/Galdermoot/Services/StorageTestSupport.h"

#include "kz/online/contentsharing/gmvclient/kzGMVContentSharingClient.h"
#include "kz/online/contentsharing/gmvclient/kzGMVUserGeneratedContentService.h"
#include "kz/online/friends/kzGamertagCacheClient.h"
#include "kz/online/stats/gmvclient/kzGMVUserStorageService.h"
#include "kz/system/kzGMVProfileManager.h"
#include "kz/system/kzSystem.h"

#include "Galdermoot/Core/Client/Credentials.h"

#include <functional>
#include <string>

namespace contentsharingloopback {

constexpr unsigned kUgc = 101;
constexpr unsigned kStorage = 53;

// The player-name cache as far as the tasks ask it: "Rider" is 1234; player 4321's name is not
// cached but answered when asked for ("Ghost").
class NameCache : public kz::online::GamertagCacheClient {
public:
    kz::String getName(uint64_t pid) override { return pid == 1234 ? kz::String("Rider") : kz::String(); }
    uint64_t getPid(const char* name) override { return std::string(name) == "Rider" ? 1234 : 0; }

protected:
    bool answerAtOnce(uint64_t pid, kz::String& name) override
    {
        name = pid == 4321 ? kz::String("Ghost") : kz::String();
        return true;
    }
};

inline std::string Property(uint32_t id, const std::string& type, const std::string& value)
{
    return R"({"m_uiID": )" + std::to_string(id) + R"(, "m_value": {"type": ")" + type + R"(", "value": )" + value +
           "}}";
}

// A track as the content protocol answers it; searches and feeds answer it with its blob (hex).
inline std::string Track(uint64_t contentId, uint32_t creator, const std::string& name, const char* blobHex = nullptr)
{
    std::string text =
        R"({"m_contentID": )" + std::to_string(contentId) + R"(, "m_creatorPID": )" + std::to_string(creator) + ", ";
    if (blobHex != nullptr)
        text += R"("m_metadataBlob": ")" + std::string(blobHex) + R"(", )";
    return text + R"("m_properties": [)" + Property(8, "string", "\"" + name + "\"") + ", " +
           Property(10, "uint64", "1024") + ", " + Property(15, "int64", "12") + ", " + Property(16, "int64", "61") +
           "]}";
}

class ContentSharingLoopback : public gmservicetest::ServiceLoopbackTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(vxhttp::FixturePeer::Get().IsReady()) << "the HTTP peer did not start";
        gmtest::TakePeerRequests();
        Vexmar::HTTPModule::Install();
        kz::system::System::createInstance();
        m_profiles.init();
        kz::system::System::getInstance()->m_profileManager = &m_profiles;
        m_profiles.setProfileOnline();
        kz::online::GamertagCacheClient::setInstance(&m_names);
        Vexmar::CallContext context;
        ASSERT_TRUE(m_pServices->Login(&context, nullptr, Vexmar::String("rider"), "correct horse",
                                       Vexmar::String("127.0.0.1"), m_backend.m_uiPort, &m_pCredentials, nullptr));
        PumpWhileInProgress(context, 3000);
        ASSERT_EQ(context.GetState(), Vexmar::CallContext::CallSuccess);
        kz::online::GMVUserStorageService::createInstance()->onLoginComplete(m_pCredentials);
        m_client.init();
        kz::online::ContentSharingClient::setInstance(&m_client);
        kz::online::GMVUserGeneratedContentService::getInstance()->login(m_pCredentials);
    }
    void TearDown() override
    {
        m_client.deinit();
        kz::online::ContentSharingClient::setInstance(nullptr);
        kz::online::GMVUserStorageService::destroyInstance();
        kz::online::GamertagCacheClient::setInstance(nullptr);
        kz::system::System::getInstance()->m_profileManager = nullptr;
        kz::system::System::destroyInstance();
    }

    // Where the back end says a blob lies: the HTTP peer's path.
    std::string Where(const std::string& path) const
    {
        return R"({"m_protocol": "http://", "m_host": ")" + gmtest::PeerHost() + R"(", "m_path": ")" + path + R"("})";
    }
    // User storage: the search finds one content; its download reads the peer's path.
    void ScriptDownload(const std::string& path)
    {
        ScriptAnswer(
            kStorage, 2,
            R"({"outs": [[{"m_key": {"m_typeID": 2147483652, "m_contentID": 77}, "m_pid": 1234, "m_properties": []}], 1]})");
        ScriptAnswer(kStorage, 9, R"({"outs": [)" + Where(path) + "]}");
    }

    // The next request of the protocol that has the method's name.
    std::string NextNamed(unsigned protocol, const std::string& name)
    {
        for (int i = 0; i < 20; ++i) {
            const std::string request = NextRequest(protocol);
            if (request.empty() || gmservicetest::Member(request, "name") == "\"" + name + "\"")
                return request;
        }
        return {};
    }

    // Frames until done answers true: the main thread's update, then the Particles row's pass
    // (the back end's client and the task pass).
    bool Run(const std::function<bool()>& done, int iFrames = 3000)
    {
        for (int i = 0; i < iFrames; ++i) {
            m_client.update();
            if (done())
                return true;
            Pump(1);
            m_client.updateTasks();
        }
        return done();
    }

    kz::system::GMVProfileManager m_profiles;
    NameCache m_names;
    kz::online::GMVContentSharingClient m_client;
    Vexmar::Credentials* m_pCredentials = nullptr;
};

} // namespace contentsharingloopback
