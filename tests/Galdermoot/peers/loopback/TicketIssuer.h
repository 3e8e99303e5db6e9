#pragma once

#include "ViroriDeze/Core/ByteArray.h"
#include "ViroriDeze/Platform/Core/PlatformTypes.h"

#include <cstddef>
#include <map>
#include <string>

namespace Vexmar {
class Buffer;
}

namespace gmloopback {

// The bytes as lower-case hexadecimal digits, two per byte.
std::string HexOf(const Vexmar::qByte* pBytes, std::size_t uiSize);
// The bytes of hexadecimal digits, two per byte; false for an empty or odd text or a non-digit.
bool FromHex(const char* szText, Vexmar::ByteArray::Bytes* pBytes);

// The authentication server's side of the ticket authentication, for the tests: accounts (name,
// principal id and the key derived from the password as the client derives it), the answers of
// Login (16 random bytes under the user's key) and of RequestTicket (a session key, the target
// and the ticket data under the requester's key), and the ticket data (the owner and the session
// key under the target's key). Accounts can be kept in a JSON file that several processes of the
// back end read; the file holds derived keys, never passwords.
class TicketIssuer {
public:
    // The secure server's principal, whose key opens the tickets made for it.
    static constexpr Vexmar::qUnsignedInt32 kSecureServerPrincipal = 2;

    struct Account {
        std::string m_strName;
        Vexmar::qUnsignedInt32 m_pid = 0;
        Vexmar::ByteArray::Bytes m_key;
    };

    // False for an empty name, principal 0, a name or principal already taken, or when the key
    // cannot be derived (the derivation is not configured).
    bool AddAccount(const std::string& strName, Vexmar::qUnsignedInt32 pid, const std::string& strPassword);
    // An account made from the key the account management protocol carries (the password-only
    // derivation): the principal's rounds are added to it. False as for AddAccount.
    bool AddAccountFromBaseKey(const std::string& strName, Vexmar::qUnsignedInt32 pid,
                               const Vexmar::ByteArray::Bytes& baseKey);
    // A principal id no account has, from 5000 on.
    Vexmar::qUnsignedInt32 NextFreePrincipal() const;
    bool RemoveAccount(const std::string& strName);
    const Account* FindByName(const std::string& strName) const;
    const Account* FindByPrincipal(Vexmar::qUnsignedInt32 pid) const;

    // The Login answer: 0x00010001 with the principal and the enciphered answer, or 0x80030064 for
    // an unknown name.
    Vexmar::qResult Login(const std::string& strName, Vexmar::qUnsignedInt32* ppid, Vexmar::Buffer* pAnswer) const;
    // The RequestTicket answer: 0x00010001, or 0x8003006B (InvalidPID) for an unknown principal.
    Vexmar::qResult RequestTicket(Vexmar::qUnsignedInt32 pidSource, Vexmar::qUnsignedInt32 pidTarget,
                                  Vexmar::Buffer* pAnswer) const;
    // Ticket data for the owner, readable by the target alone; false for an unknown target.
    bool MakeTicketData(Vexmar::qUnsignedInt32 pidOwner, Vexmar::qUnsignedInt32 pidTarget,
                        const Vexmar::ByteArray& oSessionKey, Vexmar::Buffer* pTicketData) const;

    // Reads the accounts file, replacing the accounts held; false (accounts unchanged) when it is
    // missing or malformed. Writing goes through a temporary file renamed over the old one.
    bool Load(const std::string& strPath);
    bool Save(const std::string& strPath) const;

    // Random bytes for keys and answers.
    static void RandomBytes(Vexmar::qByte* pBytes, std::size_t uiSize);

private:
    std::map<std::string, Account> m_mapAccounts;
};

} // namespace gmloopback
