/*
 * Checks that DBBinaryWriter, driven call by call, produces the same bytes as DBLoader::saveBinary
 * does for an equal tree. The test describes each node twice, once through writer calls and once
 * by building DBNode objects, and both descriptions must keep the same order of values and
 * children. The two byte sequences are compared only after finish() has succeeded.
 */
#include "kz/base/kzDBBinaryWriter.h"
#include "kz/base/kzDBLoader.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzDBValue.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzMemoryStream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace dbbinarywritertest {

using kz::DBBinaryWriter;
using kz::DBNode;
using kz::DBValue;
using kz::HashKey;
using Bytes = std::vector<unsigned char>;

Bytes bytesOf(const kz::MemoryStream& out)
{
    return Bytes(out.getData(), out.getData() + out.getSize());
}

// Kind 0 is unsigned, 1 signed and any other a float in eighths: the bits of -12 become -1.5,
// matching the -12.0f / 8.0f passed to the writer.
DBValue number(uint32_t bits, int kind)
{
    DBValue value;
    if (kind == 0)
        value.setUInt(bits);
    else if (kind == 1)
        value.setInt(static_cast<int32_t>(bits));
    else
        value.setFloat(static_cast<float>(static_cast<int32_t>(bits)) / 8.0f);
    return value;
}

// One value of each kind the helpers write, in the node described by the calls and in the tree.
void describeValues(DBBinaryWriter& out, DBNode& node)
{
    const char* texts[] = {"", "short", "a text longer than a value holds in place"};
    for (const char* text : texts) {
        // The length makes each key distinct: text0, text5 and text41.
        const std::string name = std::string("text") + std::to_string(std::string(text).size());
        out.text(HashKey(name.c_str(), true), text);
        node.addValue(HashKey(name.c_str(), true), DBValue(text));
    }
    out.unsignedNumber(HashKey("dword", true), 0xFEDCBA98u);
    node.addValue(HashKey("dword", true), number(0xFEDCBA98u, 0));
    out.signedNumber(HashKey("integer", true), -5);
    node.addValue(HashKey("integer", true), number(static_cast<uint32_t>(-5), 1));
    out.floatNumber(HashKey("float", true), -12.0f / 8.0f);
    node.addValue(HashKey("float", true), number(static_cast<uint32_t>(-12), 2));
    out.value(HashKey("raw", true), DBValue("\x01\x02", 2));
    node.addValue(HashKey("raw", true), DBValue("\x01\x02", 2));
}

// A tree written call by call gives the bytes saveBinary gives for the same tree, with and
// without names: nested nodes, nodes with values only or children only, and a subtree written
// whole.
TEST(DBBinaryWriter, CallsWriteTheBytesOfTheTreeTheyDescribe)
{
    for (bool keepNames : {false, true}) {
        DBNode tree("root");
        kz::MemoryStream streamed;
        DBBinaryWriter out(streamed, keepNames);
        out.beginNode(HashKey("root", true));
        // The root's values are written before its first child begins, and the leaf's values
        // likewise before the leaf ends.
        describeValues(out, tree);

        auto* empty = new DBNode("empty");
        tree.addChild(empty);
        out.beginNode(HashKey("empty", true));
        out.endNode();

        auto* parent = new DBNode("parent");
        tree.addChild(parent);
        out.beginNode(HashKey("parent", true));
        auto* leaf = new DBNode("leaf");
        parent->addChild(leaf);
        out.beginNode(HashKey("leaf", true));
        describeValues(out, *leaf);
        out.endNode();
        out.endNode();

        DBNode whole("whole");
        whole.addValue("n", DBValue("1"));
        whole.addChild(new DBNode("inner"));
        whole.getFirstChild()->addValue(HashKey("deep", true), DBValue("x"));
        // The tree gets a heap copy because the original is a local object, which is then passed
        // to the writer as a complete subtree.
        tree.addChild(new DBNode(whole));
        out.node(whole);
        out.endNode();
        // By now each beginNode has been matched by an endNode, the root's last.
        EXPECT_TRUE(out.finish());

        kz::MemoryStream saved;
        ASSERT_TRUE(kz::DBLoader::saveBinary(&tree, &saved, keepNames));
        EXPECT_EQ(bytesOf(streamed), bytesOf(saved)) << "keepNames " << keepNames;
    }
}

} // namespace dbbinarywritertest
