#pragma once

#include "ViroriDeze/HTTP/HTTPBody.h"
#include "ViroriDeze/Platform/Core/String.h"

namespace Vexmar {

// A POST body over a copy of a text.
class HTTPStringBody : public HTTPBody {
public:
    explicit HTTPStringBody(const String& content);

    qUnsignedInt32 GetContentLength() override { return m_content.GetLength(); }
    qUnsignedInt32 Read(void* pBuffer, qUnsignedInt32 uiMax) override;
    void Trace(qUnsignedInt32 uiMask) override;

    String GetContent() const { return m_content; }

private:
    String m_content;
    qUnsignedInt32 m_uiPosition = 0;
};

} // namespace Vexmar
