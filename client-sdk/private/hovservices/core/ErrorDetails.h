#pragma once

#include "ViroriDeze/Platform/Core/String.h"

#include "client-sdk/private/hovservices/core/ResultCodes.h"

namespace hs {

// The outcome of an asynchronous result: a plain value, copied freely.
struct ErrorDetails {
    ErrorDetails() = default;
    ErrorDetails(Vexmar::qResult iCode, const Vexmar::String& strDescription, const Vexmar::qChar* szFilename = "",
                 Vexmar::qInt32 iLine = -1);

    // "ErrorDetails: [Filename: f (Line #n), ]Details: d [0xcode]".
    Vexmar::String toString() const;

    Vexmar::qResult code = kUnsetCode;
    Vexmar::String description = "N/A";
    Vexmar::String filename;
    Vexmar::qInt32 line = -1;
};

} // namespace hs
