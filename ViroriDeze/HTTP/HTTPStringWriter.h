#pragma once

#include "ViroriDeze/HTTP/HTTPWriter.h"
#include "ViroriDeze/Platform/Core/StringStream.h"

namespace Vexmar {

// Collects a response body as text: each chunk contributes its text up to its first NUL byte.
class HTTPStringWriter : public HTTPWriter {
public:
    bool Write(const void* pData, qUnsignedInt32 uiLength) override;

    const qChar* GetText() const { return m_stream.CStr(); }
    StringStream& GetStream() { return m_stream; }

private:
    StringStream m_stream;
};

} // namespace Vexmar
