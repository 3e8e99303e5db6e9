/*
 * Reads the back-end user's name and password from an XML file, but only after the file's access
 * rights have been checked. load() clears the old texts, checks the rights, parses the file and
 * copies the two settings out.
 */
#include "kz/online/kzGMVLoginInfo.h"

#include "kz/base/kzLogSink.h"
#include "kz/base/kzXMLConfigLoader.h"
#include "kz/file/kzFileManager.h"
#include "platform/os/osFile.h"

#include <string>

namespace kz {

namespace {

// The path on disk: relative paths are under the file manager's working directory.
std::string loginFilePath(const char* path)
{
    std::string full = path;
    // With the working directory "/data", "config/a.xml" becomes "/data/config/a.xml". Absolute
    // and empty paths stay as given.
    if (file::g_fileManager != nullptr && !full.empty() && full[0] != '/') {
        const String folder = file::g_fileManager->getWorkingDirectory();
        if (folder.getLength() > 0)
            full = std::string(folder.getData()) + "/" + full;
    }
    return full;
}

} // namespace

const SettingsSchema& GMVLoginInfo::Settings::schema()
{
    using S = GMVLoginInfo::Settings;
    static const SettingsSchema schema =
        SettingsSchema::of<S>().value<&S::m_loginUser>("LoginUser").value<&S::m_loginPwd>("LoginPwd");
    return schema;
}

bool GMVLoginInfo::load(const char* path)
{
    // Cleared first so that no early return leaves the log-in of a previous load behind.
    m_user = "";
    m_password = "";
    // Checked before the loader opens the file, so contents open to others are not read at all.
    switch (platform::os::getFileAccess(loginFilePath(path).c_str())) {
    case platform::os::FileAccess::Missing:
        return false;
    case platform::os::FileAccess::Shared:
        KZ_LOG_WARNING("'%s' may be read by others -- not reading the log-in it holds\n", path);
        return false;
    case platform::os::FileAccess::OwnerOnly:
        break;
    }
    XMLConfigLoader loader;
    if (!loader.load(String(path)))
        return false;
    loader.loadSettings(String("GMVUser"), &m_settings);
    m_user = m_settings.m_loginUser.text;
    m_password = m_settings.m_loginPwd.text;
    return true;
}

} // namespace kz
