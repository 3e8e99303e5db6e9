#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"
#include "ViroriDeze/Platform/Core/RootObject.h"

namespace Vexmar {

// The sink of a response body. Answering false aborts the transfer.
class HTTPWriter : public RootObject {
public:
    virtual ~HTTPWriter() = default;
    virtual bool Write(const void* pData, qUnsignedInt32 uiLength) = 0;
};

// The source of a PUT body: bytes copied, 0 at the end.
class HTTPReader : public RootObject {
public:
    virtual ~HTTPReader() = default;
    virtual qUnsignedInt32 Read(void* pBuffer, qUnsignedInt32 uiMax) = 0;
    virtual qUnsignedInt32 GetSize() = 0;
};

} // namespace Vexmar
