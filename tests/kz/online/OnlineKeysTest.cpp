// The online SDK's keys read from the configuration's online element and handed to their setters
// before the back end's layer starts.

#include "kz/base/kzXMLConfigLoader.h"
#include "kz/file/kzFileManager.h"
#include "kz/online/kzOnlineKeys.h"
#include "kz/online/kzOnlineSettings.h"
#include "kz/online/youtube/kzGMVYouTubeClient.h"

#include "Galdermoot/Core/Client/OnlineConfigClient.h"
#include "Galdermoot/Core/Common/AccessKey.h"
#include "Galdermoot/Services/HovAuthentication/src/Client/HovAuthenticationClient.h"
#include "Galdermoot/Services/Tracking/src/TrackingClient/Client/TrackingCookie.h"
#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Core/ByteArray.h"
#include "ViroriDeze/Core/KeyDerivation.h"
#include "ViroriDeze/Core/RC4Encryption.h"

#include "tests/support/LogCapture.h"
#include "tests/support/SdkSession.h"
#include "tests/support/SdkTestPeers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using kz::online::OnlineKeys;
using Vexmar::AccessKey;
using Vexmar::RC4Encryption;

// What the cipher makes of a fixed payload (nothing when it fails): equal outputs mean equal keys.
std::vector<Vexmar::qByte> cipherOf(RC4Encryption& rc4)
{
    // The bytes themselves do not matter, but they have to stay the same from call to call, or
    // outputs of two ciphers could not be compared.
    const Vexmar::qByte plain[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    Vexmar::Buffer source(16);
    source.Write(plain, sizeof(plain));
    Vexmar::Buffer out(64);
    // Encrypt returns 0 on success. A failure gives an empty vector, so callers comparing two
    // results should first make sure that one of them is not empty.
    if (rc4.Encrypt(source, out) != 0)
        return {};
    return std::vector<Vexmar::qByte>(out.GetData(), out.GetData() + out.GetContentSize());
}

// Gives the output expected for a key written as hex digits, set directly on one cipher object, as
// the yardstick for the default key.
std::vector<Vexmar::qByte> cipherOfKeyHex(const std::string& hex)
{
    std::vector<Vexmar::qByte> key;
    // Takes two digits per byte, so "0A1F" becomes 0x0A and 0x1F. A single digit left at the end
    // is ignored.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        key.push_back(static_cast<Vexmar::qByte>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    RC4Encryption rc4;
    EXPECT_TRUE(rc4.SetKey(Vexmar::ByteArray(key.data(), static_cast<Vexmar::qUnsignedInt32>(key.size()))));
    return cipherOf(rc4);
}

// No key is set on this object, so it falls back on the process-wide default key. The result is
// empty when there is none.
std::vector<Vexmar::qByte> cipherOfDefaultKey()
{
    RC4Encryption rc4;
    return cipherOf(rc4);
}

// The keys live in statics of the SDK and outlast a test, so they are cleared on both sides:
// before, so that a test does not see values from elsewhere, and after, so that later tests do not
// run with these.
class OnlineKeysTest : public zvtest::SingleThreadedSdkTest {
protected:
    OnlineKeysTest()
    {
        RC4Encryption::ClearDefaultKey();
        AccessKey::Clear();
        Vexmar::KeyDerivation::GetDefault()->Clear();
    }
    ~OnlineKeysTest() override
    {
        RC4Encryption::ClearDefaultKey();
        AccessKey::Clear();
        Vexmar::KeyDerivation::GetDefault()->Clear();
        // The hosts and log-in values are set by applyOnlineKeys as well and have to be undone
        // with the keys. A new setter that keeps its value in a static needs its reset here too.
        Vexmar::OnlineConfigClient::ClearDefaultHost();
        Vexmar::HovAuthenticationClient::ClearConfiguredValues();
        kz::online::gmvYouTubeClient::setUploadHost(nullptr);
    }
};

// Follows the sample values the whole way: from the file into OnlineKeys, through applyOnlineKeys
// into the SDK's statics, and back out through the getters or, for the cipher and the key
// derivation, through what they compute.
TEST_F(OnlineKeysTest, TheSampleConfigurationsKeysReachTheSdk)
{
    std::unique_ptr<kz::file::FileManager> files;
    // A file manager is created and owned here only if the process has none yet. It is declared
    // before the loader, so it is destroyed after it.
    if (kz::file::g_fileManager == nullptr)
        files.reset(kz::file::createFileManager());
    // The path loaded next is relative to this folder, so the test does not depend on where it is
    // started.
    kz::file::g_fileManager->setWorkingDirectory(kz::String(ZV_SOURCE_DIR "/data"));
    kz::XMLConfigLoader loader;
    ASSERT_TRUE(loader.load(kz::String("config/conf_kz.xml")));
    OnlineKeys keys;
    ASSERT_TRUE(loader.loadSettings(kz::String("online"), &keys));

    // The configuration and the test peers agree on every key.
    for (const auto& [holder, name] : {std::pair{&keys.m_rc4DefaultKey, "rc4DefaultKey"},
                                       std::pair{&keys.m_natMarker, "natMarker"},
                                       std::pair{&keys.m_accessKey, "accessKey"},
                                       std::pair{&keys.m_kdfRounds, "kdfRounds"},
                                       std::pair{&keys.m_kdfModulus, "kdfModulus"},
                                       std::pair{&keys.m_onlineConfigHost, "onlineConfigHost"},
                                       std::pair{&keys.m_guestKey, "guestKey"},
                                       std::pair{&keys.m_dummyPassword, "dummyPassword"},
                                       std::pair{&keys.m_dummyEmail, "dummyEmail"},
                                       std::pair{&keys.m_trackingPassword, "trackingPassword"},
                                       std::pair{&keys.m_trackingCookieUrl, "trackingCookieUrl"},
                                       std::pair{&keys.m_videoUploadHost, "videoUploadHost"},
                                       std::pair{&keys.m_socialWebHost, "socialWebHost"},
                                       std::pair{&keys.m_socialGraphHost, "socialGraphHost"},
                                       std::pair{&keys.m_socialAppId, "socialAppId"},
                                       std::pair{&keys.m_socialPageLink, "socialPageLink"},
                                       std::pair{&keys.m_videoSiteClientId, "videoSiteClientId"},
                                       std::pair{&keys.m_videoSiteScope, "videoSiteScope"},
                                       std::pair{&keys.m_videoSiteGrantType, "videoSiteGrantType"},
                                       std::pair{&keys.m_videoSiteMediaNamespace, "videoSiteMediaNamespace"},
                                       std::pair{&keys.m_videoSiteSiteNamespace, "videoSiteSiteNamespace"},
                                       std::pair{&keys.m_videoSiteCategoryScheme, "videoSiteCategoryScheme"},
                                       std::pair{&keys.m_videoSiteHomePage, "videoSiteHomePage"},
                                       std::pair{&keys.m_videoSiteOAuthHost, "videoSiteOAuthHost"},
                                       std::pair{&keys.m_videoSiteUploadHost, "videoSiteUploadHost"}}) {
        // Checked apart from the text, so a key missing from the file shows up as such and not
        // merely as a different value.
        EXPECT_TRUE(holder->isSet()) << name;
        EXPECT_EQ(std::string(holder->text.getData()), zvtest::sdkTestValue(name)) << name;
    }
    // The video site's credentials are not shipped.
    for (const kz::SettingValue* unset : {&keys.m_videoSiteClientSecret, &keys.m_videoSiteDeveloperKey})
        EXPECT_FALSE(unset->isSet());
    // True means that no key was refused. The two credentials left unset above do not count as a
    // failure.
    EXPECT_TRUE(applyOnlineKeys(keys));
    ASSERT_TRUE(RC4Encryption::HasDefaultKey());
    // The output is as long as the 8-byte payload. Without this check the next comparison would
    // also hold for two failed encryptions, both empty.
    EXPECT_EQ(cipherOfDefaultKey().size(), 8u);
    EXPECT_EQ(cipherOfDefaultKey(), cipherOfKeyHex(zvtest::sdkTestValue("rc4DefaultKey")));
    EXPECT_EQ(std::string(AccessKey::Get().CStr()), zvtest::sdkTestValue("accessKey"));
    // The online configuration's host and the publisher-account log-in's fixed values.
    for (const auto& [value, name] : {std::pair{Vexmar::OnlineConfigClient::GetDefaultHost(), "onlineConfigHost"},
                                      std::pair{Vexmar::HovAuthenticationClient::GetGuestKey(), "guestKey"},
                                      std::pair{Vexmar::HovAuthenticationClient::GetDummyPassword(), "dummyPassword"},
                                      std::pair{Vexmar::HovAuthenticationClient::GetDummyEmail(), "dummyEmail"},
                                      std::pair{Vexmar::TrackingCookie::GetCookieUrl(), "trackingCookieUrl"}})
        EXPECT_EQ(std::string(value.CStr()), zvtest::sdkTestValue(name)) << name;
    // The upload feed over https, and no proxy since the element names none.
    EXPECT_FALSE(keys.m_videoUploadProxy.isSet());
    EXPECT_EQ(kz::online::gmvYouTubeClient::getUploadUrl(),
              "https://" + zvtest::sdkTestValue("videoUploadHost") + "/feeds/api/users/default/uploads");
    // The derivation takes its numbers: rounds + pid mod modulus, as a fresh object of them.
    Vexmar::ByteArray configured;
    Vexmar::ByteArray expected;
    // Asserted, since two derivations that failed could leave two equal, empty arrays. The PID and
    // the password are the same on both sides, so only the configured numbers can make the results
    // differ.
    ASSERT_TRUE(Vexmar::KeyDerivation::GetDefault()->DeriveKey(5, "secret", &configured));
    Vexmar::KeyDerivation same(std::stoul(zvtest::sdkTestValue("kdfRounds")), std::stoul(zvtest::sdkTestValue("kdfModulus")));
    ASSERT_TRUE(same.DeriveKey(5, "secret", &expected));
    EXPECT_EQ(configured.GetBytes(), expected.GetBytes());
}

// A key that is not set is skipped without an error, and the value the SDK already has, or lacks,
// stays as it is.
TEST_F(OnlineKeysTest, AKeyLeftOutLeavesTheSdkValueUnset)
{
    OnlineKeys keys;
    // Fills the holder by the name of the configuration's element, without loading a file.
    keys.setValue(kz::String("accessKey"), kz::String("title-key"));
    EXPECT_TRUE(applyOnlineKeys(keys));
    EXPECT_STREQ(AccessKey::Get().CStr(), "title-key");
    // No default key: the SDK refuses to encrypt as before.
    EXPECT_FALSE(RC4Encryption::HasDefaultKey());
    // Shows that applying the keys raised no SDK check. The encryption without a key that follows
    // must raise one, and the second take has to find it.
    EXPECT_TRUE(m_checks.take().empty());
    EXPECT_TRUE(cipherOfDefaultKey().empty());
    EXPECT_FALSE(m_checks.take().empty());

    // An empty set of keys is no request to clear: the access key applied before must survive it.
    OnlineKeys none;
    EXPECT_TRUE(applyOnlineKeys(none));
    EXPECT_STREQ(AccessKey::Get().CStr(), "title-key");
}

// Each case pairs one key the SDK refuses with one it accepts. The call as a whole reports
// failure, yet the good key must be in place afterwards, whichever of the two was refused.
TEST_F(OnlineKeysTest, ARefusedKeyIsNamedNotShownAndTheOthersStillApply)
{
    // One character over the limit, the shortest access key that has to be refused.
    const std::string tooLong(AccessKey::kMaxLength + 1, 'k');
    const struct {
        // The first case's six digits make three bytes, which is refused, while the ten digits of
        // the second make five bytes and pass.
        const char* m_rc4;
        std::string m_access;
        const char* m_refused;
    } cases[] = {
        {"5A3C91", "title-key", "rc4DefaultKey"},
        {"5A3C91E7B2", tooLong, "accessKey"},
    };
    for (const auto& c : cases) {
        // Both statics are cleared for each case. Otherwise the access key accepted in the first
        // case would still be set in the second and hide the refusal.
        AccessKey::Clear();
        RC4Encryption::ClearDefaultKey();
        OnlineKeys keys;
        keys.setValue(kz::String("rc4DefaultKey"), kz::String(c.m_rc4));
        keys.setValue(kz::String("accessKey"), kz::String(c.m_access.c_str()));
        zvtest::LogCapture log;
        EXPECT_FALSE(applyOnlineKeys(keys)) << c.m_refused;
        const std::string text = log.finish();
        EXPECT_NE(text.find(std::string("The online key '") + c.m_refused + "' was refused"), std::string::npos) << text;
        // The log may name the refused key but must not contain the RC4 digits, whether they were
        // refused or accepted.
        EXPECT_EQ(text.find(c.m_rc4), std::string::npos) << text;
        EXPECT_EQ(text.find("title-key"), std::string::npos) << text;
        // Only the refused key stays unset: the first case ends without a default key but with an
        // access key, the second the other way round.
        EXPECT_EQ(RC4Encryption::HasDefaultKey(), std::string(c.m_refused) != "rc4DefaultKey");
        EXPECT_EQ(AccessKey::IsSet(), std::string(c.m_refused) != "accessKey");
    }
}

} // namespace
