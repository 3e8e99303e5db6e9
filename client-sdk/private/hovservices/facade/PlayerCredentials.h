#pragma once

#include "ViroriDeze/Platform/Core/String.h"

namespace hs {

class JsonValue;

// The player's web-services identity: the token and account id of the log-in answer, and the
// user name and password the game gave, still to be sent while the log-in flag is set.
struct PlayerCredentials {
    PlayerCredentials(const Vexmar::String& strUserName, const Vexmar::String& strPassword);

    // Reads the token and account id from the log-in answer's object; false when either is
    // missing (traced).
    bool parse(const JsonValue& object);
    // For traces: the password masked and the token shown only by its length.
    Vexmar::String toString() const;

    Vexmar::String token;
    Vexmar::String accountId;
    bool loginFlag = true;
    Vexmar::String userName;
    Vexmar::String password;
};

} // namespace hs
