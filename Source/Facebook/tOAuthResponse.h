#pragma once

// The texts of the social network's sign-in and posts: percent-encoding, parameter strings, the
// sign-in dialog's address, query lines, the success page's redirect and the graph's answers. All
// of them read text from outside (addresses the browser reports, answers of the graph): nothing
// here trusts its input's length or form.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace SnsGraph {

// Parameter names to values, in ascending byte order of the names.
using ParamMap = std::map<std::string, std::string>;

// Digits, letters and "~-_." stay; every other byte becomes "%" and two upper-case hex digits.
std::string urlEncode(std::string_view text);
// Each entry as encoded name "=" encoded value, in name order, joined by "&".
std::string buildParamString(const ParamMap& params);
// "https://" + webHost + "/dialog/oauth?" + the parameter string; empty for no parameters.
std::string buildDialogUrl(const ParamMap& params, std::string_view webHost);
// A query line (or a request line, whose protocol is cut) split into the path before the first
// "?" and its parameters: "+" reads as a space and "%" with two hex digits as their byte (a "%"
// without them stays as it is); a piece without "=" is a name with an empty value; a name already
// in params keeps its value. Names are not decoded.
void parseQuery(std::string line, std::string& path, ParamMap& params);
// {"name":"value",...} in name order, nothing escaped; empty for an empty map.
std::string toJsonObject(const ParamMap& params);

// What an OAuth answer carries.
class OAuthResponse {
public:
    virtual ~OAuthResponse() = default;
    virtual bool parse(const std::string& address) = 0;

    // No error, and a token or a code.
    bool isGranted() const { return m_error.empty() && (!m_accessToken.empty() || !m_code.empty()); }
    void clear();

    std::string m_accessToken;
    int32_t m_expiresIn = 0;
    std::string m_error;
    std::string m_errorReason;
    std::string m_errorDescription;
    std::string m_code;
    std::string m_stateText;

protected:
    // The fields from the parameters: an error's three texts, or the code, token and lifetime.
    void fill(const ParamMap& params);
};

// The address of the success page the dialog redirects to: a token in its fragment, or a code or
// an error in its query.
class OAuthRedirectResponse : public OAuthResponse {
public:
    // True for a fragment with a token, or a query with a code or an error and its description;
    // the fields are cleared first and stay empty otherwise.
    bool parse(const std::string& address) override;

    std::string m_path;
    ParamMap m_params;
};

// How the graph answered a post: with the post's id, with an error, or with neither.
struct GraphAnswer {
    enum Kind { Posted, Refused, Unexpected };
    Kind kind = Unexpected;
    std::string id;
};
// The answer's "id": member (a quoted text right after the colon, blanks allowed) wins over its
// "error": member.
GraphAnswer judgeGraphAnswer(std::string_view response);

} // namespace SnsGraph
