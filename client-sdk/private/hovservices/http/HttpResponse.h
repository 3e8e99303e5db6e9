#pragma once

#include "ViroriDeze/Platform/Core/String.h"

#include <vector>

namespace hs {

// What an HTTP request of the web services brought back: the body, the header lines the request
// sent and the status code (0 until a response arrived).
struct HttpResponse {
    Vexmar::String body;
    std::vector<Vexmar::String> headerLines;
    Vexmar::qInt32 statusCode = 0;
};

} // namespace hs
