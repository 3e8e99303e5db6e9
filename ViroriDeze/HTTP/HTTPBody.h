#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"
#include "ViroriDeze/Platform/Core/RootObject.h"

namespace Vexmar {

// The source of a POST body.
class HTTPBody : public RootObject {
public:
    virtual ~HTTPBody() = default;
    virtual qUnsignedInt32 GetContentLength() = 0;
    virtual qUnsignedInt32 Read(void* pBuffer, qUnsignedInt32 uiMax) = 0;
    // "Content-Length: " and the length, when the mask shares a bit with the trace mask.
    virtual void Trace(qUnsignedInt32 uiMask);
};

} // namespace Vexmar
