#pragma once

#include "kz/base/kzSettings.h"
#include "kz/base/kzString.h"

namespace kz {

// The back-end user's log-in as the user configuration file ("config/conf_gmvuser.xml", root
// "GmvUser", block "GMVUser") gives it. The project ships no such file. The file holds a
// password: it is read only when nobody but its owner may read it, and the password is never
// logged.
class GMVLoginInfo {
public:
    static constexpr const char* kPath = "config/conf_gmvuser.xml";

    class Settings : public SettingsOf<Settings> {
    public:
        SettingValue m_loginUser;
        SettingValue m_loginPwd;

        static const SettingsSchema& schema();
    };

    // Reads the file at the path (relative to the file manager's working folder). A missing
    // file leaves both texts empty; so does a file that others may read (with a warning).
    // True when the file was read.
    bool load(const char* path = kPath);

    const String& getUser() const { return m_user; }
    const String& getPassword() const { return m_password; }
    Settings& getSettings() { return m_settings; }

private:
    Settings m_settings;
    String m_user;
    String m_password;
};

} // namespace kz
