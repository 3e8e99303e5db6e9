// The core's protocols against the independent wire check (tests/Galdermoot/peers/ddl_wire.py,
// whose command line its head gives): every request the client sends decodes there to the
// arguments given, and every response it encodes fills the client's outputs. JSON is compared by
// its values, not its spelling. Skipped while the peer does not exist.

#include "GmTestSupport.h"

#include "Galdermoot/Core/Client/AccountManagementProtocolDDL.h"
#include "Galdermoot/Core/Client/NotificationProtocolDDL.h"
#include "Galdermoot/Core/Client/SecureConnectionProtocolDDL.h"
#include "Galdermoot/Core/Client/SimpleAuthenticationProtocolDDL.h"
#include "Galdermoot/Core/Client/TicketGrantingProtocolDDL.h"
#include "Galdermoot/Core/Common/AnyDataAdapter.h"
#include "tests/Galdermoot/Core/SwappedAccountManagementDDL.h"
#include "tests/support/PythonPeerProcess.h"

#include <cJSON.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

namespace gmtest_wire {

using namespace Vexmar;
using gmtest::Bytes;
using gmtest::FromHex;
using gmtest::GmCoreTest;

// Values rendered as the peer writes them.
std::string J(bool b) { return b ? "true" : "false"; }
std::string J(qUnsignedInt32 ui) { return std::to_string(ui); }
// The unsigned cast keeps a code with its top bit set positive: 0x80010001 renders as 2147549185,
// the form the cases below spell out, and 0x00010001 as 65537.
std::string J(const Result& r) { return std::to_string(qUnsignedInt32(r.GetReturnCode())); }
std::string J(const DateTime& dt)
{
    return "{\"year\":" + std::to_string(dt.GetYear()) + ",\"month\":" + std::to_string(dt.GetMonth()) +
           ",\"day\":" + std::to_string(dt.GetDay()) + ",\"hour\":" + std::to_string(dt.GetHour()) +
           ",\"minute\":" + std::to_string(dt.GetMinute()) + ",\"second\":" + std::to_string(dt.GetSecond()) + "}";
}
std::string J(const String& s)
{
    // Null and empty stay apart: a null string renders as the bare word null, an empty one as a
    // pair of quotes, so a comparison tells them from each other.
    if (s.IsNull())
        return "null";
    std::string text = "\"";
    // Only the quote and the backslash are escaped. Bytes above 0x7F pass through unchanged, which
    // keeps the UTF-8 name of the GetName case comparable with the peer's text.
    for (const char* at = s.CStr(); *at != 0; ++at) {
        if (*at == '"' || *at == '\\')
            text += '\\';
        text += *at;
    }
    return text + "\"";
}
std::string J(const StationURL& url) { return J(const_cast<StationURL&>(url).GetText()); }
std::string J(const Buffer& b)
{
    // Hex separates its digits with blanks, which are taken out here because the expected texts
    // are one unbroken run: three bytes 01 02 FF become "0102FF". The digits compare as a string,
    // so their letter case counts.
    std::string hex = gmtest::Hex(b.GetData(), b.GetContentSize());
    hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
    return "\"" + hex + "\"";
}
std::string J(const AnyObjectHolder& h)
{
    // Only the type name of the held object is rendered and its fields are always written as an
    // empty object, so this suits types without fields of their own to compare.
    return h.IsEmpty() ? "null" : "{\"type\":" + J(h.GetTypeName()) + ",\"fields\":{}}";
}
std::string J(const GVConnectionData& c)
{
    std::string special = "[";
    // The text already holds the opening bracket, so a size above 1 means an element has been
    // written and a comma is due: 10 and 11 give "[10" and then ",11". std::to_string widens the
    // byte to an integer, so it appears as a number and not as a character.
    for (qByte id : c.m_lstSpecialProtocols)
        special += (special.size() > 1 ? "," : "") + std::to_string(id);
    return "{\"m_urlRegularProtocols\":" + J(c.m_urlRegularProtocols) + ",\"m_lstSpecialProtocols\":" + special +
           "],\"m_urlSpecialProtocols\":" + J(c.m_urlSpecialProtocols) + "}";
}
std::string J(const ConnectionData& c)
{
    return "{\"m_StationUrl\":" + J(c.m_StationUrl) + ",\"m_ConnectionID\":" + J(c.m_ConnectionID) + "}";
}
std::string J(const BasicAccountInfo& a) { return "{\"m_pidOwner\":" + J(a.m_pidOwner) + ",\"m_strName\":" + J(a.m_strName) + "}"; }
std::string J(const AccountData& a)
{
    return "{\"m_pid\":" + J(a.m_pid) + ",\"m_strName\":" + J(a.m_strName) + ",\"m_uiGroups\":" + J(a.m_uiGroups) +
           ",\"m_strEmail\":" + J(a.m_strEmail) + ",\"m_dtCreationDate\":" + J(a.m_dtCreationDate) +
           ",\"m_dtEffectiveDate\":" + J(a.m_dtEffectiveDate) + ",\"m_strNotEffectiveMsg\":" + J(a.m_strNotEffectiveMsg) +
           ",\"m_dtExpiryDate\":" + J(a.m_dtExpiryDate) + ",\"m_strExpiredMsg\":" + J(a.m_strExpiredMsg) + "}";
}
// Keep this template below the overloads for its element types. They are found by ordinary lookup
// from here, since argument-dependent lookup searches the element type's own namespace and not
// this one; an overload added further down would not be seen.
template <typename T>
std::string J(const std::list<T>& values)
{
    std::string text = "[";
    for (const T& value : values)
        text += (text.size() > 1 ? "," : "") + J(value);
    return text + "]";
}

// Two JSON texts hold the same values.
::testing::AssertionResult SameJson(const std::string& actual, const std::string& expected)
{
    // Text that does not parse gives a null pointer, and the test below then fails. Two unparsable
    // texts are therefore never taken as equal, even when they are spelled alike.
    std::unique_ptr<cJSON, void (*)(cJSON*)> a(cJSON_Parse(actual.c_str()), cJSON_Delete);
    std::unique_ptr<cJSON, void (*)(cJSON*)> b(cJSON_Parse(expected.c_str()), cJSON_Delete);
    // Object members may come in any order but array elements may not, so the order of arguments
    // and outputs is part of what is compared. The last argument makes member names
    // case-sensitive.
    if (a && b && cJSON_Compare(a.get(), b.get(), true))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\n  actual:   " << actual << "\n  expected: " << expected;
}

// The item of a JSON object, printed; empty when the text is no object or lacks it.
std::string Member(const std::string& text, const char* szName)
{
    std::unique_ptr<cJSON, void (*)(cJSON*)> root(cJSON_Parse(text.c_str()), cJSON_Delete);
    // The item belongs to the parsed tree, so the root has to stay alive until the item has been
    // printed.
    const cJSON* item = root ? cJSON_GetObjectItemCaseSensitive(root.get(), szName) : nullptr;
    if (item == nullptr)
        return {};
    // The printed text is allocated by cJSON and has to go back through its own free function.
    // Unformatted printing adds no white space, so a number comes out as plain digits and can be
    // compared directly with std::to_string.
    std::unique_ptr<char, void (*)(void*)> printed(cJSON_PrintUnformatted(item), cJSON_free);
    return printed ? printed.get() : std::string();
}

// Every output a method of the core's protocols can fill.
struct Outputs {
    // One structure serves all the cases, each of which passes the addresses of just the members
    // its method fills. The test makes a new one per case, so a value left by one call cannot
    // satisfy the next.
    Result r;
    bool b = false;
    qUnsignedInt32 u = 0;
    String s;
    Buffer buffer;
    GVConnectionData connection;
    StationURL url;
    std::list<ConnectionData> connections;
    std::list<StationURL> urls;
    AccountData account;
    AnyObjectHolder h1, h2;
    std::list<AnyObjectHolder> holders;
    std::list<BasicAccountInfo> accounts;
    DateTime d1, d2, d3;
};

// Results hold no null strings (a null string on the wire leaves its target as it was) and no
// empty holders (the peer gives them no wire form).
struct Case {
    const char* m_szName;
    qUnsignedInt16 m_uiProtocol;
    qUnsignedInt32 m_uiMethod;
    // Sends the request and gives back what the client method returned. The output addresses it
    // passes are written only when the response is delivered, so the Outputs object must live
    // until then.
    std::function<bool(ProtocolCallContext*, Outputs&)> m_send;
    std::string m_args;
    // The return value (empty: the method has none), then the outs, and how the outputs render.
    std::string m_return;
    // Always a JSON array, "[]" when the method has no outs: the test joins the return value to it
    // by cutting off its opening bracket.
    std::string m_outs;
    // Left empty for a method with neither a return value nor outs; the test then checks the
    // request and the final call state alone.
    std::function<std::string(const Outputs&)> m_rendered;
};

// What a command of the peer printed, and its exit status.
struct Ran {
    int m_iStatus = -1;
    std::string m_out;
};

// Quotes an argument that may itself be JSON, so its inner quotes survive as part of one string.
// It walks the whole length of the text rather than stopping at a zero byte.
std::string JsonString(const std::string& text)
{
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

// Binds the clients to one recording end point. A test sends through a client, has the peer decode
// the recorded bytes or encode an answer, and hands that answer back with Deliver.
class WireCheckTest : public GmCoreTest {
protected:
    static std::string PeerPath() { return std::string(ZV_SOURCE_DIR) + "/tests/Galdermoot/peers/ddl_wire.py"; }

    void SetUp() override
    {
        // The skip returns from SetUp at once and the test body is not run, but the destructor
        // still is. It therefore has to cope with a peer process that was never started.
        if (!std::filesystem::exists(PeerPath()))
            GTEST_SKIP() << "the independent wire check " << PeerPath() << " is not written yet";
        // The cases carry holders of both types in requests and in responses, so both prototypes
        // are registered before any call is made.
        AnyDataAdapter::GetInstance()->RegisterPrototype(new PublicData());
        AnyDataAdapter::GetInstance()->RegisterPrototype(new PrivateData());
        // The casts give the braced list a single element type; the three pointer types differ and
        // would not be deduced to one. The shared end point is where DecodedLastRequest finds the
        // bytes sent.
        for (ClientProtocol* pProtocol : {static_cast<ClientProtocol*>(m_pTicket), static_cast<ClientProtocol*>(m_pSecure),
                                          static_cast<ClientProtocol*>(m_pAccount)})
            pProtocol->SetEndPoint(&m_endPoint);
    }
    ~WireCheckTest() override
    {
        // A non-zero exit of the peer process fails the test even when its answers were right. The
        // non-fatal check is needed here: the fatal form returns from its function, which a
        // destructor does not allow, and the clients below must be released in any case.
        if (m_pServer) {
            EXPECT_EQ(m_pServer->Finish(), 0);
        }
        m_pTicket->Release();
        m_pSecure->Release();
        m_pAccount->Release();
        m_pSimple->Release();
    }

    // One command line of the peer, through a server that keeps it loaded.
    Ran Peer(const std::vector<std::string>& arguments)
    {
        // The process starts with the first command, so a test that asks nothing starts none. It
        // is then kept for the life of the fixture object, which is one test.
        if (!m_pServer)
            m_pServer = std::make_unique<zvtest::PythonPeerProcess>(
                std::vector<std::string>{std::string(ZV_SOURCE_DIR) + "/tests/Galdermoot/peers/wire_serve.py"});
        // Builds the arguments into a JSON array on one line, for example
        // ["encode-response","10","3"]. An argument must hold no line break, because nothing here
        // escapes one.
        std::string line = "[";
        for (const std::string& argument : arguments)
            line += (line.size() > 1 ? "," : "") + JsonString(argument);
        const std::string answer = m_pServer->ask(line + "]");
        Ran ran;
        // The answer is the exit status, a blank and the output: "0 AABB" gives status 0 and
        // "AABB". Without a blank the whole answer is the status and the output stays empty. Only
        // the first blank splits, so the output may hold more of them.
        const std::size_t blank = answer.find(' ');
        ran.m_iStatus = std::atoi(answer.substr(0, blank).c_str());
        ran.m_out = blank == std::string::npos ? std::string() : answer.substr(blank + 1);
        return ran;
    }

    static std::string HexOf(const Bytes& bytes) { return gmtest::Hex(bytes.data(), bytes.size()); }

    // The peer's reading of the last request: {"protocol", "callId", "method", "name", "args"}.
    std::string DecodedLastRequest()
    {
        // Reads the newest recorded message, so at least one request must have been sent. The
        // tests assert the send first; otherwise this would read an older request or an empty
        // list.
        std::string hex = HexOf(m_endPoint.m_sent.back());
        hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
        const Ran ran = Peer({"decode-request", hex});
        // A function that returns a value cannot use the fatal form of the check. After a failure
        // the output is still returned, and the comparisons in the caller run on it.
        EXPECT_EQ(ran.m_iStatus, 0) << ran.m_out;
        return ran.m_out;
    }

    // A message the peer encoded, without its length prefix; empty when it refused.
    static Bytes Encoded(const Ran& ran)
    {
        if (ran.m_iStatus != 0)
            return {};
        const Bytes message = FromHex(ran.m_out);
        // A message of four bytes or fewer has nothing after its prefix and also comes back empty,
        // so callers need one test for both a refusal and a message without content. Ten bytes
        // would give the last six.
        return message.size() > 4 ? Bytes(message.begin() + 4, message.end()) : Bytes();
    }

    // Null until the first call of Peer, and still null at the end of a test that never asked it
    // anything.
    std::unique_ptr<zvtest::PythonPeerProcess> m_pServer;
    // The clients are held by plain pointers because they are given up with Release in the
    // destructor and not with delete.
    TicketGrantingProtocolClient* m_pTicket = new TicketGrantingProtocolClient();
    SecureConnectionProtocolClient* m_pSecure = new SecureConnectionProtocolClient();
    AccountManagementProtocolClient* m_pAccount = new AccountManagementProtocolClient();
    SimpleAuthenticationProtocolClient* m_pSimple = new SimpleAuthenticationProtocolClient();
};

AnyObjectHolder Public() { return AnyObjectHolder(new PublicData()); }
AnyObjectHolder Private() { return AnyObjectHolder(new PrivateData()); }
// The same text that J gives for a holder of this type, so it serves both as an expected argument
// and as an output for the peer to encode.
const std::string kPublic = "{\"type\":\"PublicData\",\"fields\":{}}";
const std::string kPrivate = "{\"type\":\"PrivateData\",\"fields\":{}}";
// All six parts differ, so two parts exchanged on the wire would change the rendered value. The
// day exists only in a leap year, which 2024 is.
const DateTime kWhen(2024, 2, 29, 12, 30, 45);
// Constants at namespace scope are initialized in the order they stand in. This one needs kWhen
// above it, and kAccountJ further down needs both rendered dates.
const std::string kWhenJ = J(kWhen);
const std::string kZeroJ = J(DateTime());
// The effective date differs from the two dates around it and the two messages differ from each
// other, so most mix-ups between neighbouring members show in the comparison.
const std::string kAccountJ = "{\"m_pid\":7,\"m_strName\":\"ann\",\"m_uiGroups\":3,\"m_strEmail\":\"a@b.c\",\"m_dtCreationDate\":" +
                              kWhenJ + ",\"m_dtEffectiveDate\":" + kZeroJ + ",\"m_strNotEffectiveMsg\":\"soon\",\"m_dtExpiryDate\":" +
                              kWhenJ + ",\"m_strExpiredMsg\":\"gone\"}";

// Builds the table that the first test walks. The lambdas capture by value: the URL list is copied
// into them and outlives this function, but the clients are captured as pointers and must still
// exist when a case is sent.
std::vector<Case> Cases(TicketGrantingProtocolClient* t, SecureConnectionProtocolClient* sc, AccountManagementProtocolClient* am)
{
    // The two URLs differ in address and in port, so a list that arrives reversed or with an entry
    // repeated does not match.
    const std::list<StationURL> urls{StationURL("vxudp:/address=10.1.2.3;port=3074"), StationURL("vxudp:/address=10.1.2.4;port=3075")};
    const std::string urlsJ = "[\"vxudp:/address=10.1.2.3;port=3074\",\"vxudp:/address=10.1.2.4;port=3075\"]";
    const std::string connectionJ = "{\"m_urlRegularProtocols\":\"vxudps:/address=10.0.0.9;port=3075\",\"m_lstSpecialProtocols\":[10,11],"
                                    "\"m_urlSpecialProtocols\":\"\"}";
    // The URLs are empty and not null, because a null would leave the client's output untouched
    // instead of setting it.
    const std::string emptyConnectionJ = "{\"m_urlRegularProtocols\":\"\",\"m_lstSpecialProtocols\":[],\"m_urlSpecialProtocols\":\"\"}";
    // Lists the return value first and then the outs in the order of the declaration, the same
    // layout the test gives the expected text. Each rendering lambda below has to keep to it.
    const auto login = [](const Outputs& o) { return "[" + J(o.r) + "," + J(o.u) + "," + J(o.buffer) + "," + J(o.connection) + "," + J(o.s) + "]"; };
    // For methods that give back a result and have no outs, the expected text is the return value
    // alone in brackets, such as [65537].
    const auto result = [](const Outputs& o) { return "[" + J(o.r) + "]"; };
    const auto flag = [](const Outputs& o) { return "[" + J(o.b) + "]"; };
    using O = Outputs;
    using P = ProtocolCallContext;
    // Each row holds the name, protocol, method number, send, arguments, return value, outs and
    // rendering. RequestTicket sends 5 and 6, which must decode to [5,6]; the peer then encodes
    // 65537 with ["AABBCC"], and the outputs must render as [65537,"AABBCC"].
    return {
        {"Login", 10, 1, [=](P* c, O& o) { return t->Login(c, String("ann"), &o.r, &o.u, &o.buffer, &o.connection, &o.s); },
         "[\"ann\"]", "65537", "[42,\"0102FF\"," + connectionJ + ",\"welcome\"]", login},
        {"LoginEx", 10, 2, [=](P* c, O& o) { return t->LoginEx(c, String("ann"), Public(), &o.r, &o.u, &o.buffer, &o.connection, &o.s); },
         "[\"ann\"," + kPublic + "]", "2147549185", "[0,\"\"," + emptyConnectionJ + ",\"\"]", login},
        {"RequestTicket", 10, 3, [=](P* c, O& o) { return t->RequestTicket(c, 5, 6, &o.r, &o.buffer); },
         "[5,6]", "65537", "[\"AABBCC\"]", [](const O& o) { return "[" + J(o.r) + "," + J(o.buffer) + "]"; }},
        {"Register", 11, 1, [=](P* c, O& o) { return sc->Register(c, urls, &o.r, &o.u, &o.url); },
         "[" + urlsJ + "]", "65537", "[77,\"vxudp:/address=1.2.3.4;port=9\"]",
         [](const O& o) { return "[" + J(o.r) + "," + J(o.u) + "," + J(o.url) + "]"; }},
        {"RequestConnectionData", 11, 2, [=](P* c, O& o) { return sc->RequestConnectionData(c, 8, 9, &o.b, &o.connections); },
         "[8,9]", "true",
         "[[{\"m_StationUrl\":\"vxudp:/address=1.2.3.4;port=9\",\"m_ConnectionID\":3},"
         "{\"m_StationUrl\":\"vxudp:/address=1.2.3.5;port=9\",\"m_ConnectionID\":4}]]",
         [](const O& o) { return "[" + J(o.b) + "," + J(o.connections) + "]"; }},
        {"RequestURLs", 11, 3, [=](P* c, O& o) { return sc->RequestURLs(c, 8, 9, &o.b, &o.urls); },
         "[8,9]", "false", "[" + urlsJ + "]", [](const O& o) { return "[" + J(o.b) + "," + J(o.urls) + "]"; }},
        {"RegisterEx", 11, 4, [=](P* c, O& o) { return sc->RegisterEx(c, urls, Private(), &o.r, &o.u, &o.url); },
         "[" + urlsJ + "," + kPrivate + "]", "65537", "[78,\"vxudp:/address=1.2.3.4;port=10\"]",
         [](const O& o) { return "[" + J(o.r) + "," + J(o.u) + "," + J(o.url) + "]"; }},
        {"CreateAccount", 25, 1, [=](P* c, O& o) { return am->CreateAccount(c, String("ann"), String("K3Y"), 3, String("a@b.c"), &o.r); },
         "[\"ann\",\"K3Y\",3,\"a@b.c\"]", "65537", "[]", result},
        {"DeleteAccount", 25, 2, [=](P* c, O&) { return am->DeleteAccount(c, 7); }, "[7]", "", "[]", {}},
        {"DisableAccount", 25, 3, [=](P* c, O& o) { return am->DisableAccount(c, 7, kWhen, String("why"), &o.r); },
         "[7," + kWhenJ + ",\"why\"]", "2147549185", "[]", result},
        {"ChangePassword", 25, 4, [=](P* c, O& o) { return am->ChangePassword(c, String("N3W"), &o.b); }, "[\"N3W\"]", "true", "[]", flag},
        {"TestCapability", 25, 5, [=](P* c, O& o) { return am->TestCapability(c, 12, &o.b); }, "[12]", "true", "[]", flag},
        {"GetName", 25, 6, [=](P* c, O& o) { return am->GetName(c, 7, &o.s); },
         "[7]", "", "[\"\xC3\xA9t\xC3\xA9\"]", [](const O& o) { return "[" + J(o.s) + "]"; }},
        {"GetAccountData", 25, 7, [=](P* c, O& o) { return am->GetAccountData(c, &o.r, &o.account); },
         "[]", "65537", "[" + kAccountJ + "]", [](const O& o) { return "[" + J(o.r) + "," + J(o.account) + "]"; }},
        {"GetPrivateData", 25, 8, [=](P* c, O& o) { return am->GetPrivateData(c, &o.b, &o.h1); },
         "[]", "true", "[" + kPrivate + "]", [](const O& o) { return "[" + J(o.b) + "," + J(o.h1) + "]"; }},
        {"GetPublicData", 25, 9, [=](P* c, O& o) { return am->GetPublicData(c, 7, &o.b, &o.h1); },
         "[7]", "true", "[" + kPublic + "]", [](const O& o) { return "[" + J(o.b) + "," + J(o.h1) + "]"; }},
        {"GetMultiplePublicData", 25, 10,
         [=](P* c, O& o) { return am->GetMultiplePublicData(c, std::list<qUnsignedInt32>{1, 2}, &o.b, &o.holders); },
         "[[1,2]]", "true", "[[" + kPublic + "," + kPublic + "]]", [](const O& o) { return "[" + J(o.b) + "," + J(o.holders) + "]"; }},
        {"UpdateAccountName", 25, 11, [=](P* c, O& o) { return am->UpdateAccountName(c, String("bob"), &o.r); },
         "[\"bob\"]", "65537", "[]", result},
        {"UpdateAccountEmail", 25, 12, [=](P* c, O& o) { return am->UpdateAccountEmail(c, String("b@c.d"), &o.r); },
         "[\"b@c.d\"]", "65537", "[]", result},
        {"UpdateCustomData", 25, 13, [=](P* c, O& o) { return am->UpdateCustomData(c, Public(), Private(), &o.r); },
         "[" + kPublic + "," + kPrivate + "]", "65537", "[]", result},
        {"FindByNameRegex", 25, 14,
         [=](P* c, O& o) {
             // The offset and the size are set to different values so that an exchange of the two
             // shows in the decoded arguments. FindByNameLike covers the default range, which is
             // expected to decode to two zeros.
             ResultRange range;
             range.m_uiOffset = 5;
             range.m_uiSize = 10;
             return am->FindByNameRegex(c, 1, String("a.*"), range, &o.accounts);
         },
         "[1,\"a.*\",{\"m_uiOffset\":5,\"m_uiSize\":10}]", "",
         "[[{\"m_pidOwner\":7,\"m_strName\":\"ann\"},{\"m_pidOwner\":8,\"m_strName\":\"al\"}]]",
         [](const O& o) { return "[" + J(o.accounts) + "]"; }},
        {"UpdateAccountExpiryDate", 25, 15, [=](P* c, O&) { return am->UpdateAccountExpiryDate(c, 7, kWhen, String("x")); },
         "[7," + kWhenJ + ",\"x\"]", "", "[]", {}},
        {"UpdateAccountEffectiveDate", 25, 16, [=](P* c, O&) { return am->UpdateAccountEffectiveDate(c, 7, kWhen, String("y")); },
         "[7," + kWhenJ + ",\"y\"]", "", "[]", {}},
        {"UpdateStatus", 25, 17, [=](P* c, O&) { return am->UpdateStatus(c, String("away")); }, "[\"away\"]", "", "[]", {}},
        {"GetStatus", 25, 18, [=](P* c, O& o) { return am->GetStatus(c, 7, &o.s); },
         "[7]", "", "[\"busy\"]", [](const O& o) { return "[" + J(o.s) + "]"; }},
        {"GetLastConnectionStats", 25, 19, [=](P* c, O& o) { return am->GetLastConnectionStats(c, 7, &o.d1, &o.d2, &o.d3); },
         "[7]", "", "[" + kWhenJ + "," + kZeroJ + "," + kWhenJ + "]",
         [](const O& o) { return "[" + J(o.d1) + "," + J(o.d2) + "," + J(o.d3) + "]"; }},
        {"ResetPassword", 25, 20, [=](P* c, O& o) { return am->ResetPassword(c, &o.b); }, "[]", "false", "[]", flag},
        {"CreateAccountWithCustomData", 25, 21,
         [=](P* c, O&) { return am->CreateAccountWithCustomData(c, String("ann"), String("K"), 1, String("e"), Public(), Private()); },
         "[\"ann\",\"K\",1,\"e\"," + kPublic + "," + kPrivate + "]", "", "[]", {}},
        {"RetrieveAccount", 25, 22, [=](P* c, O& o) { return am->RetrieveAccount(c, &o.account, &o.h1, &o.h2); },
         "[]", "", "[" + kAccountJ + "," + kPublic + "," + kPrivate + "]",
         [](const O& o) { return "[" + J(o.account) + "," + J(o.h1) + "," + J(o.h2) + "]"; }},
        {"UpdateAccount", 25, 23, [=](P* c, O&) { return am->UpdateAccount(c, String("K"), String("e"), Public(), Private()); },
         "[\"K\",\"e\"," + kPublic + "," + kPrivate + "]", "", "[]", {}},
        {"ChangePasswordByGuest", 25, 24,
         [=](P* c, O&) { return am->ChangePasswordByGuest(c, String("ann"), String("e"), String("K")); },
         "[\"ann\",\"e\",\"K\"]", "", "[]", {}},
        {"FindByNameLike", 25, 25,
         [=](P* c, O& o) { return am->FindByNameLike(c, 2, String("an%"), ResultRange(), &o.accounts); },
         "[2,\"an%\",{\"m_uiOffset\":0,\"m_uiSize\":0}]", "", "[[]]", [](const O& o) { return "[" + J(o.accounts) + "]"; }},
        {"CustomCreateAccount", 25, 26,
         [=](P* c, O& o) { return am->CustomCreateAccount(c, String("ann"), String("K"), 4, String(nullptr), Public(), &o.u); },
         "[\"ann\",\"K\",4,null," + kPublic + "]", "", "[99]", [](const O& o) { return "[" + J(o.u) + "]"; }},
    };
}

TEST_F(WireCheckTest, EveryRequestDecodesToItsArgumentsAndEveryResponseFillsTheOutputs)
{
    // The temporary vector lives as long as the loop, so the reference to each case stays valid
    // throughout its pass.
    for (const Case& c : Cases(m_pTicket, m_pSecure, m_pAccount)) {
        SCOPED_TRACE(c.m_szName);
        // Both objects are declared before the send and stay in scope past Deliver, because the
        // call keeps writing to them until its response has been handled.
        ProtocolCallContext context;
        Outputs outputs;
        // A failed send ends the whole test. Going on would decode the request of the previous
        // case and report misleading differences.
        ASSERT_TRUE(c.m_send(&context, outputs));
        const std::string decoded = DecodedLastRequest();
        EXPECT_EQ(Member(decoded, "protocol"), std::to_string(c.m_uiProtocol));
        // The call id is read from the context after the send and is used again for the response,
        // so that the answer belongs to this very call.
        EXPECT_EQ(Member(decoded, "callId"), std::to_string(context.GetCallId()));
        EXPECT_EQ(Member(decoded, "method"), std::to_string(c.m_uiMethod));
        EXPECT_TRUE(SameJson(Member(decoded, "args"), c.m_args));

        // A row with a return value gives {"return":65537,"outs":[]}; one without, such as
        // DeleteAccount, gives {"outs":[]} with no return member at all.
        const std::string body = "{" + (c.m_return.empty() ? std::string() : "\"return\":" + c.m_return + ",") + "\"outs\":" + c.m_outs + "}";
        const Ran encoded = Peer({"encode-response", std::to_string(c.m_uiProtocol), std::to_string(c.m_uiMethod),
                                  std::to_string(context.GetCallId()), body});
        const Bytes response = Encoded(encoded);
        // A response the peer refuses fails the test but not the loop, so the remaining methods
        // are still checked.
        if (response.empty()) {
            ADD_FAILURE() << "the peer encoded no response for " << body;
            continue;
        }
        Deliver(response);
        // This is the state of the call and not the method's own result. LoginEx and
        // DisableAccount return the failing code 2147549185 in a normal response, and their calls
        // still end in success.
        EXPECT_EQ(context.GetState(), CallContext::CallSuccess);
        if (c.m_rendered) {
            std::string expected = c.m_outs;
            // Puts the return value in front of the outs: 65537 and ["AABBCC"] become
            // [65537,"AABBCC"] once the opening bracket of the outs is cut off. Empty outs are
            // handled apart, since joining them the same way would give [65537,], which does not
            // parse.
            if (!c.m_return.empty())
                expected = "[" + c.m_return + (c.m_outs == "[]" ? "]" : "," + c.m_outs.substr(1));
            EXPECT_TRUE(SameJson(c.m_rendered(outputs), expected));
        }
    }
}

TEST_F(WireCheckTest, TheErrorResponsesOfThePeerFailTheCall)
{
    ProtocolCallContext context;
    Result rReturn;
    // No buffer is passed for the ticket: an error response carries a code in place of the outs,
    // so there is nothing to store.
    ASSERT_TRUE(m_pTicket->RequestTicket(&context, 1, 2, &rReturn, nullptr));
    const Bytes response = Encoded(Peer({"encode-response", "10", "3", std::to_string(context.GetCallId()), "--error", "0x80030001"}));
    ASSERT_FALSE(response.empty());
    Deliver(response);
    EXPECT_EQ(context.GetState(), CallContext::CallFailure);
    // The code is read from the context's outcome and not from rReturn, because here the call
    // itself failed and no return value was delivered. A failing code inside a normal response, as
    // in the LoginEx case, takes the other path.
    EXPECT_EQ(context.GetOutcome().GetReturnCode(), qResult(0x80030001u));
}

// What the back end sends the client: a notice, served by the generated request dispatcher.
TEST_F(WireCheckTest, ANoticeEncodedByThePeerReachesTheServedOperation)
{
    class Served : public NotificationProtocolServer {
    public:
        // The event arrives by reference during the dispatch, so it is stored in a member for the
        // checks made after DispatchRequest has returned.
        void ProcessNotificationEvent(const NotificationEvent& oEvent) override { m_event = oEvent; }
        NotificationEvent m_event;
    } served;
    // The command names protocol 14, method 1 and call id 5, followed by the argument array with
    // one event. The six members all hold different values, so any exchange between them is seen
    // below.
    const Bytes request = Encoded(Peer({"encode-request", "14", "1", "5",
                                        "[{\"m_pidSource\":7,\"m_uiType\":1001,\"m_uiParam1\":2,\"m_uiParam2\":3,"
                                        "\"m_strParam\":\"hello\",\"m_uiParam3\":4}]"}));
    ASSERT_FALSE(request.empty());
    std::unique_ptr<ByteStream> reader(gmtest::StreamOver(request));
    bool bRequest = false;
    qUnsignedInt16 uiProtocol = 0;
    // The reads share one stream and must follow the order on the wire: the protocol with its
    // request flag, then the call id, and the rest is left to DispatchRequest. Leaving one out
    // would make the next read start at the wrong byte.
    ASSERT_TRUE(ProtocolRequestBrokerInterface::ReadProtocolID(reader.get(), &bRequest, &uiProtocol));
    EXPECT_TRUE(bRequest);
    EXPECT_EQ(uiProtocol, 14);
    qUnsignedInt32 uiCallID = 0;
    DDL::Extract(reader.get(), &uiCallID);
    EXPECT_EQ(uiCallID, 5u);
    ByteStream response;
    EXPECT_EQ(served.DispatchRequest(reader.get(), &response), QResult::Success);
    EXPECT_EQ(served.m_event.m_pidSource, 7u);
    EXPECT_EQ(served.m_event.m_uiType, 1001u);
    EXPECT_EQ(served.m_event.m_uiParam1, 2u);
    EXPECT_EQ(served.m_event.m_uiParam2, 3u);
    EXPECT_STREQ(served.m_event.m_strParam.CStr(), "hello");
    EXPECT_EQ(served.m_event.m_uiParam3, 4u);
}

// A declaration with two arguments swapped still builds and runs against the client's own back
// end; only the independent check sees the difference.
TEST_F(WireCheckTest, AFieldSwappedInADeclarationIsCaught)
{
    // SetUp binds only the fixture's own clients, so this one gets its protocol number and end
    // point here and is released at the end of the test.
    auto* pSwapped = new Swapped::AccountManagementProtocolClient(0);
    pSwapped->SetProtocolID(25);
    pSwapped->SetEndPoint(&m_endPoint);
    ProtocolCallContext context;
    Result rReturn;
    // A caller passes the key as the key: the declaration puts it first.
    const String strKey("K3Y");
    const String strPrincipalName("ann");
    // Both leading parameters are strings, so the compiler accepts either order and the send
    // succeeds. The difference lies only in the positions the two values take on the wire.
    ASSERT_TRUE(pSwapped->CreateAccount(&context, strKey, strPrincipalName, 3, String("a@b.c"), &rReturn));
    const std::string args = Member(DecodedLastRequest(), "args");
    // The first check shows that the arguments no longer match the order of the CreateAccount
    // case. The second shows that the exchange is the only difference: the same four values
    // arrive, with the first two in each other's place.
    EXPECT_FALSE(SameJson(args, "[\"ann\",\"K3Y\",3,\"a@b.c\"]"));
    EXPECT_TRUE(SameJson(args, "[\"K3Y\",\"ann\",3,\"a@b.c\"]"));
    pSwapped->Release();
}

} // namespace gmtest_wire
