/*
 * Checks that DBLoader turns text and binary data into DBNode trees, and writes such trees out
 * again, by comparing the results with literals, fixture arrays and trees built in code. Small
 * helpers wrap the input bytes in a stream, run a load and render the tree through dump(), so one
 * short string states a whole expected tree; expectSameTree() compares two trees directly. The
 * fixture arrays from DBLoaderTestData.h are matched against sampleTree(), so the two have to
 * change together. Tests that expect log output capture stderr around the call, and each capture
 * has to be ended before the next one starts, because googletest allows only one at a time.
 */
#include "kz/base/kzDBLoader.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzDBValue.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/file/kzMemoryFile.h"

#include "DBLoaderTestData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using kz::DBLoader;
using kz::DBNode;
using kz::DBValue;
using kz::HashKey;

namespace {

using Bytes = std::vector<unsigned char>;

// A stream over the caller's bytes, which must outlive it.
std::unique_ptr<kz::MemoryStream> streamOver(const void* data, size_t size)
{
    // The stream constructor takes a non-const pointer and an int size, hence both casts.
    // FLAG_NOT_OWNER matters because the bytes belong to strings, vectors and static arrays of the
    // tests, which the stream must not free.
    return std::make_unique<kz::MemoryStream>(const_cast<void*>(data), static_cast<int>(size),
                                              kz::BaseStream::FLAG_NOT_OWNER);
}

// Loads with a fresh loader and hands the tree to the caller, or null when the load fails. The
// stream is gone once this returns, so tests that look at what is left in a stream call the loader
// themselves.
std::unique_ptr<DBNode> loadTree(const void* data, size_t size, bool byteSwap = false)
{
    auto stream = streamOver(data, size);
    // The flag has to be set before load(), since it decides how the numbers are read from the
    // data.
    stream->setByteSwap(byteSwap);
    DBLoader loader;
    return std::unique_ptr<DBNode>(loader.load(stream.get()));
}

std::unique_ptr<DBNode> loadTree(const std::string& text) { return loadTree(text.data(), text.size()); }
std::unique_ptr<DBNode> loadTree(const Bytes& bytes) { return loadTree(bytes.data(), bytes.size()); }

// Takes the fixture arrays by reference so that their size is deduced. A plain pointer would lose
// it, and the binary data contains zero bytes, so no length could be found by searching for an
// end.
template <size_t N>
std::unique_ptr<DBNode> loadTree(const unsigned char (&bytes)[N], bool byteSwap = false)
{
    return loadTree(bytes, N, byteSwap);
}

// Returns a copy of the written bytes, since the stream dies with this function. The check inside
// is an EXPECT because googletest's ASSERT macros return without a value and cannot be used in a
// function that returns one.
Bytes saveBinary(const DBNode& node, bool keepNames)
{
    kz::MemoryStream out;
    EXPECT_TRUE(DBLoader::saveBinary(&node, &out, keepNames));
    return Bytes(out.getData(), out.getData() + out.getSize());
}

// `depth` is the number of tabs before the outermost tag; its children are indented by one more.
std::string writeXML(const DBNode& node, int depth = 0)
{
    kz::MemoryStream out;
    EXPECT_TRUE(DBLoader::writeXML(&node, &out, depth));
    return std::string(reinterpret_cast<const char*>(out.getData()), out.getSize());
}

// ---------------------------------------------------------------------------------------------
// A compact picture of a tree: name{key=T:value,...}[child,...]; a text node is 'text'. Keys
// without a kept name show a known name with that hash, else #hash.

std::string keyText(const HashKey& key)
{
    if (key.hasName())
        return key.getName().getData();
    // Attributes and binary data without names carry only a hash, so a picture can show a readable
    // key only if its name is listed here. A test that expects a new attribute name needs an
    // entry, or the key comes out as a number.
    static const char* const kKnown[] = {
        "a", "b", "v", "w", "x", "y", "n", "f", "t", "version", "encoding", "twelve", "empty",
        "spaced", "minus", "negative", "mixed", "rawdigits", "rawzero", "nothing", "dup", "id",
        "count", "offset", "scale", "blob", "label", "big"};
    for (const char* name : kKnown)
        if (kz::hashString(name) == key.getHash())
            return name;
    // The hash is printed in decimal: 0x1234 appears as #4660 and 0xDEADBEEF as #3735928559.
    return "#" + std::to_string(key.getHash());
}

// Two lowercase digits per byte without separators, so the bytes 00 FF 41 give "00ff41" and a size
// of 0 gives an empty string. The cast to unsigned char keeps bytes above 0x7F from being
// sign-extended and printing as more than two digits, and `digits` has room for the two and the
// terminator.
std::string hex(const void* data, int size)
{
    std::string out;
    char digits[3];
    for (int i = 0; i < size; ++i) {
        std::snprintf(digits, sizeof(digits), "%02x", static_cast<const unsigned char*>(data)[i]);
        out += digits;
    }
    return out;
}

// The prefix makes the stored type part of the comparison: the text "12" shows as S:12 and the
// integer as I:12, although both print the same digits. Binary values go through hex() because
// they may contain zero bytes, at which a C string would stop.
std::string valueText(const DBValue& value)
{
    switch (value.getType()) {
    case kz::DB_TYPE_STRING:
        return std::string("S:") + value.toString().getData();
    case kz::DB_TYPE_BINARY:
        return "B:" + hex(value.getData(), value.getSize());
    case kz::DB_TYPE_DWORD:
        return std::string("D:") + value.toString().getData();
    case kz::DB_TYPE_INTEGER:
        return std::string("I:") + value.toString().getData();
    case kz::DB_TYPE_FLOAT:
        return std::string("F:") + value.toString().getData();
    default:
        return "T" + std::to_string(value.getType()) + ":" + hex(value.getData(), value.getSize());
    }
}

// Recognizes exactly the shape the loader gives to text: a nameless node under kTextKey, without
// children, whose single value is also stored under kTextKey. An element that merely holds a text
// value among others does not match and is drawn in full. The count is tested before getValues()
// is followed, so a node without values is never dereferenced.
bool isTextNode(const DBNode& node)
{
    return node.getKey().getHash() == DBLoader::kTextKey && !node.getKey().hasName() &&
           node.getChildCount() == 0 && node.getNumberOfValues() == 1 &&
           node.getValues()->m_value->m_key.getHash() == DBLoader::kTextKey;
}

// Declared ahead because dump() and dumpChildren() call each other.
std::string dump(const DBNode& node);

// Pictures of the children alone, separated by commas. Tests of the text form use it on the root,
// which has no name of its own to show; a root without children gives an empty string.
std::string dumpChildren(const DBNode& node)
{
    std::string out;
    for (const DBNode* child : node.childList())
        out += (out.empty() ? "" : ",") + dump(*child);
    return out;
}

std::string dump(const DBNode& node)
{
    // Text nodes are shown as a quoted string instead of key and value, so <a>hi</a> reads
    // a['hi'].
    if (isTextNode(node))
        return "'" + std::string(node.getValues()->m_value->m_value.toString().getData()) + "'";
    std::string out = keyText(node.getKey());
    if (node.getNumberOfValues() > 0) {
        std::string values;
        for (const kz::DBValueEntry* entry : node.valueList())
            values += (values.empty() ? "" : ",") + keyText(entry->m_key) + "=" +
                      valueText(entry->m_value);
        out += "{" + values + "}";
    }
    if (node.getChildCount() > 0)
        out += "[" + dumpChildren(node) + "]";
    return out;
}

// Keys by hash (and kept name, unless ignored), values by type and bytes, children in order.
void expectSameTree(const DBNode& a, const DBNode& b, bool compareNames = true)
{
    // An ASSERT in a void helper leaves only the current call. A mismatch in one subtree therefore
    // ends the comparison of that subtree, while the calling level goes on with the next sibling.
    ASSERT_EQ(a.getKey().getHash(), b.getKey().getHash()) << dump(a) << " / " << dump(b);
    // Names are compared for nodes only; the keys of values are matched by hash below. Trees saved
    // without names are compared with this turned off, because only hashes survive in them.
    if (compareNames) {
        EXPECT_EQ(std::string(a.getKey().getName().getData()), b.getKey().getName().getData());
    }
    // The counts have to match before the loop, which tests only `va` for the end of the list and
    // would otherwise run `vb` past its own. The child counts protect the loop over siblings in
    // the same way.
    ASSERT_EQ(a.getNumberOfValues(), b.getNumberOfValues()) << dump(a) << " / " << dump(b);
    const auto* va = a.getValues();
    const auto* vb = b.getValues();
    for (; va != nullptr; va = va->m_next, vb = vb->m_next) {
        EXPECT_EQ(va->m_value->m_key.getHash(), vb->m_value->m_key.getHash());
        EXPECT_TRUE(va->m_value->m_value == vb->m_value->m_value)
            << valueText(va->m_value->m_value) << " / " << valueText(vb->m_value->m_value);
    }
    ASSERT_EQ(a.getChildCount(), b.getChildCount()) << dump(a) << " / " << dump(b);
    const DBNode* ca = a.getFirstChild();
    const DBNode* cb = b.getFirstChild();
    for (; ca != nullptr; ca = ca->getNextSibling(), cb = cb->getNextSibling())
        expectSameTree(*ca, *cb, compareNames);
}

// Counts nodes and values together. The sample tree gives 12: six for the root with its five
// values, and two for each of its three children, counting the nested node or the value in them.
int itemCount(const DBNode& node)
{
    int count = 1 + node.getNumberOfValues();
    for (const DBNode* child : node.childList())
        count += itemCount(*child);
    return count;
}

// The tree of db_binary_writer.py's SAMPLE, built in code.
std::unique_ptr<DBNode> sampleTree()
{
    auto root = std::make_unique<DBNode>("collection");
    root->addValue(HashKey("version", true), DBValue("2.1"));
    // One DBValue is refilled for each number, and the argument's type picks the stored type: 7u
    // becomes a dword, -5 an integer and 1.5f a float. Dropping the suffix from 7u would change
    // the type and with it the expected bytes.
    DBValue number;
    number.setValue(7u);
    root->addValue(HashKey("count", true), number);
    number.setValue(-5);
    root->addValue(HashKey("offset", true), number);
    number.setValue(1.5f);
    root->addValue(HashKey("scale", true), number);
    // The literal is split because a hex escape takes every hex digit that follows it, and "A" is
    // one. The length is given because the first byte is zero.
    root->addValue(HashKey("blob", true), DBValue("\x00\xff" "A", 3));
    DBNode* item = new DBNode("item");
    item->addValue(HashKey("id", true), DBValue("abc"));
    root->addChild(item);
    item = new DBNode("item");
    item->addChild(new DBNode("sub"));
    root->addChild(item);
    // A key built from a number has a hash but no name, so this node and its value are written as
    // hashes even when names are kept.
    DBNode* hashed = new DBNode(0xDEADBEEFu);
    hashed->addValue(HashKey(0x1234u), DBValue("x"));
    root->addChild(hashed);
    return root;
}

// A chain of `levels` nodes below a root.
std::unique_ptr<DBNode> chain(int levels)
{
    auto root = std::make_unique<DBNode>("root");
    DBNode* node = root.get();
    for (int i = 0; i < levels; ++i) {
        DBNode* child = new DBNode("e");
        node->addChild(child);
        node = child;
    }
    return root;
}

// Counts the steps down along first children only, so it measures chains and not trees whose
// deepest branch lies elsewhere. A node without children has depth 0.
int depthOf(const DBNode& node)
{
    int depth = 0;
    for (const DBNode* n = &node; n->getFirstChild() != nullptr; n = n->getFirstChild())
        ++depth;
    return depth;
}

std::string repeat(const std::string& text, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += text;
    return out;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Text form

TEST(DBLoaderText, MapsTextToTree)
{
    // Some rows need working out. In "50%41" the percent escape makes the whole value binary: '5'
    // and '0' are 35 and 30, %41 is 41, hence 353041. Escapes without two hex digits, as in
    // "%zz%4", give a zero byte each. An empty attribute leaves no value. A repeated attribute
    // keeps its place and takes the later text. Either kind of quote ends a value, so '1"2" gives
    // 1. Entities such as &amp; stay as written. Text is stored only when a tag follows it, so
    // "tail" is absent from the last row that has it.
    const struct {
        const char* text;
        const char* tree; // children of the root
    } cases[] = {
        {"<a x=\"1\"><b/>hello</a>", "a{x=S:1}[b,'hello']"},
        {"<a x=''/>", "a"},
        {"<a v=\"50%41\"/>", "a{v=B:353041}"},
        {"<a v=\"%zz%4\" w=\"%41%42\"/>", "a{v=B:0000,w=B:4142}"},
        {"<a><b/>\t\ttext\n<c/></a>", "a[b,'text\n',c]"},
        {"<a> x</a>", "a[' x']"},
        // A closing tag of another element is skipped; the rest is content of the open one.
        {"<abc>1</ab><e/></abc><f/>", "abc['1',e],f"},
        {"<a><!-- one --><!-- two --><b/></a>", "a[!--[b]]"},
        {"<a><!-- one -->\n<!-- two --><b/></a>", "a[b]"},
        {"<a><!-- x ---><b/>--><c/></a>", "a[c]"},
        {"<a>text<!-- never closed <b/>", "a['text']"},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><root/>",
         "?xml{version=S:1.0,encoding=S:UTF-8}[root]"},
        {"<a x=\"1\" x=\"2\" y = \"3\"/>", "a{x=S:2,y=S:3}"},
        {"<a x='1\"2\"/>", "a{x=S:1}"},
        {"<a\n\tx=\"1\"\r\n\ty='2'\n/>", "a{x=S:1,y=S:2}"},
        {"<a n=\"12\" f=\"1.5\" t=\"&amp;\">&lt;</a>", "a{n=S:12,f=S:1.5,t=S:&amp;}['&lt;']"},
        {"lead<a/>tail", "'lead',a"},
        {"<a/><b /><c x=\"1\" /><d/e>", "a,b,c{x=S:1},d"},
        {"</x><a>\n</a ><b/>", "a,b"},
        {"", ""},
    };
    for (const auto& c : cases) {
        auto root = loadTree(std::string(c.text));
        ASSERT_NE(root, nullptr) << c.text;
        // The root of a text load stands for the document and not for an element, so it has hash 0
        // and no name. That is why only its children are compared with the expected picture.
        EXPECT_EQ(root->getKey().getHash(), 0u);
        EXPECT_FALSE(root->getKey().hasName());
        EXPECT_EQ(dumpChildren(*root), c.tree) << c.text;
    }
}

// Elements keep their spelling along with the hash, while attributes and text nodes are found by
// hash alone. Numbers in attributes stay strings in the tree and are converted when asked for, as
// the width of 12 shows.
TEST(DBLoaderText, ElementsKeepNamesAttributesAndTextDoNot)
{
    auto root = loadTree(std::string("<Track width=\"12\">hello</Track>"));
    const DBNode* track = root->getFirstChild();
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->getKey().getName(), "Track");
    EXPECT_EQ(track->getKey().getHash(), kz::hashString("Track"));
    // getValues() returns a link of the list, and m_value is the entry with key and value.
    const kz::DBValueEntry* width = track->getValues()->m_value;
    EXPECT_EQ(width->m_key.getHash(), kz::hashString("width"));
    EXPECT_FALSE(width->m_key.hasName());
    EXPECT_EQ(track->getValue(HashKey("width"))->getIntegerValue(), 12);
    const DBNode* text = track->getFirstChild();
    EXPECT_FALSE(text->getKey().hasName());
    EXPECT_EQ(text->getValue(HashKey(DBLoader::kTextKey))->getType(), kz::DB_TYPE_STRING);
}

// Each limit cuts its input differently: excess text and tag characters are dropped, while excess
// attribute characters turn into text of the element.
TEST(DBLoaderText, LongTextTagsAndAttributesAreCut)
{
    // Text beyond 2047 characters is dropped.
    auto root = loadTree("<a>" + std::string(3000, 't') + "</a>");
    // The first step down is the element, the second its text node. The size is one more than the
    // text length because a string value counts its terminator.
    const DBNode* text = root->getFirstChild()->getFirstChild();
    EXPECT_EQ(text->getValue(HashKey(DBLoader::kTextKey))->getSize(), DBLoader::kMaxTextLength + 1);

    // A tag name is cut at 4095 characters, and its closing tag is cut the same way.
    const std::string longName(5000, 'n');
    // Both tags are cut to the same name, so they still match and the element closes. Were the
    // closing tag compared in full, <c/> would land inside the element and the root would have one
    // child instead of two.
    root = loadTree("<" + longName + "><b/></" + longName + "><c/>");
    ASSERT_NE(root, nullptr);
    const DBNode* element = root->getFirstChild();
    EXPECT_EQ(element->getKey().getName(), std::string(DBLoader::kMaxTagLength, 'n').c_str());
    EXPECT_EQ(dumpChildren(*element), "b");
    EXPECT_EQ(root->getChildCount(), 2);

    // After 1024 characters of attribute text the rest of the tag reads as text.
    const std::string value(1100, 'v');
    // The opening x=" uses 3 of the 1024 characters, which leaves 1021 for the value. The other 79
    // of the 1100 characters, the closing quote and the end of the tag become text, joined with
    // "tail".
    root = loadTree("<a x=\"" + value + "\"/>tail</a>");
    element = root->getFirstChild();
    EXPECT_EQ(element->getValue(HashKey("x"))->toString().getLength(),
              DBLoader::kMaxAttributeTextLength - 3);
    EXPECT_EQ(dumpChildren(*element), "'" + std::string(1100 - 1021, 'v') + "\"/>tail'");
}

// The root is not counted, so 256 nested elements load and 257 do not. An overstep refuses the
// whole document instead of cutting it, and the 100000 levels show that the limit takes effect
// long before the input ends.
TEST(DBLoaderText, NestingIsBoundedAt256Levels)
{
    const struct {
        std::string text;
        bool loads;
    } cases[] = {
        {repeat("<e>", 256) + repeat("</e>", 256), true},
        {repeat("<e>", 255) + "<e/>" + repeat("</e>", 255), true},
        {repeat("<e>", 257) + repeat("</e>", 257), false},
        {repeat("<e>", 256) + "<e/>" + repeat("</e>", 256), false},
        // Text is a node of its own, one level below its element.
        {repeat("<e>", 255) + "text" + repeat("</e>", 255), true},
        {repeat("<e>", 256) + "text" + repeat("</e>", 256), false},
        {repeat("<e>", 100000), false},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        auto root = loadTree(c.text);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(root != nullptr, c.loads) << c.text.size();
        // The message has to appear exactly when the load is refused, so an accepted document must
        // not log it either.
        EXPECT_EQ(log.find("deeper than 256") != std::string::npos, !c.loads) << log;
        if (root != nullptr) {
            // Every accepted row reaches the limit exactly: 256 open tags, 255 with an empty
            // element inside, or 255 with text inside.
            EXPECT_EQ(depthOf(*root), DBLoader::kMaxDepth);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Writing text

TEST(DBLoaderText, WritesXML)
{
    // The same node is changed step by step, so each expectation depends on the changes above it:
    // first empty, then with a child, then with text and a child, and last with text only.
    DBNode n("n");
    EXPECT_EQ(writeXML(n), "<n/>");

    n.addChild(new DBNode("c"));
    EXPECT_EQ(writeXML(n), "<n>\r\n\t<c/>\r\n</n>");
    EXPECT_EQ(writeXML(n, 2), "\t\t<n>\r\n\t\t\t<c/>\r\n\t\t</n>");

    // A value under kTextKey is written as the content of the element instead of as an attribute.
    // It comes before the children and, without children, keeps the element on one line.
    n.addValue(HashKey(DBLoader::kTextKey), DBValue("hi"));
    EXPECT_EQ(writeXML(n), "<n>hi\r\n\t<c/>\r\n</n>");
    n.deleteChildren();
    EXPECT_EQ(writeXML(n), "<n>hi</n>");

    DBNode values("v");
    DBValue number;
    number.setValue(7u);
    values.addValue(HashKey("count", true), number);
    number.setValue(-5);
    values.addValue(HashKey("offset", true), number);
    number.setValue(1.5f);
    values.addValue(HashKey("scale", true), number);
    values.addValue(HashKey("label", true), DBValue("a \"b\""));
    // In binary values letters are written as they are and other bytes as a percent sign with two
    // hex digits, so 00 FF 'A' '-' becomes %00%ffA%2d.
    values.addValue(HashKey("blob", true), DBValue("\x00\xff" "A-", 4));
    // A key without a name is written as its hash in signed decimal, so 0xFFFFFFFF comes out as
    // -1.
    values.addValue(HashKey(0xFFFFFFFFu), DBValue("x"));
    values.addValue(HashKey("empty", true), DBValue());
    EXPECT_EQ(writeXML(values), "<v count=\"7\" offset=\"-5\" scale=\"1.500000\" label=\"a \"b\"\" "
                                "blob=\"%00%ffA%2d\" -1=\"x\" empty=\"\"/>");

    // The text nodes the loader makes have no name; they come out under their hash.
    auto root = loadTree(std::string("<a>hello<b/></a>"));
    EXPECT_EQ(writeXML(*root->getFirstChild()), "<a>\r\n\t<7901>hello</7901>\r\n\t<b/>\r\n</a>");
}

// The tree that comes back differs in form from the one written: text stored as a value of "item"
// returns as a child node, and keys of attributes lose their names. The expected picture is
// therefore spelled out instead of being compared with `top`.
TEST(DBLoaderText, WrittenTextLoadsBack)
{
    DBNode top("top");
    top.addValue(HashKey("version", true), DBValue("2.1"));
    DBNode* item = new DBNode("item");
    item->addValue(HashKey("id", true), DBValue("abc"));
    item->addValue(HashKey(DBLoader::kTextKey), DBValue("words here"));
    top.addChild(item);
    DBNode* deep = new DBNode("deep");
    deep->addChild(new DBNode("deeper"));
    top.addChild(deep);
    // The bytes 41 01 are written as A%01. The percent escape makes the loader store a binary
    // value again, shown as 4101. The value is added after the children but still precedes them in
    // the text, as attributes belong to the opening tag.
    top.addValue(HashKey("blob", true), DBValue("A\x01", 2));

    auto root = loadTree(writeXML(top));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(dumpChildren(*root),
              "top{version=S:2.1,blob=B:4101}[item{id=S:abc}['words here'],deep[deeper]]");
}

// Saving to a file has to give the same text as writing to a stream. The 150 items at depth 1 make
// 2905 bytes, which fit into the file of 8192 but not into the one of 1500.
TEST(DBLoaderText, SavesXMLIntoAFileInBlocks)
{
    DBNode top("top");
    for (int i = 0; i < 150; ++i) {
        DBNode* item = new DBNode("item");
        item->addValue(HashKey("id", true), DBValue(std::to_string(i).c_str()));
        top.addChild(item);
    }
    const std::string expected = writeXML(top, 1);
    // Guards the test itself: if the items were made fewer or shorter, the text might no longer be
    // long enough to be written in several pieces.
    ASSERT_GT(expected.size(), 2048u);
    kz::file::MemoryFile file(nullptr, 0, 8192, kz::file::FILE_MODE_WRITE, nullptr);
    EXPECT_TRUE(DBLoader::saveXML(&top, &file, 1));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.getBlock()), file.getSize()),
              expected);

    // A file that fills up reports the failure.
    kz::file::MemoryFile small(nullptr, 0, 1500, kz::file::FILE_MODE_WRITE, nullptr);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(DBLoader::saveXML(&top, &small, 1));
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
}

// ---------------------------------------------------------------------------------------------
// Binary form

TEST(DBLoaderBinary, ReadsAndWritesTheIndependentWritersFiles)
{
    const auto sample = sampleTree();

    // Byte for byte what the independent writer produced, with and without names.
    EXPECT_EQ(saveBinary(*sample, true), Bytes(std::begin(kPyNamed), std::end(kPyNamed)));
    EXPECT_EQ(saveBinary(*sample, false), Bytes(std::begin(kPyHashed), std::end(kPyHashed)));

    auto named = loadTree(kPyNamed);
    ASSERT_NE(named, nullptr);
    expectSameTree(*named, *sample);
    EXPECT_EQ(dump(*named), "collection{version=S:2.1,count=D:7,offset=I:-5,scale=F:1.500000,"
                            "blob=B:00ff41}[item{id=S:abc},item[sub],#3735928559{#4660=S:x}]");

    auto hashed = loadTree(kPyHashed);
    ASSERT_NE(hashed, nullptr);
    // Names are left out of the comparison because this form stores only hashes; the hashes have
    // to agree with those of the named tree.
    expectSameTree(*hashed, *sample, false);
    EXPECT_FALSE(hashed->getKey().hasName());

    // Numbers stored big-endian read back with the stream's swap flag.
    auto swapped = loadTree(kPyBigEndian, true);
    ASSERT_NE(swapped, nullptr);
    expectSameTree(*swapped, *sample);
}

// Conversion depends on the content and not only on the stored type: "12abc" stays a string, while
// raw bytes that spell 42 become an integer. The bytes 34 00 32 are the digits 4 and 2 around a
// zero byte, and they stay binary. Of the two values under "dup" the later text remains, in a
// single entry.
TEST(DBLoaderBinary, NumericTextBecomesInteger)
{
    auto root = loadTree(kPyNumeric);
    ASSERT_NE(root, nullptr);
    // A zero-sized value is skipped; a repeated key overwrites the first value in place; raw bytes
    // with a zero byte inside stay raw.
    EXPECT_EQ(dump(*root), "numbers{twelve=I:12,empty=I:0,spaced=I:0,minus=I:0,negative=I:-7,"
                           "mixed=S:12abc,rawdigits=I:42,rawzero=B:340032,dup=S:second}");
}

// Values larger than the loader's read-ahead block, and numbers longer than a short text, come
// back whole.
TEST(DBLoaderBinary, LargeValuesAndLongNumbersLoadWhole)
{
    std::string big(6000, 'b');
    // A single odd character in a run of equal ones reveals a piece that was lost or copied to the
    // wrong place, which 6000 identical letters would hide in part.
    big[2999] = 'c';
    // One less than the limit, because a string value also stores its terminator.
    const std::string longest(DBValue::kMaxSize - 1, 'L');
    // Forty zeros and three digits make 43 characters whose value is still 123.
    const std::string longNumber = std::string(40, '0') + "123";
    // The buffer must hold at least DBValue::kMaxSize bytes, since the raw value below takes that
    // many from it.
    Bytes bytes(70000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i * 7 + 1);
    // The pattern above repeats every 256 bytes. This zero replaces an 89 (1000 * 7 + 1 = 7001,
    // modulo 256) and breaks the repetition at one known place.
    bytes[1000] = 0;

    DBNode tree("t");
    // A short value first, so that the large ones start inside a partly read block.
    tree.addValue(HashKey("s", true), DBValue("ab"));
    tree.addValue(HashKey("big", true), DBValue(big.c_str()));
    tree.addValue(HashKey("longest", true), DBValue(longest.c_str()));
    tree.addValue(HashKey("number", true), DBValue(longNumber.c_str()));
    tree.addValue(HashKey("raw", true), DBValue(bytes.data(), DBValue::kMaxSize));
    for (const bool keepNames : {true, false}) {
        SCOPED_TRACE(keepNames);
        auto loaded = loadTree(saveBinary(tree, keepNames));
        ASSERT_NE(loaded, nullptr);
        ASSERT_EQ(loaded->getNumberOfValues(), 5);
        EXPECT_EQ(*loaded->getValue(HashKey("big")), DBValue(big.c_str()));
        EXPECT_EQ(*loaded->getValue(HashKey("longest")), DBValue(longest.c_str()));
        const DBValue* number = loaded->getValue(HashKey("number"));
        EXPECT_EQ(number->getType(), kz::DB_TYPE_INTEGER);
        EXPECT_EQ(number->getIntegerValue(), 123);
        EXPECT_EQ(*loaded->getValue(HashKey("raw")), DBValue(bytes.data(), DBValue::kMaxSize));
    }
}

// Two kinds of damage end differently. A fixed-size value with the wrong size gives no tree at
// all, while a length that runs past the end of the data keeps the nodes and values completed
// before it. Both are logged.
TEST(DBLoaderBinary, MalformedDataFailsCleanly)
{
    // Fixed-size values of another size fail the whole load.
    for (const auto& data : {Bytes(std::begin(kPyShortDword), std::end(kPyShortDword)),
                             Bytes(std::begin(kPyLongFloat), std::end(kPyLongFloat))}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(loadTree(data), nullptr);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("instead of 4"), std::string::npos);
    }

    // Lengths that claim more than the data holds end the load with what was read before.
    const struct {
        Bytes data;
        const char* tree;
    } lying[] = {
        {Bytes(std::begin(kPyLyingName), std::end(kPyLyingName)), "root[kid]"},
        {Bytes(std::begin(kPyLyingSize), std::end(kPyLyingSize)), "root{a=S:ok}"},
    };
    for (const auto& c : lying) {
        testing::internal::CaptureStderr();
        auto root = loadTree(c.data);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("ends early"), std::string::npos);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(dump(*root), c.tree);
    }
}

// Cuts the data after every possible byte. Each extra byte may add a node or value but must not
// lose one, so the count never falls from one length to the next, and it never exceeds that of the
// full tree.
TEST(DBLoaderBinary, TruncatedDataKeepsWhatWasRead)
{
    const Bytes full(std::begin(kPyNamed), std::end(kPyNamed));
    const int fullCount = itemCount(*loadTree(full));
    int previous = 0;
    // One capture spans the whole loop, to keep the messages of the incomplete loads out of the
    // test output. Its text is not checked.
    testing::internal::CaptureStderr();
    for (size_t length = 1; length < full.size(); ++length) {
        const Bytes prefix(full.begin(), full.begin() + static_cast<long>(length));
        auto root = loadTree(prefix);
        // Very short prefixes may give no tree, which counts as 0 items.
        const int count = root != nullptr ? itemCount(*root) : 0;
        EXPECT_GE(count, previous) << length;
        EXPECT_LE(count, fullCount) << length;
        previous = count;
    }
    // Nothing but the leading byte: no node.
    EXPECT_EQ(loadTree(Bytes{1}), nullptr);
    testing::internal::GetCapturedStderr();
    // The longest prefix lacks only the final end marker.
    EXPECT_EQ(previous, fullCount);
}

// The limit is the same as for text, but the root is a stored node here: 256 levels below it load
// and 257 do not. The writer has no such limit in this test, as saveBinary() also has to succeed
// for the 5000 levels.
TEST(DBLoaderBinary, NestingIsBoundedAt256Levels)
{
    for (const int levels : {DBLoader::kMaxDepth, DBLoader::kMaxDepth + 1, 5000}) {
        const Bytes data = saveBinary(*chain(levels), true);
        testing::internal::CaptureStderr();
        auto root = loadTree(data);
        const std::string log = testing::internal::GetCapturedStderr();
        if (levels <= DBLoader::kMaxDepth) {
            ASSERT_NE(root, nullptr);
            EXPECT_EQ(depthOf(*root), levels);
        } else {
            EXPECT_EQ(root, nullptr);
            EXPECT_NE(log.find("deeper than 256"), std::string::npos);
        }
    }
    // The deepest text the loader accepts converts to binary that loads back.
    for (const std::string& deepest : {repeat("<e>", 256), repeat("<e>", 255) + "text"}) {
        auto text = loadTree(deepest);
        ASSERT_NE(text, nullptr);
        auto again = loadTree(saveBinary(*text, true));
        ASSERT_NE(again, nullptr);
        expectSameTree(*again, *text);
    }
}

// Saving what was loaded has to reproduce the first bytes exactly, with and without names. This
// holds only for trees without numeric strings: "2.1" and "abc" stay strings, but "12" would
// return as an integer and be written with another type, so it is tested apart at the end.
TEST(DBLoaderBinary, OwnOutputRoundTrips)
{
    auto tree = sampleTree();
    DBValue number;
    number.setValue(-0.25f);
    tree->getFirstChild()->addValue(HashKey("f", true), number);
    tree->getLastChild()->addChild(new DBNode("leaf"));

    for (const bool keepNames : {true, false}) {
        const Bytes first = saveBinary(*tree, keepNames);
        auto loaded = loadTree(first);
        ASSERT_NE(loaded, nullptr);
        expectSameTree(*loaded, *tree, keepNames);
        EXPECT_EQ(saveBinary(*loaded, keepNames), first);
    }

    // Numeric texts come back as integers, and then stay as they are.
    DBNode numbers("n");
    numbers.addValue(HashKey("x", true), DBValue("12"));
    auto loaded = loadTree(saveBinary(numbers, true));
    EXPECT_EQ(dump(*loaded), "n{x=I:12}");
}

// One node with many values, some keys repeated: a repeated key fills the value stored first,
// the order is the order of first appearance, and every value is found by its key.
TEST(DBLoaderBinary, NodeWithManyValuesLoads)
{
    constexpr uint32_t kValues = 80000;
    // A lead byte, the length of the name and the name "root" without a terminator.
    Bytes bytes = {0x01, 0x04, 'r', 'o', 'o', 't'};
    // Appends one value record: a lead byte, a name length of 0, which means that four hash bytes
    // follow instead of a name, then the type, the size 4 in two bytes and the number. All numbers
    // are stored low byte first, so the record for hash 1000 (0x3E8) begins 01 00 E8 03 00 00.
    auto addValue = [&bytes](uint32_t hash, uint32_t number) {
        const uint8_t head[] = {0x01, 0x00, uint8_t(hash), uint8_t(hash >> 8), uint8_t(hash >> 16), uint8_t(hash >> 24),
                                3 /* dword */, 4, 0};
        bytes.insert(bytes.end(), std::begin(head), std::end(head));
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(number >> (8 * i)));
    };
    for (uint32_t i = 0; i < kValues; ++i)
        addValue(1000 + i, i);
    addValue(1000 + 5, 555555);         // repeats a key inside the short list of the first values
    addValue(1000 + kValues - 1, 7777); // repeats a key found only through the index
    // The two zero bytes after the last record end the node.
    bytes.push_back(0x00);
    bytes.push_back(0x00);

    auto loaded = loadTree(bytes);
    ASSERT_NE(loaded, nullptr);
    // The two repeated keys must not add entries, so the count stays at 80000 although 80002
    // records were written.
    EXPECT_EQ(loaded->valueList().getCount(), int(kValues));
    uint32_t expectedHash = 1000;
    bool inOrder = true;
    // A single flag gathers the result, so a wrong order gives one failure instead of up to 80000.
    // After the first mismatch the && no longer evaluates its right side.
    for (const kz::DBValueEntry* entry : loaded->valueList())
        inOrder = inOrder && entry->m_key.getHash() == expectedHash++;
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(loaded->getValue(HashKey(1000u + 5))->getUInt(), 555555u);
    EXPECT_EQ(loaded->getValue(HashKey(1000u + 6))->getUInt(), 6u);
    EXPECT_EQ(loaded->getValue(HashKey(1000u + 40000))->getUInt(), 40000u);
    EXPECT_EQ(loaded->getValue(HashKey(1000u + kValues - 1))->getUInt(), 7777u);
}

// The name of 300 characters is used for the root, for a value and for a child, which makes the 3
// in the message. They are reported together in one line instead of one line each. The name of
// exactly kMaxBinaryNameLength characters marks the other side of the limit and keeps its text.
TEST(DBLoaderBinary, NamesTooLongForTheFormAreWrittenAsHashes)
{
    const std::string longName(300, 'k');
    const std::string longest(DBLoader::kMaxBinaryNameLength, 'm');
    DBNode node(longName.c_str());
    node.addValue(HashKey(longName.c_str(), true), DBValue("v"));
    node.addValue(HashKey(longest.c_str(), true), DBValue("w"));
    node.addChild(new DBNode(longName.c_str()));

    testing::internal::CaptureStderr();
    const Bytes data = saveBinary(node, true);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("3 DB key names longer than 255"), std::string::npos) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;

    auto loaded = loadTree(data);
    ASSERT_NE(loaded, nullptr);
    // Hashes still have to match, because a key written without its name carries the hash of the
    // full name and can be looked up as before.
    expectSameTree(*loaded, node, false);
    EXPECT_FALSE(loaded->getKey().hasName());
    EXPECT_FALSE(loaded->getFirstChild()->getKey().hasName());
    EXPECT_EQ(loaded->valueList().getTail()->m_value->m_key.getName(), longest.c_str());
}

// A tree may be followed by other data in the same stream or file, so the loader has to leave the
// position directly behind the tree's last byte. The three extra letters show that neither too
// much nor too little was consumed.
TEST(DBLoaderBinary, LeavesDataAfterTheTreeInTheStream)
{
    Bytes data(std::begin(kPyNamed), std::end(kPyNamed));
    data.insert(data.end(), {'X', 'Y', 'Z'});
    auto stream = streamOver(data.data(), data.size());
    DBLoader loader;
    std::unique_ptr<DBNode> root(loader.load(stream.get()));
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(stream->getRemaining(), 3);

    // Through a file: the read-ahead hands back what it read beyond the tree.
    kz::file::MemoryFile file(data.data(), static_cast<int32_t>(data.size()),
                              static_cast<int32_t>(data.size()), kz::file::FILE_MODE_READ, nullptr);
    // reset() takes the new tree and deletes the one from the stream.
    root.reset(loader.load(&file));
    ASSERT_NE(root, nullptr);
    expectSameTree(*root, *sampleTree());
    EXPECT_EQ(file.getPosition(), static_cast<int32_t>(sizeof(kPyNamed)));
    char rest[3];
    EXPECT_EQ(file.read(rest, 3), 3u);
    EXPECT_EQ(std::string(rest, 3), "XYZ");
}

// ---------------------------------------------------------------------------------------------
// Both forms

namespace {

// Hands out at most `chunk` bytes per read and cannot move back, as a pipe would.
class PipeStream : public kz::InputStream {
public:
    // Keeps a reference to the data, so the vector has to outlive the stream. A chunk of 1 forces
    // the reader to take every byte by itself.
    PipeStream(const Bytes& data, size_t chunk) : m_data(data), m_chunk(chunk) {}

    int getRemaining() override { return static_cast<int>(m_data.size() - m_position); }
    void flush() override {}
    bool isValid() const override { return true; }
    int read(void* target, int count) override
    {
        // The smallest of three bounds: the bytes asked for, with a negative count treated as 0,
        // the chunk size and what is left. At the end of the data this gives 0. Callers thus get
        // short reads and have to ask again until they have enough.
        const size_t n = std::min({static_cast<size_t>(std::max(count, 0)), m_chunk,
                                   m_data.size() - m_position});
        std::memcpy(target, m_data.data() + m_position, n);
        m_position += n;
        return static_cast<int>(n);
    }
    bool setReadPosition(int position) override
    {
        // Staying where it is counts as success; a move in either direction fails.
        return position == static_cast<int>(m_position);
    }
    int getReadPosition() override { return static_cast<int>(m_position); }
    bool peek(int& byte) override
    {
        // Reports the next byte without consuming it, or -1 and false at the end of the data.
        byte = m_position < m_data.size() ? m_data[m_position] : -1;
        return byte >= 0;
    }

private:
    const Bytes& m_data;
    const size_t m_chunk;
    size_t m_position = 0;
};

} // namespace

// Input that cannot move back limits what the loader can undo. With one byte per read nothing
// extra has been taken when the tree ends, so XYZ is still in the stream. With pieces of 64 the
// last read also brings those three bytes, which cannot be returned.
TEST(DBLoader, ReadsStreamsThatCannotSeek)
{
    DBLoader loader;
    const std::string text = "<a x=\"1\"><!-- c --><b>hi</b></a>";
    const Bytes textBytes(text.begin(), text.end());
    Bytes binary(std::begin(kPyNamed), std::end(kPyNamed));
    binary.insert(binary.end(), {'X', 'Y', 'Z'});

    // One byte at a time: nothing is read beyond the tree.
    PipeStream textTrickle(textBytes, 1);
    std::unique_ptr<DBNode> root(loader.load(&textTrickle));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(dumpChildren(*root), "a{x=S:1}[b['hi']]");
    PipeStream binaryTrickle(binary, 1);
    root.reset(loader.load(&binaryTrickle));
    ASSERT_NE(root, nullptr);
    expectSameTree(*root, *sampleTree());
    EXPECT_EQ(binaryTrickle.getRemaining(), 3);

    // In larger pieces the tree still loads; what was read beyond it cannot be handed back, which
    // is logged.
    PipeStream binaryPipe(binary, 64);
    testing::internal::CaptureStderr();
    root.reset(loader.load(&binaryPipe));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("3 bytes after the binary DB data"),
              std::string::npos);
    ASSERT_NE(root, nullptr);
    expectSameTree(*root, *sampleTree());
}

// Null sources and targets are refused with null or false, and a refused save leaves the output
// empty. The casts are needed because load() is overloaded for streams and files, and a bare
// nullptr would fit both.
TEST(DBLoader, NullsAndReuse)
{
    DBLoader loader;
    EXPECT_EQ(loader.load(static_cast<kz::InputStream*>(nullptr)), nullptr);
    EXPECT_EQ(loader.load(static_cast<kz::file::File*>(nullptr)), nullptr);
    kz::MemoryStream out;
    EXPECT_FALSE(DBLoader::saveBinary(nullptr, &out, true));
    EXPECT_FALSE(DBLoader::writeXML(nullptr, &out, 0));
    EXPECT_EQ(out.getSize(), 0);
    DBNode node("n");
    EXPECT_FALSE(DBLoader::saveBinary(&node, nullptr, true));
    EXPECT_FALSE(DBLoader::writeXML(&node, nullptr, 0));

    // One loader, several loads of both forms in a row.
    const std::string text = "<a><b/></a>";
    // Text and binary alternate twice, so state left over from one load would show up in the next,
    // in either direction.
    for (int i = 0; i < 2; ++i) {
        auto stream = streamOver(text.data(), text.size());
        std::unique_ptr<DBNode> root(loader.load(stream.get()));
        EXPECT_EQ(dumpChildren(*root), "a[b]");
        stream = streamOver(kPyNumeric, sizeof(kPyNumeric));
        root.reset(loader.load(stream.get()));
        // The data holds ten value names' worth of cases less the skipped one, and the repeated
        // key counts once, leaving the nine entries listed in the numeric test.
        EXPECT_EQ(root->getNumberOfValues(), 9);
    }

    // A text file loads through the file overload as well.
    std::string fileText = "<a x=\"1\"/>";
    kz::file::MemoryFile file(fileText.data(), static_cast<int32_t>(fileText.size()),
                              static_cast<int32_t>(fileText.size()), kz::file::FILE_MODE_READ,
                              nullptr);
    std::unique_ptr<DBNode> root(loader.load(&file));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(dumpChildren(*root), "a{x=S:1}");
}

// Building a node from a stream moves the children of the loaded root into it. The root's own key
// and values are dropped, so this suits documents whose root is only a container.
TEST(DBLoader, NodeFromStreamTakesTheLoadedRootsChildren)
{
    // The binary root has a key and values; only its children are taken over, in order.
    auto stream = streamOver(kPyNamed, sizeof(kPyNamed));
    const DBNode node(stream.get());
    EXPECT_EQ(node.getKey().getHash(), 0u);
    EXPECT_EQ(node.getNumberOfValues(), 0);
    EXPECT_EQ(dumpChildren(node), "item{id=S:abc},item[sub],#3735928559{#4660=S:x}");
    // The children must point to their new parent, since the root they were loaded under is not
    // part of the result.
    EXPECT_EQ(node.getFirstChild()->getParent(), &node);

    const std::string text = "<a/><b/>";
    stream = streamOver(text.data(), text.size());
    EXPECT_EQ(dumpChildren(DBNode(stream.get())), "a,b");

    // Data that fails to load gives an empty node.
    const std::string deep = repeat("<e>", 300);
    stream = streamOver(deep.data(), deep.size());
    testing::internal::CaptureStderr();
    const DBNode empty(stream.get());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(empty.getChildCount(), 0);
}
