#pragma once

#include "ViroriDeze/Platform/Core/String.h"

#include <memory>

namespace hs {

class JsonValue;

// One friend on the publisher's own platform, read from one element of the relationships answer.
struct VelbyInfo {
    // The record of an element; invalid (traced) when the element is not an object of at least six
    // members. Unknown members and known ones of another type are traced and skipped.
    static std::shared_ptr<VelbyInfo> fromJson(const JsonValue& element);

    Vexmar::String accountIdFrom;
    Vexmar::String accountIdTo;
    Vexmar::String userNameTo;
    Vexmar::qInt32 relation = 0;
    bool onBlacklist = false;
    Vexmar::String friendsDate;
    bool valid = false;
};

} // namespace hs
