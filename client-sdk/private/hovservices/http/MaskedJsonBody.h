#pragma once

#include "ViroriDeze/HTTP/HTTPStringBody.h"

namespace hs {

// A JSON request body whose trace dump masks the secrets it carries (the online SDK dumps the
// body when it sends it, the request job when the server refuses it).
class MaskedJsonBody : public Vexmar::HTTPStringBody {
public:
    explicit MaskedJsonBody(const Vexmar::String& content) : HTTPStringBody(content) {}

    void Trace(Vexmar::qUnsignedInt32 uiMask) override;
};

} // namespace hs
