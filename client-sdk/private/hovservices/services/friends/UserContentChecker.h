#pragma once

#include "client-sdk/private/hovservices/core/AsyncCallPool.h"
#include "client-sdk/private/hovservices/core/AsyncResult.h"
#include "client-sdk/private/hovservices/services/friends/FriendInfo.h"

#include <vector>

namespace hs {

// The check of user-written texts (friends' names) against forbidden terms. This platform has no
// such service: every check is refused at once.
class UserContentChecker {
public:
    using Verdicts = std::vector<bool>;

    UserContentChecker() : m_pool(1) {}

    // One verdict per text, true for an acceptable one; here always failed with 0x81000010.
    AsyncResult<Verdicts> ValidateUserContent(const std::vector<Vexmar::String>& texts, const Vexmar::String& localeCode);

    // The texts a check of the list covers, in the order the verdicts come back: for each entry
    // its publisher record's name, then its console record's name.
    static std::vector<Vexmar::String> collectTexts(const FriendsList& list);
    // Replaces each name whose verdict is false by "(Forbidden Terms)".
    static void applyVerdicts(FriendsList& list, const Verdicts& verdicts);

private:
    AsyncCallPool m_pool;
};

} // namespace hs
