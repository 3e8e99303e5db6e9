#include "platform/velby/nimbeClient.h"

#include "platform/os/osFile.h"
#include "platform/velby/velby.h"
#include "platform/velby/velbyInternal.h"
#include "platform/velby/velbyLocalStore.h"

namespace zk::nimbeclient {

namespace {

using platform::velby::detail::log;

// The password of the account, when its file may be read by its owner only.
bool readPassword(const std::string& folder, std::string& out)
{
    const std::string path = folder + "/password";
    switch (platform::os::getFileAccess(path.c_str())) {
    case platform::os::FileAccess::Missing:
        log(3, "Launcher: no password file; the log-in details are not given\n");
        return false;
    case platform::os::FileAccess::Shared:
        log(3,
            "Launcher: the password file may be read by others and is refused; make it readable by its owner only\n");
        return false;
    case platform::os::FileAccess::OwnerOnly:
        break;
    }
    std::string text;
    if (!platform::velby::readLocalFile(path, text) || text.size() > platform::velby::kMaxLocalText) {
        log(3, "Launcher: the password file is not readable\n");
        return false;
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    out.swap(text);
    return true;
}

} // namespace

void NimbeClient::GetLoginDetails(int flags, IGetLoginDetailsListener* listener)
{
    platform::velby::detail::recordCall("NimbeClient::GetLoginDetails(" + std::to_string(flags) + ")");
    m_listener = listener;
}

void NimbeClient::Update()
{
    if (m_listener == nullptr)
        return;
    const std::string folder = platform::velby::getPlatformFolder();
    std::string text;
    platform::velby::LocalAccount account;
    if (folder.empty() || !platform::velby::readLocalFile(folder + "/account.json", text) ||
        !platform::velby::parseAccount(text, account)) {
        m_listener = nullptr;
        return;
    }
    IGetLoginDetailsListener* listener = m_listener;
    m_listener = nullptr;
    std::string password;
    if (!readPassword(folder, password))
        return;
    platform::velby::detail::recordCall("IGetLoginDetailsListener::OnLoginDetails(" + account.userName + ")");
    const std::u16string wide = toUtf16(password);
    listener->OnLoginDetails(account.userName.c_str(), wide.c_str());
}

std::u16string toUtf16(const std::string& text)
{
    std::u16string out;
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int extra = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : -1;
        uint32_t code = extra == 0 ? lead : extra == 1 ? lead & 0x1Fu : extra == 2 ? lead & 0x0Fu : lead & 0x07u;
        bool valid = extra >= 0 && i + static_cast<size_t>(extra) < text.size();
        for (int k = 1; valid && k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
            valid = (next & 0xC0u) == 0x80u;
            code = (code << 6) | (next & 0x3Fu);
        }
        static constexpr uint32_t kLowest[4] = {0, 0x80, 0x800, 0x10000};
        if (valid && extra > 0 && (code < kLowest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)))
            valid = false;
        if (!valid) {
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        i += static_cast<size_t>(extra) + 1;
        if (code >= 0x10000) {
            code -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
    }
    return out;
}

} // namespace zk::nimbeclient
