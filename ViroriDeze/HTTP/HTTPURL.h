#pragma once

#include "ViroriDeze/Platform/Core/String.h"

namespace Vexmar {

// A URL in its nine parts. The engines request its text form, so empty parts are dropped and a
// missing path becomes "/".
class HTTPURL {
public:
    HTTPURL();
    explicit HTTPURL(const qChar* szText);

    // Fills the parts from the text; a text without "://" is taken as http (with a Warning).
    void Parse(const qChar* szText);
    String ToString() const;
    // The text form for logs and descriptions: a password and the value of a "token" query
    // parameter read "****".
    String ToRedactedString() const;

    String m_scheme;
    String m_user;
    String m_password;
    String m_host;
    qInt32 m_iPort = 0;
    String m_path;
    String m_parameters;
    String m_query;
    String m_fragment;
};

} // namespace Vexmar
