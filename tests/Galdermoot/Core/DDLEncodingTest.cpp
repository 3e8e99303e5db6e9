// The wire form of every value: byte vectors where the form is fixed, round trips through the
// generated records, and what bad bytes do to a reader.

#include "GmTestSupport.h"

#include "Galdermoot/Core/Common/AnyDataAdapter.h"
#include "Galdermoot/Core/Common/DDLDeclarations.h"
#include "Galdermoot/Core/Common/DynamicData.h"
#include "tests/Galdermoot/Core/WireTestDDL.h"

#include "ViroriDeze/Core/SystemSetting.h"

#include <memory>

namespace gmtest_ddl {

using namespace Vexmar;
using gmtest::FromHex;
using gmtest::GmCoreTest;
using gmtest::Hex;
using gmtest::StreamOver;

// Pins the byte form of wire values and what a reader does with damaged bytes. Written() puts a
// value through DDL::Add into a new ByteStream and gives its bytes as hex text. Tests compare that
// text with a fixed vector, or turn it back into a reader with FromHex and StreamOver and pass it
// to DDL::Extract. Tests that read a typed holder register the prototype first, because the record
// is rebuilt from the type name on the wire.
class DDLTest : public GmCoreTest {
protected:
    // The fresh stream on each call means the text holds this value's bytes alone. Comparing two
    // such texts compares records without needing an equality operator on them.
    template <typename T>
    std::string Written(const T& value)
    {
        ByteStream stream;
        DDL::Add(&stream, value);
        return Hex(stream);
    }

    // Matches the text anywhere within a line, so a caller can leave out whatever surrounds it.
    bool HasLogLine(const std::string& text)
    {
        for (const std::string& line : m_log.take())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
};

// Strings in the wire encoding 0 for the life of the object.
class Latin1Wire {
public:
    Latin1Wire() : m_pSetting(new SystemSetting("ConnectionEncoding", 0)) {}
    ~Latin1Wire()
    {
        // The first setting goes before another of the same name is made, so the two never exist
        // together. The encoding then returns to 1 for the tests that follow.
        delete m_pSetting;
        SystemSetting restore("ConnectionEncoding", 1);
    }

private:
    SystemSetting* m_pSetting;
};

TEST_F(DDLTest, StringsCountTheirNulAndOnlyTheNullStringIsEmptyOnTheWire)
{
    struct Case {
        const char* m_szText;
        const char* m_szWire;
    };
    // The count is a little-endian 16-bit word that includes the NUL: "abc" gives 3 + 1 = 4, the
    // empty string gives 1 and a lone NUL, and the null string gives 0 with nothing after it.
    for (const Case& c : {Case{"abc", "04 00 61 62 63 00"}, Case{"", "01 00 00"}, Case{nullptr, "00 00"}}) {
        SCOPED_TRACE(c.m_szWire);
        EXPECT_EQ(Written(String(c.m_szText)), c.m_szWire);
        std::unique_ptr<ByteStream> reader(StreamOver(FromHex(c.m_szWire)));
        // Starting from a non-empty text tells a target left alone from one set to the empty
        // string.
        String read("before");
        EXPECT_TRUE(DDL::Extract(reader.get(), &read));
        // A count of 0 leaves the target as it was.
        EXPECT_STREQ(read.CStr(), c.m_szText != nullptr ? c.m_szText : "before");
    }
}

TEST_F(DDLTest, AStringOverTheLimitIsCutToItsFirst65534CharactersAndTheCutIsLogged)
{
    // With its NUL this makes 70001 bytes, the size the log line reports. The 16-bit count stops
    // at 65535, and the NUL takes one of those, which leaves 65534 characters.
    const std::string text(70000, 'x');
    ByteStream stream;
    DDL::Add(&stream, String(text.c_str()));
    const Buffer* pBuffer = stream.GetBuffer();
    ASSERT_EQ(pBuffer->GetContentSize(), 2u + 65535u);
    EXPECT_EQ(Hex(pBuffer->GetData(), 2), "FF FF");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pBuffer->GetData()) + 2, 65534), text.substr(0, 65534));
    // The cut text still ends in a NUL, at offset 65536, the last byte of the 65537 written.
    EXPECT_EQ(pBuffer->GetData()[2 + 65534], 0);
    EXPECT_TRUE(HasLogLine("String is too long and was truncated to 65535 bytes. Original size: 70001"));
}

TEST_F(DDLTest, Latin1WireStringsKeepTheUtf8CountAndConvertBothWays)
{
    // Has to outlive both the write and the read, as each direction converts by this setting.
    Latin1Wire latin1;
    // The character is two bytes in UTF-8, so the count is 2 + 1 = 3. In Latin-1 it is the single
    // byte E9, and two zero bytes follow to fill the announced three. The reader ends the text at
    // the first zero.
    EXPECT_EQ(Written(String("\xC3\xA9")), "03 00 E9 00 00");
    std::unique_ptr<ByteStream> reader(StreamOver(FromHex("03 00 E9 00 00")));
    String read;
    EXPECT_TRUE(DDL::Extract(reader.get(), &read));
    EXPECT_STREQ(read.CStr(), "\xC3\xA9");
}

TEST_F(DDLTest, VariantsTravelAsATagByteAndTheirValue)
{
    EXPECT_EQ(Written(Variant(true)), "03 01");
    EXPECT_EQ(Written(Variant(qInt64(-1))), "01 FF FF FF FF FF FF FF FF");
    EXPECT_EQ(Written(Variant()), "00");
    EXPECT_EQ(Written(Variant("ab")), "04 03 00 61 62 00");
    EXPECT_EQ(Written(Variant(qUnsignedInt64(2))), "06 02 00 00 00 00 00 00 00");
    // These go out and back without fixed vectors. The last value, 1 << 40, would be lost if only
    // 32 bits travelled.
    for (const Variant& value : {Variant(qInt64(-5)), Variant(2.5), Variant(false), Variant("text"),
                                 Variant(DateTime(2024, 5, 6, 7, 8, 9)), Variant(qUnsignedInt64(1) << 40)}) {
        ByteStream stream;
        DDL::Add(&stream, value);
        std::unique_ptr<ByteStream> reader(StreamOver(gmtest::FromHex(Hex(stream))));
        Variant read;
        ASSERT_TRUE(DDL::Extract(reader.get(), &read));
        // The tag byte is part of the comparison, so a value that came back under another type
        // would fail here too.
        EXPECT_EQ(Written(read), Hex(stream));
    }
}

TEST_F(DDLTest, AFieldlessRecordsHolderIsItsNameAndAnEmptyBlock)
{
    AnyObjectHolder holder(new Fieldless());
    // The name counts 9 + 1 = 10 bytes (0A 00). The outer length of 4 covers just the inner length
    // word, which is 0 because there are no fields.
    EXPECT_EQ(Written(holder), "0A 00 46 69 65 6C 64 6C 65 73 73 00 04 00 00 00 00 00 00 00");
}

TEST_F(DDLTest, ListsAreACountAndTheirElementsAndReadingEmptiesTheTargetFirst)
{
    const std::list<qUnsignedInt32> values{1, 2, 0xA0B0C0D0};
    EXPECT_EQ(Written(values), "03 00 00 00 01 00 00 00 02 00 00 00 D0 C0 B0 A0");
    std::unique_ptr<ByteStream> reader(StreamOver(FromHex(Written(values))));
    // Four old elements against three new ones: appending to them, or overwriting them in place,
    // would both leave a list that differs.
    std::list<qUnsignedInt32> read{7, 8, 9, 10};
    EXPECT_TRUE(DDL::Extract(reader.get(), &read));
    EXPECT_EQ(read, values);
}

TEST_F(DDLTest, EveryTypeOfARecordComesBackAsItWasWritten)
{
    // Needed before the read: without the prototype, m_hData would come back empty.
    ASSERT_TRUE(AnyDataAdapter::GetInstance()->RegisterPrototype(new SizedAndTagged()));
    Everything written;
    written.m_bFlag = true;
    written.m_i8 = -3;
    written.m_ui8 = 250;
    // The numbers are picked to expose a wrong width or sign: 250 does not fit a signed byte,
    // 60000 a signed 16-bit word, -70000 any 16-bit word, and 1 << 63 sets the top bit.
    written.m_i16 = -300;
    written.m_ui16 = 60000;
    written.m_i32 = -70000;
    written.m_ui32 = 4000000000u;
    written.m_i64 = -(qInt64(1) << 40);
    written.m_ui64 = qUnsignedInt64(1) << 63;
    written.m_dValue = 0.125;
    written.m_rResult = Result(qResult(0x80030001u));
    written.m_dtWhen = DateTime(2023, 12, 31, 23, 59, 58);
    written.m_strText = "text";
    const qByte bytes[] = {0, 1, 2, 0xFF};
    written.m_oBytes.Write(bytes, sizeof(bytes));
    written.m_urlStation = StationURL("vxudp:/address=10.0.0.1;port=3074");
    written.m_value = Variant("in a variant");
    Entry entry;
    entry.m_uiId = 9;
    entry.m_strName = "entry";
    entry.m_value = Variant(qInt64(-9));
    written.m_lstEntries = {entry, entry};
    // A null string arrives as the empty one, which is why the list holds none.
    written.m_vecNames = {String("a"), String("")};
    written.m_mapCounts[String("one")] = 1;
    written.m_mapCounts[String("two")] = 2;
    auto* pTagged = new SizedAndTagged();
    pTagged->m_uiSize = 3;
    pTagged->m_strName = "tagged";
    pTagged->m_lstTags = {5, 6};
    written.m_hData.Set(pTagged);
    written.m_range.m_uiOffset = 10;
    written.m_range.m_uiSize = 20;

    const std::string wire = Written(written);
    std::unique_ptr<ByteStream> reader(StreamOver(FromHex(wire)));
    Everything read;
    ASSERT_TRUE(DDL::Extract(reader.get(), &read));
    EXPECT_FALSE(reader->HasError());
    // Ending exactly at the last byte shows that no field read too little and left the rest
    // unread.
    EXPECT_EQ(reader->GetReadPosition(), reader->GetBuffer()->GetContentSize());
    EXPECT_EQ(Written(read), wire);
    // Gives null if the holder had rebuilt just the base record, so the derived type itself has to
    // survive the trip.
    auto* pRead = dynamic_cast<SizedAndTagged*>(read.m_hData.Get());
    ASSERT_NE(pRead, nullptr);
    EXPECT_TRUE(pRead->IsAKindOf(String("Sized")));
    EXPECT_TRUE(pRead->IsAKindOf(String("Data")));
    // IsAKindOf also accepts the names of base records, while IsA accepts the record's own name
    // alone.
    EXPECT_FALSE(pRead->IsA(String("Sized")));
    EXPECT_EQ(pRead->m_lstTags, (std::list<qUnsignedInt32>{5, 6}));
    EXPECT_STREQ(read.m_urlStation.GetAddress().CStr(), "10.0.0.1");
}

TEST_F(DDLTest, ABufferTailTakesEverythingLeftAndIsWrittenOnlyWhenNotEmpty)
{
    Tail tail;
    tail.m_uiKind = 1;
    EXPECT_EQ(Written(tail), "01 00 00 00");
    // The three bytes after the 32-bit kind carry no count of their own. A tail therefore has to
    // be the last thing in a message, or it would swallow what follows.
    std::unique_ptr<ByteStream> reader(StreamOver(FromHex("02 00 00 00 AA BB CC")));
    Tail read;
    ASSERT_TRUE(DDL::Extract(reader.get(), &read));
    EXPECT_EQ(read.m_uiKind, 2u);
    EXPECT_EQ(Hex(read.m_oRest.m_oBuffer.GetData(), read.m_oRest.m_oBuffer.GetContentSize()), "AA BB CC");
}

TEST_F(DDLTest, PrototypesAreOnePerTypeAndMustCloneIntoTheirOwnType)
{
    AnyDataAdapter& adapter = *AnyDataAdapter::GetInstance();
    EXPECT_TRUE(adapter.RegisterPrototype(new Sized()));
    auto* pSecond = new Sized();
    // A refused prototype stays with the caller, hence the delete; an accepted one must not be
    // deleted here.
    EXPECT_FALSE(adapter.RegisterPrototype(pSecond));
    delete pSecond;
    // A class that renames itself but clones into its base would give records of the wrong type.
    class Renamed : public Sized {
    public:
        // Only the name is overridden, so a clone is still a Sized and answers with a different
        // name than its prototype.
        String GetDataType() const override { return String("Renamed"); }
    };
    auto* pRenamed = new Renamed();
    EXPECT_FALSE(adapter.RegisterPrototype(pRenamed));
    delete pRenamed;
    EXPECT_TRUE(HasLogLine("Prototype for Data Renamed wasn't registered.  It produces invalid clones"));
    EXPECT_TRUE(adapter.UnregisterPrototype(String("Sized")));
    EXPECT_FALSE(adapter.UnregisterPrototype(String("Sized")));
    EXPECT_EQ(adapter.FindPrototype(String("Sized")), nullptr);
}

TEST_F(DDLTest, TheCoresDeclarationTablesAreRegisteredByTheStartAndOthersOnceWhenAsked)
{
    for (const char* family : {"Core", "TicketGranting", "SimpleAuthentication", "SecureConnection", "Notification",
                               "AccountManagement"})
        EXPECT_TRUE(DDLDeclarations::IsRegistered(family)) << family;
    const qUnsignedInt32 uiRegistered = DDLDeclarations::GetNbRegistered();
    EXPECT_FALSE(DDLDeclarations::IsRegistered("WireTest"));
    RegisterWireTestDDLDeclarations();
    // The second call must change nothing, which the count, up by exactly one, confirms below.
    RegisterWireTestDDLDeclarations();
    EXPECT_TRUE(DDLDeclarations::IsRegistered("WireTest"));
    EXPECT_EQ(DDLDeclarations::GetNbRegistered(), uiRegistered + 1);
}

// Bytes from outside: a clear error on the message, no system check, nothing lost after.
TEST_F(DDLTest, AnUnknownVariantTagMarksTheMessageInErrorWithoutACheck)
{
    // A variant has no length word, so a reader that does not know the tag cannot step over the
    // value as it can with a holder's block.
    std::unique_ptr<ByteStream> reader(StreamOver(FromHex("07 01 02")));
    Variant read(qInt64(4));
    EXPECT_FALSE(DDL::Extract(reader.get(), &read));
    EXPECT_TRUE(reader->HasError());
    EXPECT_EQ(read.GetInt64Value(), 4);
    EXPECT_TRUE(HasLogLine("Received unknown variant Type: 7"));
}

TEST_F(DDLTest, AHolderOfAnUnknownTypeSkipsItsBlockUnlessDynamicDataStandsIn)
{
    // "Mystery", a block of 6 bytes (its length word and 2 field bytes), then a u32 that must
    // still be read in place.
    const auto wire = FromHex("08 00 4D 79 73 74 65 72 79 00 06 00 00 00 02 00 00 00 AB CD 2A 00 00 00");
    {
        std::unique_ptr<ByteStream> reader(StreamOver(wire));
        // Starts filled to show that an unknown type empties the holder rather than leaving the
        // old record in it.
        AnyObjectHolder holder(new Sized());
        EXPECT_TRUE(DDL::Extract(reader.get(), &holder));
        EXPECT_TRUE(holder.IsEmpty());
        qUnsignedInt32 uiAfter = 0;
        EXPECT_TRUE(DDL::Extract(reader.get(), &uiAfter));
        EXPECT_EQ(uiAfter, 42u);
        EXPECT_FALSE(reader->HasError());
        EXPECT_TRUE(HasLogLine("Prototype for Data of type Mystery wasn't found"));
    }
    // Has to come after the block above, since from here on an unknown type name is read into a
    // DynamicData.
    ASSERT_TRUE(AnyDataAdapter::GetInstance()->RegisterPrototype(new DynamicData()));
    std::unique_ptr<ByteStream> reader(StreamOver(wire));
    AnyObjectHolder holder;
    EXPECT_TRUE(DDL::Extract(reader.get(), &holder));
    ASSERT_FALSE(holder.IsEmpty());
    EXPECT_STREQ(holder.GetTypeName().CStr(), "Mystery");
    // Written back unchanged.
    EXPECT_EQ(Written(holder), Hex(wire.data(), wire.size() - 4));
}

TEST_F(DDLTest, AHolderWhoseRecordLacksBytesFailsAndStaysEmpty)
{
    // With the type known, the failure can come only from the missing bytes; an unknown type would
    // be skipped and reported as success.
    ASSERT_TRUE(AnyDataAdapter::GetInstance()->RegisterPrototype(new Sized()));
    // "Sized" with a block holding only its length word and one byte: the record's u32 is cut.
    std::unique_ptr<ByteStream> reader(StreamOver(FromHex("06 00 53 69 7A 65 64 00 05 00 00 00 05 00 00 00 01")));
    AnyObjectHolder holder;
    EXPECT_FALSE(DDL::Extract(reader.get(), &holder));
    EXPECT_TRUE(holder.IsEmpty());
    EXPECT_TRUE(reader->HasError());
}

TEST_F(DDLTest, ALyingCountCostsOneElementNotFourBillion)
{
    // Wraps each container's read in one signature that returns how many elements were kept.
    struct Case {
        const char* m_szName;
        std::function<std::size_t(ByteStream*)> m_read;
    };
    const Case cases[] = {
        {"list", [](ByteStream* s) { std::list<qUnsignedInt32> v; DDL::Extract(s, &v); return v.size(); }},
        {"vector of strings", [](ByteStream* s) { std::vector<String> v; DDL::Extract(s, &v); return v.size(); }},
        {"map", [](ByteStream* s) { DDLMap<qUnsignedInt32, qUnsignedInt32> v; DDL::Extract(s, &v); return v.size(); }},
        {"list of records", [](ByteStream* s) { std::list<Entry> v; DDL::Extract(s, &v); return v.size(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szName);
        // Announces 4294967295 elements but supplies four bytes. That is enough for one 32-bit
        // number, for a map's key without its value, or for one empty string (01 00 00) with a
        // byte left over.
        std::unique_ptr<ByteStream> reader(StreamOver(FromHex("FF FF FF FF 01 00 00 00")));
        EXPECT_LE(c.m_read(reader.get()), 1u);
        EXPECT_TRUE(reader->HasError());
        // One read attempt per field of the one element, not one per announced element.
        EXPECT_LE(reader->GetErrorCount(), 4u);
    }
}

TEST_F(DDLTest, AStringOrBufferLongerThanWhatRemainsFailsAndLeavesItsTarget)
{
    std::unique_ptr<ByteStream> reader(StreamOver(FromHex("05 00 61 62")));
    String text("kept");
    EXPECT_FALSE(DDL::Extract(reader.get(), &text));
    EXPECT_STREQ(text.CStr(), "kept");
    // A buffer's count is 32 bits wide: 0x7FFFFFFF bytes are announced and two are there.
    std::unique_ptr<ByteStream> bufferReader(StreamOver(FromHex("FF FF FF 7F 61 62")));
    Buffer buffer;
    EXPECT_FALSE(DDL::Extract(bufferReader.get(), &buffer));
    EXPECT_EQ(buffer.GetContentSize(), 0u);
    // A text without its NUL still ends.
    std::unique_ptr<ByteStream> unterminated(StreamOver(FromHex("02 00 61 62")));
    EXPECT_TRUE(DDL::Extract(unterminated.get(), &text));
    EXPECT_STREQ(text.CStr(), "ab");
}

} // namespace gmtest_ddl
