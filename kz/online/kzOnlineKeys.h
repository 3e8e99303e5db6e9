#pragma once

#include "kz/base/kzSettings.h"

namespace kz::online {

// The online SDK's keys, attributes of the configuration's online element (their names are
// kOnlineKeyAttributes): the default payload key, the address-translation marker, the
// application's access key, the base rounds and modulus of the password's key derivation
// (decimal numbers that must match the authentication service's), the online configuration
// service's host, and the publisher-account log-in's guest key, dummy password and dummy e-mail
// (which the back end must agree with), and the tracking client's fixed password and the URL its
// cookies are kept under, and the video upload feed's host and HTTP proxy, and the title's online
// configuration id (which the game's back-end wrapper reads, with the access key and the NAT marker), and the
// social network's web and graph hosts, the game's identifier there and its page's address (which the
// game's social service reads), and the video site's OAuth and upload hosts, the game's client
// identifier, secret and developer key there, the scope and device grant type it asks for, the
// namespaces and category scheme of an upload's entry and the home page reported after an upload
// (which the game's video service reads). Each one the element leaves out stays unset.
class OnlineKeys : public SettingsOf<OnlineKeys> {
public:
    SettingValue m_rc4DefaultKey;
    SettingValue m_natMarker;
    SettingValue m_accessKey;
    SettingValue m_kdfRounds;
    SettingValue m_kdfModulus;
    SettingValue m_onlineConfigHost;
    SettingValue m_guestKey;
    SettingValue m_dummyPassword;
    SettingValue m_dummyEmail;
    SettingValue m_trackingPassword;
    SettingValue m_trackingCookieUrl;
    SettingValue m_videoUploadHost;
    SettingValue m_videoUploadProxy;
    SettingValue m_onlineConfigId;
    SettingValue m_socialWebHost;
    SettingValue m_socialGraphHost;
    SettingValue m_socialAppId;
    SettingValue m_socialPageLink;
    SettingValue m_videoSiteOAuthHost;
    SettingValue m_videoSiteUploadHost;
    SettingValue m_videoSiteClientId;
    SettingValue m_videoSiteClientSecret;
    SettingValue m_videoSiteScope;
    SettingValue m_videoSiteGrantType;
    SettingValue m_videoSiteDeveloperKey;
    SettingValue m_videoSiteMediaNamespace;
    SettingValue m_videoSiteSiteNamespace;
    SettingValue m_videoSiteCategoryScheme;
    SettingValue m_videoSiteHomePage;

    static const SettingsSchema& schema();
};

// Hands each key that is set to its SDK setter, before the back end's layer starts. False (with
// a log line naming the key) when a setter refuses its value; the other keys are applied all the
// same, and a key left unset leaves the SDK's value as it was.
bool applyOnlineKeys(const OnlineKeys& keys);
// Takes the keys that the SDK keeps in its own memory back from it, before the SDK stops.
void clearOnlineKeys();

} // namespace kz::online
