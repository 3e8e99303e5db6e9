#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"

#include <vector>

namespace Vexmar {

// A private copy of a password or key text, wiped when it goes: the jobs that carry a secret past
// their caller's return keep it in one of these. Null is copied as the empty text.
class SecretCopy {
public:
    explicit SecretCopy(const qChar* szText = nullptr) { Assign(szText); }
    SecretCopy(const SecretCopy& other) : SecretCopy(other.CStr()) {}
    SecretCopy& operator=(const SecretCopy& other);
    ~SecretCopy() { Wipe(); }

    void Assign(const qChar* szText);
    const qChar* CStr() const { return m_vText.data(); }
    bool IsEmpty() const { return m_vText.size() <= 1; }

private:
    void Wipe();

    std::vector<qChar> m_vText;
};

} // namespace Vexmar
