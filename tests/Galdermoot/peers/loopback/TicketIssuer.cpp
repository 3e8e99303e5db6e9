/*
 * Keeps accounts, each with a name, a principal id and a derived key, and issues encrypted log-in
 * answers and tickets from them. Accounts come from AddAccount, AddAccountFromBaseKey or a JSON
 * file read by Load and written by Save. Login encrypts under the account's own key; RequestTicket
 * nests data for the target inside an answer for the source. The map is keyed by name, so look-ups
 * by principal walk through it.
 */
#include "tests/Galdermoot/peers/loopback/TicketIssuer.h"

#include "Galdermoot/Core/Client/AuthenticationResults.h"
#include "Galdermoot/Core/Client/TicketLayout.h"
#include "Galdermoot/Core/Common/KerberosEncryption.h"

#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Core/KeyDerivation.h"
#include "ViroriDeze/Platform/Core/Result.h"

#include <cjson/cJSON.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>

namespace gmloopback {

using namespace Vexmar;

namespace {

// Answered when the source is unknown or the target's ticket data cannot be made.
constexpr qResult kInvalidPID = qResult(0x8003006Bu);
constexpr std::size_t kLoginAnswerLength = 16;

ByteArray KeyOf(const TicketIssuer::Account& account)
{
    return ByteArray(account.m_key.data(), static_cast<qUnsignedInt32>(account.m_key.size()));
}

} // namespace

// Reads two digits per byte: "0aff" gives 10 and 255. Empty or odd-length text fails before pBytes
// is touched; a later failure leaves the bytes read so far.
bool FromHex(const char* szText, ByteArray::Bytes* pBytes)
{
    const std::string text = szText != nullptr ? szText : "";
    if (text.empty() || text.size() % 2 != 0)
        return false;
    pBytes->clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        unsigned int uiByte = 0;
        if (std::sscanf(text.c_str() + i, "%2x", &uiByte) != 1)
            return false;
        pBytes->push_back(static_cast<qByte>(uiByte));
    }
    return true;
}

std::string HexOf(const qByte* pBytes, std::size_t uiSize)
{
    std::string text;
    // Two digits and the terminating null. The padding in %02x keeps 10 as "0a", so that FromHex
    // can read the text back in pairs.
    char digits[3];
    for (std::size_t i = 0; i < uiSize; ++i) {
        std::snprintf(digits, sizeof(digits), "%02x", pBytes[i]);
        text += digits;
    }
    return text;
}

void TicketIssuer::RandomBytes(qByte* pBytes, std::size_t uiSize)
{
    static std::random_device s_device;
    // One draw from the device per byte, of which the cast keeps the low 8 bits.
    for (std::size_t i = 0; i < uiSize; ++i)
        pBytes[i] = static_cast<qByte>(s_device());
}

bool TicketIssuer::AddAccount(const std::string& strName, qUnsignedInt32 pid, const std::string& strPassword)
{
    // Names and principals must both be unique, because accounts are looked up by either.
    // Principal 0 is refused.
    if (strName.empty() || pid == 0 || m_mapAccounts.count(strName) != 0 || FindByPrincipal(pid) != nullptr)
        return false;
    ByteArray key;
    // The key depends on the principal as well as the password, and only the key is stored; an
    // account's pid cannot be changed without deriving its key again.
    if (!KeyDerivation::GetDefault()->DeriveKey(pid, strPassword.c_str(), &key))
        return false;
    m_mapAccounts[strName] = Account{strName, pid, key.GetBytes()};
    return true;
}

bool TicketIssuer::AddAccountFromBaseKey(const std::string& strName, qUnsignedInt32 pid, const ByteArray::Bytes& baseKey)
{
    if (strName.empty() || pid == 0 || baseKey.empty() || m_mapAccounts.count(strName) != 0 ||
        FindByPrincipal(pid) != nullptr)
        return false;
    Buffer oBaseKey;
    oBaseKey.Write(baseKey.data(), static_cast<qUnsignedInt32>(baseKey.size()));
    ByteArray key;
    // Uses the DeriveKey overload that starts from a base key instead of a password; the principal
    // still goes into the result.
    if (!KeyDerivation::GetDefault()->DeriveKey(pid, oBaseKey, &key))
        return false;
    m_mapAccounts[strName] = Account{strName, pid, key.GetBytes()};
    return true;
}

qUnsignedInt32 TicketIssuer::NextFreePrincipal() const
{
    // Takes the lowest free id from 5000 up: with 5000 and 5001 in use it gives 5002. The id is
    // not reserved until an account is added with it.
    qUnsignedInt32 pid = 5000;
    while (FindByPrincipal(pid) != nullptr)
        ++pid;
    return pid;
}

bool TicketIssuer::RemoveAccount(const std::string& strName) { return m_mapAccounts.erase(strName) != 0; }

// The pointer leads into the map and is good until that account is removed or Load replaces the
// accounts.
const TicketIssuer::Account* TicketIssuer::FindByName(const std::string& strName) const
{
    const auto it = m_mapAccounts.find(strName);
    return it != m_mapAccounts.end() ? &it->second : nullptr;
}

const TicketIssuer::Account* TicketIssuer::FindByPrincipal(qUnsignedInt32 pid) const
{
    for (const auto& [name, account] : m_mapAccounts)
        if (account.m_pid == pid)
            return &account;
    return nullptr;
}

qResult TicketIssuer::Login(const std::string& strName, qUnsignedInt32* ppid, Buffer* pAnswer) const
{
    const Account* pAccount = FindByName(strName);
    if (pAccount == nullptr)
        return AuthenticationResult::InvalidUsername;
    // No password is compared here: the answer is 16 fresh random bytes encrypted under the
    // account's key, which only a holder of that key can decrypt. The principal is written only
    // once encryption has succeeded.
    qByte abyAnswer[kLoginAnswerLength];
    RandomBytes(abyAnswer, sizeof(abyAnswer));
    Buffer oPlain;
    oPlain.Write(abyAnswer, sizeof(abyAnswer));
    if (!KerberosEncryption::Encrypt(oPlain, *pAnswer, KeyOf(*pAccount)))
        return QResult::Unknown;
    *ppid = pAccount->m_pid;
    return QResult::Success;
}

bool TicketIssuer::MakeTicketData(qUnsignedInt32 pidOwner, qUnsignedInt32 pidTarget, const ByteArray& oSessionKey,
                                  Buffer* pTicketData) const
{
    const Account* pTarget = FindByPrincipal(pidTarget);
    if (pTarget == nullptr)
        return false;
    Buffer oPlain;
    TicketLayout::WriteTicketData(oPlain, pidOwner, oSessionKey);
    // Encrypted under the target's key, not the owner's, so the owner can only pass it on while
    // the target can read the owner's id and session key from it.
    return KerberosEncryption::Encrypt(oPlain, *pTicketData, KeyOf(*pTarget));
}

qResult TicketIssuer::RequestTicket(qUnsignedInt32 pidSource, qUnsignedInt32 pidTarget, Buffer* pAnswer) const
{
    const Account* pSource = FindByPrincipal(pidSource);
    if (pSource == nullptr)
        return kInvalidPID;
    // A new session key for each ticket. It goes out twice: inside the ticket data for the target
    // and beside it in the answer for the source, so both ends come to share it.
    qByte abyKey[TicketLayout::kKeyLength];
    RandomBytes(abyKey, sizeof(abyKey));
    const ByteArray oSessionKey(abyKey, sizeof(abyKey));
    Buffer oTicketData;
    // An unknown target and a failed encryption both end here with the same code.
    if (!MakeTicketData(pidSource, pidTarget, oSessionKey, &oTicketData))
        return kInvalidPID;
    Buffer oPlain;
    TicketLayout::WriteTicketAnswer(oPlain, oSessionKey, pidTarget, oTicketData);
    return KerberosEncryption::Encrypt(oPlain, *pAnswer, KeyOf(*pSource)) ? QResult::Success : QResult::Unknown;
}

bool TicketIssuer::Load(const std::string& strPath)
{
    std::ifstream in(strPath);
    if (!in)
        return false;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    cJSON* pRoot = cJSON_Parse(text.c_str());
    // Text that does not parse gives a null root, which cJSON_IsArray reports as false and
    // cJSON_Delete accepts.
    if (!cJSON_IsArray(pRoot)) {
        cJSON_Delete(pRoot);
        return false;
    }
    // Entries are collected apart and swapped in only if all are valid, so a bad file leaves the
    // present accounts as they were.
    std::map<std::string, Account> mapRead;
    bool bValid = true;
    const cJSON* pItem = nullptr;
    cJSON_ArrayForEach(pItem, pRoot)
    {
        const cJSON* pName = cJSON_GetObjectItemCaseSensitive(pItem, "name");
        const cJSON* pPid = cJSON_GetObjectItemCaseSensitive(pItem, "pid");
        const cJSON* pKey = cJSON_GetObjectItemCaseSensitive(pItem, "key");
        Account account;
        // The order matters: the types are checked before the values are read, and the range
        // before the cast to 32 bits, where 4294967295 is the largest id. FromHex fills the key
        // before its length is compared.
        if (!cJSON_IsString(pName) || !cJSON_IsNumber(pPid) || !cJSON_IsString(pKey) || pPid->valuedouble < 1 ||
            pPid->valuedouble > 4294967295.0 || !FromHex(pKey->valuestring, &account.m_key) ||
            account.m_key.size() != TicketLayout::kKeyLength) {
            bValid = false;
            break;
        }
        account.m_strName = pName->valuestring;
        account.m_pid = static_cast<qUnsignedInt32>(pPid->valuedouble);
        // A later entry with the same name replaces the earlier one.
        mapRead[account.m_strName] = account;
    }
    // The items belong to the root, so names and keys must have been copied by now. The break
    // above also leads here, so the tree is freed either way.
    cJSON_Delete(pRoot);
    if (bValid)
        m_mapAccounts.swap(mapRead);
    return bValid;
}

bool TicketIssuer::Save(const std::string& strPath) const
{
    cJSON* pRoot = cJSON_CreateArray();
    for (const auto& [name, account] : m_mapAccounts) {
        cJSON* pItem = cJSON_CreateObject();
        cJSON_AddStringToObject(pItem, "name", name.c_str());
        cJSON_AddNumberToObject(pItem, "pid", account.m_pid);
        cJSON_AddStringToObject(pItem, "key", HexOf(account.m_key.data(), account.m_key.size()).c_str());
        cJSON_AddItemToArray(pRoot, pItem);
    }
    char* szText = cJSON_Print(pRoot);
    cJSON_Delete(pRoot);
    // Written beside the target and then renamed over it, so a failed write does not damage an
    // existing file.
    const std::string strTemporary = strPath + ".tmp";
    bool bWritten = false;
    {
        std::ofstream out(strTemporary, std::ios::trunc);
        out << szText;
        // Flushed before the state is tested, so that buffered write errors are seen. The scope
        // then closes the file before the rename.
        out.flush();
        bWritten = static_cast<bool>(out);
    }
    cJSON_free(szText);
    if (!bWritten || std::rename(strTemporary.c_str(), strPath.c_str()) != 0) {
        std::remove(strTemporary.c_str());
        return false;
    }
    return true;
}

} // namespace gmloopback
