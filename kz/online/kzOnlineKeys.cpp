/*
 * Describes the configurable online keys as a settings schema and hands the ones that are set to
 * the SDK and the video upload client. Schema and hand-over share the name table
 * kOnlineKeyAttributes, the first to bind each field to its attribute and the second to name a
 * refused key in the log. applyOnlineKeys works from an already filled OnlineKeys object and
 * pushes its values into process-wide defaults. clearOnlineKeys resets such defaults on the SDK
 * side and leaves the object alone, so the same keys can be applied again.
 */
#include "kz/online/kzOnlineKeys.h"

#include "kz/base/kzLogSink.h"
#include "kz/online/kzOnlineSettings.h"
#include "kz/online/youtube/kzGMVYouTubeClient.h"

#include "Galdermoot/Core/Client/OnlineConfigClient.h"
#include "Galdermoot/Core/Common/AccessKey.h"
#include "Galdermoot/Services/HovAuthentication/src/Client/HovAuthenticationClient.h"
#include "Galdermoot/Services/Tracking/src/TrackingClient/Client/Tracking.h"
#include "Galdermoot/Services/Tracking/src/TrackingClient/Client/TrackingCookie.h"
#include "ViroriDeze/Core/KeyDerivation.h"
#include "ViroriDeze/Core/RC4Encryption.h"

namespace kz::online {

const SettingsSchema& OnlineKeys::schema()
{
    using S = OnlineKeys;
    // Built once, on the first call. The position in the name table ties a field to its attribute,
    // and applyOnlineKeys repeats the same numbers: 2 is m_accessKey in both places. Reordering
    // the table means changing both, or values land in the wrong field and the log names the wrong
    // key.
    static const SettingsSchema schema = SettingsSchema::of<S>()
                                             .value<&S::m_rc4DefaultKey>(kOnlineKeyAttributes[0])
                                             .value<&S::m_natMarker>(kOnlineKeyAttributes[1])
                                             .value<&S::m_accessKey>(kOnlineKeyAttributes[2])
                                             .value<&S::m_kdfRounds>(kOnlineKeyAttributes[3])
                                             .value<&S::m_kdfModulus>(kOnlineKeyAttributes[4])
                                             .value<&S::m_onlineConfigHost>(kOnlineKeyAttributes[5])
                                             .value<&S::m_guestKey>(kOnlineKeyAttributes[6])
                                             .value<&S::m_dummyPassword>(kOnlineKeyAttributes[7])
                                             .value<&S::m_dummyEmail>(kOnlineKeyAttributes[8])
                                             .value<&S::m_trackingPassword>(kOnlineKeyAttributes[9])
                                             .value<&S::m_trackingCookieUrl>(kOnlineKeyAttributes[10])
                                             .value<&S::m_videoUploadHost>(kOnlineKeyAttributes[11])
                                             .value<&S::m_videoUploadProxy>(kOnlineKeyAttributes[12])
                                             .value<&S::m_onlineConfigId>(kOnlineKeyAttributes[13])
                                             .value<&S::m_socialWebHost>(kOnlineKeyAttributes[14])
                                             .value<&S::m_socialGraphHost>(kOnlineKeyAttributes[15])
                                             .value<&S::m_socialAppId>(kOnlineKeyAttributes[16])
                                             .value<&S::m_socialPageLink>(kOnlineKeyAttributes[17])
                                             .value<&S::m_videoSiteOAuthHost>(kOnlineKeyAttributes[18])
                                             .value<&S::m_videoSiteUploadHost>(kOnlineKeyAttributes[19])
                                             .value<&S::m_videoSiteClientId>(kOnlineKeyAttributes[20])
                                             .value<&S::m_videoSiteClientSecret>(kOnlineKeyAttributes[21])
                                             .value<&S::m_videoSiteScope>(kOnlineKeyAttributes[22])
                                             .value<&S::m_videoSiteGrantType>(kOnlineKeyAttributes[23])
                                             .value<&S::m_videoSiteDeveloperKey>(kOnlineKeyAttributes[24])
                                             .value<&S::m_videoSiteMediaNamespace>(kOnlineKeyAttributes[25])
                                             .value<&S::m_videoSiteSiteNamespace>(kOnlineKeyAttributes[26])
                                             .value<&S::m_videoSiteCategoryScheme>(kOnlineKeyAttributes[27])
                                             .value<&S::m_videoSiteHomePage>(kOnlineKeyAttributes[28]);
    return schema;
}

namespace {

// A key that isn't set counts as success and its setter isn't called, so whatever default was in
// force stays. False therefore means that a value was present and the setter turned it down.
bool applyKey(const SettingValue& value, const char* name, bool (*setter)(const char*))
{
    if (!value.isSet() || setter(value.text.getData()))
        return true;
    // The value itself is a secret: only the key's name is logged.
    KZ_LOG_ERROR("The online key '%s' was refused by the SDK\n", name);
    return false;
}

// Adapts the upload client's function to the setter type applyKey expects. It returns true
// unconditionally, so the host never counts as refused.
bool setUploadHost(const char* host)
{
    gmvYouTubeClient::setUploadHost(host);
    return true;
}

// As with the host, no refusal can be reported for the proxy.
bool setUploadProxy(const char* proxy)
{
    gmvYouTubeClient::setUploadProxy(proxy);
    return true;
}

} // namespace

// True when no setter refused its value, which includes the case where no key is set at all. A
// refusal neither stops the remaining keys nor takes back those already applied.
bool applyOnlineKeys(const OnlineKeys& keys)
{
    bool applied = applyKey(keys.m_rc4DefaultKey, kOnlineKeyAttributes[0], &Vexmar::RC4Encryption::SetDefaultKeyHex);
    // The call has to stand to the left of &&. With applied first, one refused key would
    // short-circuit all the later setters; this way a refused guest key still lets the dummy
    // password and email through, and the result is false.
    applied = applyKey(keys.m_accessKey, kOnlineKeyAttributes[2], &Vexmar::AccessKey::Set) && applied;
    // The rounds travel as text like the other keys. applyKey doesn't check that they form a
    // number, so judging them is left to the setter.
    applied = applyKey(keys.m_kdfRounds, kOnlineKeyAttributes[3], &Vexmar::KeyDerivation::SetDefaultBaseRounds) && applied;
    applied = applyKey(keys.m_kdfModulus, kOnlineKeyAttributes[4], &Vexmar::KeyDerivation::SetDefaultModulus) && applied;
    applied = applyKey(keys.m_onlineConfigHost, kOnlineKeyAttributes[5], &Vexmar::OnlineConfigClient::SetDefaultHost) &&
              applied;
    applied = applyKey(keys.m_guestKey, kOnlineKeyAttributes[6], &Vexmar::HovAuthenticationClient::SetGuestKey) && applied;
    applied = applyKey(keys.m_dummyPassword, kOnlineKeyAttributes[7], &Vexmar::HovAuthenticationClient::SetDummyPassword) &&
              applied;
    applied = applyKey(keys.m_dummyEmail, kOnlineKeyAttributes[8], &Vexmar::HovAuthenticationClient::SetDummyEmail) &&
              applied;
    applied = applyKey(keys.m_trackingPassword, kOnlineKeyAttributes[9], &Vexmar::SetTrackingPassword) && applied;
    applied = applyKey(keys.m_trackingCookieUrl, kOnlineKeyAttributes[10], &Vexmar::TrackingCookie::SetCookieUrl) &&
              applied;
    // This key and the next go to the local adapters, so they can't turn the result false.
    applied = applyKey(keys.m_videoUploadHost, kOnlineKeyAttributes[11], &setUploadHost) && applied;
    applied = applyKey(keys.m_videoUploadProxy, kOnlineKeyAttributes[12], &setUploadProxy) && applied;
    // m_natMarker, m_onlineConfigId, the social and the video site's keys have no SDK setter: the game's back-end wrapper reads them
    // from the keys (the marker for its address-translation adapter).
    return applied;
}

// Takes no keys and reports nothing. Code that needs these defaults afterwards has to call
// applyOnlineKeys again first.
void clearOnlineKeys()
{
    Vexmar::AccessKey::Clear();
    Vexmar::RC4Encryption::ClearDefaultKey();
    Vexmar::KeyDerivation::GetDefault()->Clear();
    Vexmar::OnlineConfigClient::ClearDefaultHost();
    Vexmar::HovAuthenticationClient::ClearConfiguredValues();
    // The password is reset by passing null straight to its setter; applyKey would be no help, as
    // it skips unset values.
    Vexmar::SetTrackingPassword(nullptr);
}

} // namespace kz::online
