/*
 * Turns text into parameters and back for the social network's sign-in and posts. Outgoing, a
 * ParamMap is percent-encoded into a parameter string, which buildDialogUrl puts behind the
 * dialog's address. Incoming, OAuthRedirectResponse::parse cuts the fragment and the query out of
 * an address, parseQuery reads both into one map, and fill copies the known names into the fields.
 * judgeGraphAnswer stands apart: it looks for two members in the graph's answer by plain text
 * search, without a JSON parser.
 */
#include "Source/Facebook/tOAuthResponse.h"

#include "kz/base/kzString.h"

#include <climits>

namespace SnsGraph {

namespace {

// Plus signs become spaces before any percent is decoded, so an escaped plus survives: a%2Bb+c
// gives a+b c.
std::string oauthDecodeValue(std::string_view text)
{
    std::string spaced(text);
    for (char& c : spaced)
        if (c == '+')
            c = ' ';
    std::string decoded;
    decoded.reserve(spaced.size());
    for (size_t i = 0; i < spaced.size(); ++i) {
        if (spaced[i] == '%' && i + 2 < spaced.size() && kz::hexDigitValue(spaced[i + 1]) >= 0 &&
            kz::hexDigitValue(spaced[i + 2]) >= 0) {
            decoded += static_cast<char>(kz::hexDigitValue(spaced[i + 1]) * 16 + kz::hexDigitValue(spaced[i + 2]));
            i += 2;
        } else {
            decoded += spaced[i];
        }
    }
    return decoded;
}

// Decimal text as a lifetime: leading blanks and a sign, digits up to the first other byte,
// clamped to 32 bits; 0 without digits.
int32_t oauthReadNumber(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Checked after each digit, so the 64-bit value cannot overflow however long the text is.
        if (value > INT32_MAX)
            return negative ? INT32_MIN : INT32_MAX;
    }
    return static_cast<int32_t>(negative ? -value : value);
}

std::string oauthParam(const ParamMap& params, const char* name)
{
    const auto found = params.find(name);
    return found != params.end() ? found->second : std::string();
}

} // namespace

std::string urlEncode(std::string_view text)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (const char c : text) {
        // Through unsigned char, because a plain char may be signed, and a byte above 127 would
        // then give a negative index into kDigits. The byte 0xE9 becomes %E9.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
            byte == '~' || byte == '-' || byte == '_' || byte == '.') {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kDigits[byte >> 4];
            encoded += kDigits[byte & 15];
        }
    }
    return encoded;
}

std::string buildParamString(const ParamMap& params)
{
    std::string text;
    for (const auto& [name, value] : params) {
        if (!text.empty())
            text += '&';
        text += urlEncode(name);
        text += '=';
        text += urlEncode(value);
    }
    return text;
}

std::string buildDialogUrl(const ParamMap& params, std::string_view webHost)
{
    if (params.empty())
        return std::string();
    std::string address = "https://";
    address += webHost;
    address += "/dialog/oauth?";
    address += buildParamString(params);
    return address;
}

void parseQuery(std::string line, std::string& path, ParamMap& params)
{
    for (int i = 0; i < 2; ++i)
        if (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
    // The protocol is the last eight bytes, such as HTTP/1.1, and its final digit is not compared.
    // Nine bytes go, so that the space before it goes too: GET /a?b=c HTTP/1.1 leaves GET /a?b=c.
    if (line.size() > 7 && line.compare(line.size() - 8, 7, "HTTP/1.") == 0)
        line.resize(line.size() >= 9 ? line.size() - 9 : 0);
    const size_t mark = line.find('?');
    if (mark == std::string::npos) {
        path = line;
        return;
    }
    path = line.substr(0, mark);
    std::string_view rest(line);
    rest.remove_prefix(mark + 1);
    while (!rest.empty()) {
        const size_t end = rest.find('&');
        const std::string_view piece = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        // An empty piece ("a=1&&b=2", a trailing "&") names nothing.
        if (piece.empty())
            continue;
        const size_t equals = piece.find('=');
        std::string name(piece.substr(0, equals));
        std::string value =
            equals == std::string_view::npos ? std::string() : oauthDecodeValue(piece.substr(equals + 1));
        // emplace leaves an existing name alone, so the first value wins: a=1&a=2 keeps 1. The
        // same holds between fragment and query, which share one map.
        params.emplace(std::move(name), std::move(value));
    }
}

std::string toJsonObject(const ParamMap& params)
{
    std::string text;
    for (const auto& [name, value] : params) {
        text += text.empty() ? "{\"" : ",\"";
        text += name;
        text += "\":\"";
        text += value;
        text += '"';
    }
    if (!text.empty())
        text += '}';
    return text;
}

void OAuthResponse::clear()
{
    m_accessToken.clear();
    m_expiresIn = 0;
    m_error.clear();
    m_errorReason.clear();
    m_errorDescription.clear();
    m_code.clear();
    m_stateText.clear();
}

// An empty map leaves the fields untouched. The mere presence of the name error, even with an
// empty value, chooses the error branch, and code and token then stay empty.
void OAuthResponse::fill(const ParamMap& params)
{
    if (params.empty())
        return;
    clear();
    m_stateText = oauthParam(params, "state");
    if (params.count("error") == 0) {
        m_code = oauthParam(params, "code");
        m_accessToken = oauthParam(params, "access_token");
        m_expiresIn = oauthReadNumber(oauthParam(params, "expires_in"));
    } else {
        m_error = oauthParam(params, "error");
        m_errorReason = oauthParam(params, "error_reason");
        m_errorDescription = oauthParam(params, "error_description");
    }
}

bool OAuthRedirectResponse::parse(const std::string& address)
{
    // A parse reports this address alone, never what an earlier one carried.
    clear();
    m_params.clear();
    const size_t scheme = address.find("://");
    const size_t slash = address.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    std::string fragment;
    std::string query;
    if (slash != std::string::npos) {
        const size_t hash = address.find('#', slash);
        if (hash != std::string::npos)
            fragment = address.substr(hash + 1);
        const size_t mark = address.find('?', slash);
        // A question mark behind the hash belongs to the fragment. Without a hash, hash is npos,
        // the largest value, so the comparison holds for any mark found.
        if (mark != std::string::npos && mark < hash)
            query = address.substr(mark + 1, hash == std::string::npos ? std::string::npos : hash - mark - 1);
    }
    bool result = false;
    if (!fragment.empty()) {
        parseQuery("?" + fragment, m_path, m_params);
        fill(m_params);
        result = !m_accessToken.empty();
        if (!result)
            clear();
    }
    if (!query.empty()) {
        parseQuery("?" + query, m_path, m_params);
        fill(m_params);
        if (!m_code.empty() || (!m_error.empty() && !m_errorDescription.empty()))
            result = true;
        else if (!result)
            clear();
    }
    return result;
}

GraphAnswer judgeGraphAnswer(std::string_view response)
{
    GraphAnswer answer;
    const size_t key = response.find("\"id\":");
    if (key != std::string_view::npos) {
        // Five is the length of the searched text, quotes and colon included. {"id": "7_8"} gives
        // 7_8, while an unquoted number or a text without its closing quote leaves end at npos and
        // goes on to the error search.
        size_t start = key + 5;
        while (start < response.size() && (response[start] == ' ' || response[start] == '\t' ||
                                           response[start] == '\r' || response[start] == '\n'))
            ++start;
        const size_t end =
            start < response.size() && response[start] == '"' ? response.find('"', start + 1) : std::string_view::npos;
        if (end != std::string_view::npos) {
            answer.kind = GraphAnswer::Posted;
            answer.id = std::string(response.substr(start + 1, end - start - 1));
            return answer;
        }
    }
    answer.kind =
        response.find("\"error\":") != std::string_view::npos ? GraphAnswer::Refused : GraphAnswer::Unexpected;
    return answer;
}

} // namespace SnsGraph
