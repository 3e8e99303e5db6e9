// The platform actions and rewards client against the loopback back end: its requests decode in
// the independent wire check to the values the platform layer passes (the section key third), and
// the records the wire check encodes arrive field by field.

#include "tests/Galdermoot/Services/ServiceLoopbackTest.h"

#include "Galdermoot/Services/VelbyWin/src/Client/VelbyWinClient.h"

#include <functional>

namespace gmtest_velbywin {

using namespace Vexmar;
using gmservicetest::SameJson;

// Answers are scripted and sent requests checked under this one number, so the two halves of the
// test speak about the same protocol.
constexpr qUnsignedInt16 kProtocol = 49;

class VelbyWinClientTest : public gmservicetest::ServiceLoopbackTest {
protected:
    // A fatal failure inside LogInAndBind returns from that helper alone; the macro makes SetUp
    // fail too, and gtest then skips the test body instead of running it on an unbound client.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(LogInAndBind(&m_client)); }

    VelbyWinClient m_client;
};

// The first half checks what goes out, the second what comes back: three answers are scripted by
// method number, and each is read through the matching call.
TEST_F(VelbyWinClientTest, RequestsCarryThePlatformLayersValuesAndRecordsArriveWhole)
{
    using P = ProtocolCallContext;
    // The three values differ from one another, so two arguments swapped on their way to the wire
    // change the JSON and fail the comparison.
    const String locale("fr-FR");
    const String platform("PC");
    const String game("ZRV");
    // These outlive the table below, whose lambdas hold them by reference. Some are filled again
    // by the later reads, whose size checks then also show that nothing is left over from an
    // earlier call.
    std::list<VelbyAction> actions;
    std::list<VelbyReward> rewards;
    std::list<VelbySection> sections;
    VelbyAction action;
    qUnsignedInt32 uiBalance = 0;
    // Each row gives the method's name, the call that sends it and the arguments expected on the
    // wire, in wire order.
    ExpectEachSent(kProtocol, {
        {"GetActions", [&](P* p) { return m_client.GetActions(p, 0, 100, String("Code"), locale, platform, game, &actions); },
         "[0,100,\"Code\",\"fr-FR\",\"PC\",\"ZRV\"]"},
        {"GetRewards", [&](P* p) { return m_client.GetRewards(p, 0, 100, String("Code"), locale, platform, game, &rewards); },
         "[0,100,\"Code\",\"fr-FR\",\"PC\",\"ZRV\"]"},
        {"VelbyWelcome", [&](P* p) { return m_client.VelbyWelcome(p, locale, platform, game, &actions); },
         "[\"fr-FR\",\"PC\",\"ZRV\"]"},
        {"SetActionCompleted", [&](P* p) { return m_client.SetActionCompleted(p, String("FINISH10"), locale, platform, game, &action); },
         "[\"FINISH10\",\"fr-FR\",\"PC\",\"ZRV\"]"},
        {"SetActionsList",
         [&](P* p) { return m_client.SetActionsList(p, {String("A1"), String("A2")}, locale, platform, game, &actions); },
         "[[\"A1\",\"A2\"],\"fr-FR\",\"PC\",\"ZRV\"]"},
        {"GetVirtualCurrencyUserBalance", [&](P* p) { return m_client.GetVirtualCurrencyUserBalance(p, platform, &uiBalance); },
         "[\"PC\"]"},
        // Called with the key last, sent with it third.
        {"GetSectionsByKey", [&](P* p) { return m_client.GetSectionsByKey(p, locale, platform, game, String("NEWS"), &sections); },
         "[\"fr-FR\",\"PC\",\"NEWS\",\"ZRV\"]"},
    });

    // A section content's 16-bit field sits between its second and third strings.
    ScriptAnswer(kProtocol, 12,
                 "{\"outs\":[[{\"m_sectionKey\":\"NEWS\",\"m_sectionName\":\"News\",\"m_sectionType\":\"list\","
                 "\"m_menuTypeName\":\"tiles\",\"m_contents\":[{\"m_text1\":\"a\",\"m_text2\":\"b\",\"m_number\":65535,"
                 "\"m_text3\":\"c\",\"m_localized\":{\"m_text1\":\"l1\",\"m_text2\":\"l2\",\"m_text3\":\"l3\",\"m_text4\":\"l4\","
                 "\"m_number\":4000000000,\"m_text5\":\"l5\",\"m_text6\":\"l6\",\"m_text7\":\"l7\"}}],"
                 "\"m_gameCode\":\"ZRV\",\"m_platformCode\":\"PC\"}]]}");
    ProtocolCallContext read;
    // A true return says only that the call was started; its outcome is known after Complete.
    ASSERT_TRUE(m_client.GetSectionsByKey(&read, locale, platform, game, String("NEWS"), &sections));
    ASSERT_EQ(Complete(read), CallContext::CallSuccess);
    // Fatal, because front() on an empty list is undefined; the same holds for the contents on the
    // next line.
    ASSERT_EQ(sections.size(), 1u);
    ASSERT_EQ(sections.front().m_contents.size(), 1u);
    const VelbySectionContent& content = sections.front().m_contents.front();
    EXPECT_STREQ(content.m_strText2.CStr(), "b");
    // 65535 fills the 16 bits. Read at another width, the field would shift the string after it,
    // so its neighbours \"b\" and \"c\" are checked as well.
    EXPECT_EQ(content.m_uiNumber, 65535u);
    EXPECT_STREQ(content.m_strText3.CStr(), "c");
    // 4000000000 lies above the largest signed 32-bit value, 2147483647, so the full unsigned
    // range has to survive.
    EXPECT_EQ(content.m_localized.m_uiNumber, 4000000000u);
    EXPECT_STREQ(content.m_localized.m_strText7.CStr(), "l7");
    // This is the last field scripted for the section, behind the nested contents, so it comes out
    // right only if the reader consumed exactly what precedes it.
    EXPECT_STREQ(sections.front().m_platformCode.CStr(), "PC");

    // The action a completion returns, its value read by the platform layer; no platform entries.
    ScriptAnswer(kProtocol, 8,
                 "{\"outs\":[{\"m_code\":\"FINISH10\",\"m_name\":\"Finish ten tracks\",\"m_text1\":\"\",\"m_value\":4294967295,"
                 "\"m_text2\":\"\",\"m_platforms\":[]}]}");
    ProtocolCallContext completed;
    ASSERT_TRUE(m_client.SetActionCompleted(&completed, String("FINISH10"), locale, platform, game, &action));
    ASSERT_EQ(Complete(completed), CallContext::CallSuccess);
    EXPECT_STREQ(action.m_name.CStr(), "Finish ten tracks");
    // The scripted 4294967295, the largest unsigned 32-bit value.
    EXPECT_EQ(action.m_value, 0xFFFFFFFFu);
    EXPECT_TRUE(action.m_platforms.empty());

    // Rewards with their platform entries.
    ScriptAnswer(kProtocol, 5,
                 "{\"outs\":[[{\"m_code\":\"R1\",\"m_name\":\"Gold rims\",\"m_text1\":\"x\",\"m_value\":20,\"m_text2\":\"y\","
                 "\"m_text3\":\"z\",\"m_platforms\":[{\"m_platformCode\":\"PC\",\"m_purchased\":true},"
                 "{\"m_platformCode\":\"X\",\"m_purchased\":false}]}]]}");
    ProtocolCallContext reward;
    ASSERT_TRUE(m_client.GetRewards(&reward, 0, 100, String("Code"), locale, platform, game, &rewards));
    ASSERT_EQ(Complete(reward), CallContext::CallSuccess);
    ASSERT_EQ(rewards.size(), 1u);
    EXPECT_EQ(rewards.front().m_value, 20u);
    // The two entries carry opposite flags, so front and back together prove both their order and
    // that each flag is read with its own entry.
    ASSERT_EQ(rewards.front().m_platforms.size(), 2u);
    EXPECT_STREQ(rewards.front().m_platforms.front().m_platformCode.CStr(), "PC");
    EXPECT_TRUE(rewards.front().m_platforms.front().m_purchased);
    EXPECT_FALSE(rewards.front().m_platforms.back().m_purchased);
}

} // namespace gmtest_velbywin
