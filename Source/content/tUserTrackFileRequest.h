#pragma once

#include "Source/content/tUserTrackFileOperation.h"

#include <cstdint>
#include <vector>

class UserTrackFileListener;

// What the sharing code asks of one track container: members to load or save, in order, followed
// through the listener. Copying a request copies its operations.
struct UserTrackFileRequest {
    std::vector<UserTrackFileOperation> operations;
    int32_t context1 = 0;
    int32_t context2 = 0;
    // Not owned.
    UserTrackFileListener* listener = nullptr;
};
