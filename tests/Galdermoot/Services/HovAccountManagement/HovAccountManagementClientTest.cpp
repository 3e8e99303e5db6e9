// The account look-ups against the loopback back end: refused arguments log their message and send
// nothing, the four look-ups decode in the independent wire check to their keys, and the maps the
// wire check encodes replace the caller's, the first value of a repeated key kept.

#include "tests/Galdermoot/Services/ServiceLoopbackTest.h"

#include "Galdermoot/Services/HovAccountManagement/src/Client/HovAccountManagementClient.h"

#include <functional>

namespace gmtest_hovaccount {

using namespace Vexmar;
using gmservicetest::SameJson;

constexpr qUnsignedInt16 kProtocol = 29;

class HovAccountManagementClientTest : public gmservicetest::ServiceLoopbackTest {
protected:
    // A fatal failure inside the helper returns only from the helper. The wrapper turns it into a
    // return from SetUp as well, so no test runs with a client that was not bound.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(LogInAndBind(&m_client)); }

    // The client's messages among the lines logged since the last look.
    std::vector<std::string> Messages()
    {
        std::vector<std::string> messages;
        // Taking the lines also empties the log, so each call sees only what was written since the
        // last one.
        for (const std::string& line : m_log.take()) {
            const std::size_t uiAt = line.find("HovAccountManagementClient::");
            // Whatever the logger puts before the class name is cut off, so the expected texts can
            // start with the class name and be compared whole.
            if (uiAt != std::string::npos)
                messages.push_back(line.substr(uiAt));
        }
        return messages;
    }

    HovAccountManagementClient m_client;
};

TEST_F(HovAccountManagementClientTest, RefusedArgumentsAreLoggedAndTheLookUpsCarryTheirKeys)
{
    using C = HovAccountManagementClient;
    using P = ProtocolCallContext;
    // The lambdas below capture these maps by reference, so they have to be declared before the
    // table and stay alive while its rows run.
    DDLMap<String, qUnsignedInt32> pids;
    DDLMap<qUnsignedInt32, String> accountsByPid;
    DDLMap<String, String> accountsByName;
    DDLMap<String, String> names;
    const std::string prefix = "HovAccountManagementClient::";
    const std::string pidMap = ": you must allocate room for the map of pid/hovaccountId";
    const std::string nameMap = ": you must allocate room for the map of username/hovaccountId";
    struct Refusal {
        std::function<bool(C&, P*)> m_send;
        // Set for the row that passes no context, which is also the one row expected to raise a
        // check.
        bool m_bNullContext;
        std::string m_message;
    };
    // The messages are compared exactly, including the blank that ends the empty-list message of
    // LookupPrincipalIds and LookupHovAccountIDsByUsernames and is absent from the other two.
    const Refusal refusals[] = {
        {[&](C& c, P* p) { return c.LookupPrincipalIds(p, {String("a")}, &pids); }, true,
         "LookupPrincipalIds: context cannot be null"},
        {[&](C& c, P* p) { return c.LookupPrincipalIds(p, {}, &pids); }, false, "LookupPrincipalIds: received empty list "},
        {[&](C& c, P* p) { return c.LookupHovAccountIDsByPids(p, {}, &accountsByPid); }, false,
         "LookupHovAccountIDsByPids: received empty list"},
        {[&](C& c, P* p) { return c.LookupHovAccountIDsByUsernames(p, {}, &accountsByName); }, false,
         "LookupHovAccountIDsByUsernames: received empty list "},
        {[&](C& c, P* p) { return c.LookupUsernamesByHovAccountIDs(p, {}, &names); }, false,
         "LookupUsernamesByHovAccountIDs: received empty list"},
        // The list is checked first: an empty list with no map logs the list's message only.
        {[&](C& c, P* p) { return c.LookupHovAccountIDsByPids(p, {}, nullptr); }, false,
         "LookupHovAccountIDsByPids: received empty list"},
        {[&](C& c, P* p) { return c.LookupPrincipalIds(p, {String("a")}, nullptr); }, false, "LookupPrincipalIds" + pidMap},
        {[&](C& c, P* p) { return c.LookupHovAccountIDsByPids(p, {1234}, nullptr); }, false,
         "LookupHovAccountIDsByPids" + pidMap},
        {[&](C& c, P* p) { return c.LookupHovAccountIDsByUsernames(p, {String("rider")}, nullptr); }, false,
         "LookupHovAccountIDsByUsernames" + nameMap},
        {[&](C& c, P* p) { return c.LookupUsernamesByHovAccountIDs(p, {String("a")}, nullptr); }, false,
         "LookupUsernamesByHovAccountIDs" + nameMap},
    };
    // Drops what logging in and binding wrote, so that the first row finds only its own message.
    m_log.take();
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.m_message);
        ProtocolCallContext context;
        EXPECT_FALSE(refusal.m_send(m_client, refusal.m_bNullContext ? nullptr : &context));
        // A refused call leaves its context as it was before, still available and not failed.
        EXPECT_EQ(context.GetState(), CallContext::Available);
        // Comparing with a list of one also fails when a refusal logs a second message or none.
        EXPECT_EQ(Messages(), std::vector<std::string>{prefix + refusal.m_message});
        // The null context raises one check besides its message; the other refusals raise none.
        // Taking the checks empties them for the next row.
        EXPECT_EQ(m_checks.take().size(), refusal.m_bNullContext ? 1u : 0u);
    }

    // The arguments have two pairs of brackets: the outer one is the argument list and the inner
    // one is its single argument, the list of keys. The result map is an output and does not
    // appear among them.
    ExpectEachSent(kProtocol, {
        {"LookupPrincipalIds", [&](P* p) { return m_client.LookupPrincipalIds(p, {String("acc-1"), String("acc-2")}, &pids); },
         "[[\"acc-1\",\"acc-2\"]]"},
        {"LookupHovAccountIDsByPids", [&](P* p) { return m_client.LookupHovAccountIDsByPids(p, {1234}, &accountsByPid); },
         "[[1234]]"},
        {"LookupHovAccountIDsByUsernames",
         [&](P* p) { return m_client.LookupHovAccountIDsByUsernames(p, {String("rider")}, &accountsByName); }, "[[\"rider\"]]"},
        {"LookupUsernamesByHovAccountIDs",
         [&](P* p) { return m_client.LookupUsernamesByHovAccountIDs(p, {String("acc-1")}, &names); }, "[[\"acc-1\"]]"},
    });
}

TEST_F(HovAccountManagementClientTest, AReplyMapReplacesTheCallersAndARepeatedKeyKeepsItsFirstValue)
{
    // The answer is set up before the call it serves. Inside the outs stands one map written as
    // key and value pairs, in which 1234 comes twice with different accounts.
    ScriptAnswer(kProtocol, 12, "{\"outs\":[[[1234,\"acc-1\"],[99,\"acc-9\"],[1234,\"acc-other\"]]]}");
    DDLMap<qUnsignedInt32, String> accounts;
    // Key 5 is not in the reply, so the size of 2 below shows that it was removed and not merged
    // with the new entries.
    accounts[5] = String("stale");
    ProtocolCallContext lookup;
    ASSERT_TRUE(m_client.LookupHovAccountIDsByPids(&lookup, {1234, 99}, &accounts));
    ASSERT_EQ(Complete(lookup), CallContext::CallSuccess);
    // The size is checked before the look-ups because indexing can add a missing key, as the stale
    // entry above was added.
    ASSERT_EQ(accounts.size(), 2u);
    EXPECT_STREQ(accounts[1234].CStr(), "acc-1");
    EXPECT_STREQ(accounts[99].CStr(), "acc-9");

    // Two names of one account give two entries.
    ScriptAnswer(kProtocol, 13, "{\"outs\":[[[\"rider\",\"acc-1\"],[\"Rider\",\"acc-1\"]]]}");
    DDLMap<String, String> byName;
    ProtocolCallContext names;
    ASSERT_TRUE(m_client.LookupHovAccountIDsByUsernames(&names, {String("rider"), String("Rider")}, &byName));
    ASSERT_EQ(Complete(names), CallContext::CallSuccess);
    // Keys that differ only in letter case stay separate, so neither name replaces the other.
    EXPECT_EQ(byName.size(), 2u);

    // No entry: the principal is linked to no account.
    ScriptAnswer(kProtocol, 12, "{\"outs\":[[]]}");
    ProtocolCallContext none;
    // The map still holds the two entries of the first reply, so finding it empty afterwards shows
    // that an empty reply clears it too.
    ASSERT_TRUE(m_client.LookupHovAccountIDsByPids(&none, {1234}, &accounts));
    ASSERT_EQ(Complete(none), CallContext::CallSuccess);
    EXPECT_TRUE(accounts.empty());
}

} // namespace gmtest_hovaccount
