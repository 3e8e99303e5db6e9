#pragma once

#include "kz/online/stats/gmvclient/kzGMVUserStorageService.h"

#include <cstdint>
#include <initializer_list>

// What the content tasks ask of the local player and the keys they hand to user storage.
namespace kz::online::pallastre {

enum SignInState : int32_t {
    SignedOut = 0,
    SignedInLocally = 1,
    SignedInOnline = 2,
};

// The sign-in state of the local user of that index: signed in when the profile manager has a
// profile there, online when it is the active profile and that is online.
int32_t signInState(int32_t userIndex);
bool isSignedIn(int32_t userIndex);
// The profile manager's online flag of the active local user.
bool isActiveUserOnline();
// The active profile's principal id (0 without one).
uint64_t activePrincipalId();

// User-storage search properties, each an unsigned 64-bit value under its id.
GMVUserStorageService::Properties storageProperties(std::initializer_list<std::pair<uint32_t, uint64_t>> values);

} // namespace kz::online::pallastre
