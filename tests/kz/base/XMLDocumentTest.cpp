#include "kz/base/kzHashKey.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/base/kzXMLAttribute.h"
#include "kz/base/kzXMLDocument.h"
#include "kz/base/kzXMLNode.h"
#include "kz/base/kzXMLPool.h"
#include "XMLTestHelpers.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using kz::XMLAttribute;
using kz::XMLDocument;
using kz::XMLNode;

// Two names whose hashes agree in the low 31 bits and differ in bit 31.
constexpr const char* kHashTwinA = "riaztyfo";
constexpr const char* kHashTwinB = "duxhfjwh";

std::vector<std::string> childNames(const XMLNode& node)
{
    std::vector<std::string> names;
    for (const auto& entry : node.getChildList())
        names.emplace_back(entry.m_object->getName().getData());
    return names;
}

TEST(XMLNode, AddReportsNullAndUnnamedObjectsAndLinksTheRest)
{
    XMLNode node("n");
    XMLAttribute unnamed;
    EXPECT_EQ(node.addChild(nullptr), 7);
    EXPECT_EQ(node.addPoolChild(nullptr), 7);
    EXPECT_EQ(node.addAttribute(nullptr), 7);
    EXPECT_EQ(node.addPoolAttribute(&unnamed), 8);
    EXPECT_EQ(node.getChildCount(), 0);
    EXPECT_EQ(node.getAttributeCount(), 0);

    XMLNode* child = new XMLNode("c");
    EXPECT_EQ(node.addChild(child, true), 0);
    EXPECT_EQ(child->getParent(), &node);
    EXPECT_EQ(node.addAttribute(new XMLAttribute("k", "v"), true), 0);
    EXPECT_EQ(node.getChildCount(), 1);
    EXPECT_EQ(node.getAttributeCount(), 1);
    // The owned child and attribute are deleted with the node (the leak checker watches).
}

TEST(XMLNode, LookupsCompareHashesAndNamesAsDocumented)
{
    ASSERT_EQ(kz::hashString(kHashTwinA) & XMLNode::kHashMask,
              kz::hashString(kHashTwinB) & XMLNode::kHashMask);
    ASSERT_NE(kz::hashString(kHashTwinA), kz::hashString(kHashTwinB));

    XMLNode node("n");
    node.addAttribute(new XMLAttribute(kHashTwinA, "first"));
    node.addAttribute(new XMLAttribute(kHashTwinB, "second"));
    // Attributes match by hash alone: the first one answers for both names.
    ASSERT_NE(node.findAttribute(kHashTwinB), nullptr);
    EXPECT_STREQ(node.findAttribute(kHashTwinB)->getValue()->getData(), "first");
    EXPECT_TRUE(node.hasAttribute(kz::String(kHashTwinA)));
    EXPECT_FALSE(node.hasAttribute("missing"));

    node.addChild(new XMLNode(kHashTwinA));
    node.addChild(new XMLNode("x"));
    node.addChild(new XMLNode(kHashTwinA));
    // Children match by hash and name: the twin's hash alone finds nothing.
    EXPECT_EQ(node.findChild(kHashTwinB), nullptr);
    EXPECT_EQ(node.countChildren(kHashTwinB), 0);
    EXPECT_EQ(node.countChildren(kHashTwinA), 2);
    EXPECT_EQ(node.findChild(kz::String("x")), node.getChildList().nodeAt(1)->m_value.m_object);
    EXPECT_EQ(node.findChild(static_cast<const char*>(nullptr)), nullptr);
}

TEST(XMLNode, FindDescendantPrefersDirectChildrenThenDocumentOrder)
{
    XMLNode root("root");
    XMLNode* a = new XMLNode("a");
    XMLNode* b = new XMLNode("b");
    XMLNode* deepInA = new XMLNode("t");
    XMLNode* target = new XMLNode("target");
    XMLNode* laterTarget = new XMLNode("target");
    root.addChild(a);
    root.addChild(b);
    a->addChild(deepInA);
    deepInA->addChild(target);
    b->addChild(laterTarget);

    EXPECT_EQ(root.findDescendant("target"), target);
    EXPECT_EQ(root.findDescendant("b"), b);
    EXPECT_EQ(root.findDescendant("none"), nullptr);
    const XMLNode& constRoot = root;
    EXPECT_EQ(constRoot.findDescendant(kz::String("t")), deepInA);
}

TEST(XMLNode, CursorsWalkChildrenAndAttributesBothWays)
{
    XMLNode root("root");
    XMLNode* children[3] = {new XMLNode("a"), new XMLNode("b"), new XMLNode("c")};
    for (XMLNode* child : children)
        root.addChild(child);

    EXPECT_EQ(root.getNextChild(), children[0]); // unset cursor: from the first
    EXPECT_EQ(root.getNextChild(), children[1]);
    EXPECT_EQ(root.getNextChild(), children[2]);
    EXPECT_EQ(root.getNextChild(), nullptr);
    EXPECT_EQ(root.getNextChild(), children[0]); // the walk starts over
    EXPECT_EQ(root.getPreviousChild(), nullptr);
    EXPECT_EQ(root.getPreviousChild(), children[2]); // unset cursor: from the last
    EXPECT_EQ(root.getFirstChild(), children[0]);
    EXPECT_EQ(root.getNextChild(), children[1]);
    EXPECT_EQ(root.getLastChild(), children[2]);

    std::vector<const XMLNode*> forward;
    for (const XMLNode* n = root.getFirstChild(); n != nullptr; n = n->getNextSibling())
        forward.push_back(n);
    EXPECT_EQ(forward, (std::vector<const XMLNode*>{children[0], children[1], children[2]}));
    std::vector<const XMLNode*> backward;
    for (const XMLNode* n = children[2]; n != nullptr; n = n->getPreviousSibling())
        backward.push_back(n);
    EXPECT_EQ(backward, (std::vector<const XMLNode*>{children[2], children[1], children[0]}));
    EXPECT_EQ(children[2]->getNextSibling(), nullptr);
    EXPECT_EQ(root.getNextSibling(), nullptr);
    EXPECT_EQ(root.getPreviousSibling(), nullptr);

    XMLAttribute* attributes[2] = {new XMLAttribute("x", "1"), new XMLAttribute("y", "2")};
    root.addAttribute(attributes[0]);
    root.addAttribute(attributes[1]);
    EXPECT_EQ(root.getFirstAttribute(), attributes[0]);
    EXPECT_EQ(root.getNextAttribute(), attributes[1]);
    EXPECT_EQ(root.getNextAttribute(), nullptr);
    EXPECT_EQ(root.getPreviousAttribute(), attributes[1]);
    EXPECT_EQ(root.getPreviousAttribute(), attributes[0]);
    EXPECT_EQ(root.getLastAttribute(), attributes[1]);
}

TEST(XMLNode, RemoveChildEmptiesTheNodeWithoutDeletingIt)
{
    XMLNode root("root");
    XMLNode removed("gone");
    removed.setText("text");
    removed.addChild(new XMLNode("grandchild"));
    removed.addAttribute(new XMLAttribute("k", "v"));
    root.addChild(new XMLNode("a"));
    root.addPoolChild(&removed); // pool kind: the root never deletes it
    root.addChild(new XMLNode("c"));
    ASSERT_EQ(root.getNextChild(), root.getChildList().getHead()->m_value.m_object);
    ASSERT_NE(root.getNextChild(), nullptr); // the cursor now rests on the removed entry

    root.removeChild(&removed);
    EXPECT_EQ(childNames(root), (std::vector<std::string>{"a", "c"}));
    EXPECT_TRUE(removed.getName().isEmpty());
    EXPECT_TRUE(removed.getText().isEmpty());
    EXPECT_EQ(removed.getChildCount(), 0);
    EXPECT_EQ(removed.getAttributeCount(), 0);
    EXPECT_EQ(removed.getParent(), nullptr);
    // The cursor was on the removed entry: the walk starts over instead of using it.
    EXPECT_STREQ(root.getNextChild()->getName().getData(), "a");

    XMLNode stranger("stranger");
    root.removeChild(&stranger);
    root.removeChild(nullptr);
    EXPECT_EQ(root.getChildCount(), 2);
    EXPECT_STREQ(stranger.getName().getData(), "stranger");
}

TEST(XMLNode, TextAndNameStorage)
{
    XMLNode node;
    EXPECT_TRUE(node.getName().isEmpty());
    EXPECT_EQ(&node.getText(), &XMLNode().getText()); // one shared empty text
    const std::string longName(40, 'n');                // beyond the inline 32 characters
    node.setName(longName.c_str());
    node.setText("first");
    node.setText(kz::String("second"));
    EXPECT_EQ(std::string(node.getName().getData()), longName);
    EXPECT_STREQ(node.getText().getData(), "second");
    node.clear();
    EXPECT_TRUE(node.getName().isEmpty());
    EXPECT_TRUE(node.getText().isEmpty());
}

TEST(XMLAttribute, ValueConversions)
{
    struct Case {
        const char* value;
        bool asBool;
        int asInt;
        float asFloat;
    };
    const Case cases[] = {
        {"False", false, 0, 0.0f}, {"FALSE!", false, 0, 0.0f}, {"0", false, 0, 0.0f},
        {"0x10", false, 16, 16.0f}, {"1", true, 1, 1.0f},       {"", true, 0, 0.0f},
        {"true", true, 0, 0.0f},   {"fals", true, 0, 0.0f},    {"2.5", true, 0, 2.5f},
        {"-12", true, -12, -12.0f},
    };
    for (const Case& c : cases) {
        const XMLAttribute attribute("k", c.value);
        EXPECT_EQ(attribute.getBool(), c.asBool) << c.value;
        EXPECT_EQ(attribute.getInt(), kz::parseInt(c.value)) << c.value;
        EXPECT_FLOAT_EQ(attribute.getFloat(), c.asFloat) << c.value;
        if (c.asInt != 0) {
            EXPECT_EQ(attribute.getInt(), c.asInt) << c.value;
        }
    }
    const XMLAttribute empty;
    EXPECT_TRUE(empty.getBool());
    EXPECT_EQ(empty.getInt(), 0);
}

TEST(XMLAttribute, OwnershipFlagsDecideWhatIsDeleted)
{
    XMLAttribute owned("name", "value");
    EXPECT_EQ(owned.getFlags(), XMLAttribute::kOwnsName | XMLAttribute::kOwnsValue);

    kz::String sharedName("shared");
    kz::String sharedValue("v");
    XMLAttribute borrowed(&sharedName, &sharedValue);
    EXPECT_EQ(borrowed.getFlags(), 0);
    borrowed.setValue(new kz::String("heap"), true); // the borrowed value is left alone
    EXPECT_EQ(borrowed.getFlags(), XMLAttribute::kOwnsValue);
    EXPECT_STREQ(sharedValue.getData(), "v");
    borrowed.setValue(&sharedValue, false); // the owned "heap" string is deleted
    EXPECT_EQ(borrowed.getFlags(), 0);
    borrowed.release();
    EXPECT_EQ(borrowed.getName(), nullptr);
    EXPECT_STREQ(sharedName.getData(), "shared");
}

TEST(XMLDocument, StartsEmptyWithTheDefaultDeclaration)
{
    std::unique_ptr<XMLDocument> document(kz::createDocument());
    EXPECT_EQ(document->getRoot(), nullptr);
    EXPECT_STREQ(document->getVersion().getData(), "1.0");
    EXPECT_STREQ(document->getEncoding().getData(), "UTF-8");

    kz::MemoryStream out;
    EXPECT_EQ(document->save(&out, true, true), 1);
    EXPECT_EQ(document->saveWithStylesheet(&out, "style.xsl"), 1);
    EXPECT_EQ(out.getSize(), 0);
}

TEST(XMLDocument, HeapTreeWithAdoptedRootIsDeletedWithTheDocument)
{
    auto document = std::make_unique<XMLDocument>();
    XMLNode* root = new XMLNode("root");
    XMLNode* child = new XMLNode("child");
    child->addChild(new XMLNode("leaf"));
    child->addAttribute(new XMLAttribute("a", "1"));
    root->addChild(child);
    root->addAttribute(new XMLAttribute(kz::String("b"), kz::String("2")));
    document->adoptRoot(root);
    // A pool node beneath a heap root is only emptied.
    XMLNode* pooled = document->createNode();
    pooled->setName("pooled");
    child->addPoolChild(pooled);
    document.reset(); // the leak checker fails the run if anything above survives
}

TEST(XMLDocument, SetRootReleasesThePreviousRoot)
{
    XMLDocument document;
    XMLNode* first = document.createNode();
    first->setName("first");
    first->addPoolAttribute(document.createAttribute("k", "v"));
    document.setRoot(first);
    XMLNode* heap = new XMLNode("heap");
    document.adoptRoot(heap);
    EXPECT_TRUE(first->getName().isEmpty()); // a pool root is emptied, not deleted
    EXPECT_EQ(first->getAttributeCount(), 0);
    XMLNode* second = document.createNode();
    second->setName("second");
    document.setRoot(second); // the adopted heap root is deleted here
    EXPECT_EQ(document.getRoot(), second);
    document.clear();
    EXPECT_EQ(document.getRoot(), nullptr);
    // The document works again after clear: pools come back on first use.
    EXPECT_STREQ(document.createString("again")->getData(), "again");
}

TEST(XMLDocument, AppendDocumentMovesTheOtherRootUnderThisRoot)
{
    XMLDocument other;
    XMLNode* otherRoot = other.createNode();
    otherRoot->setName("other");
    other.setRoot(otherRoot);
    {
        XMLDocument document;
        EXPECT_FALSE(document.appendDocument(other)); // no root here yet
        XMLNode* root = document.createNode();
        root->setName("root");
        document.setRoot(root);
        EXPECT_TRUE(document.appendDocument(other));
        EXPECT_EQ(other.getRoot(), nullptr);
        EXPECT_EQ(root->findChild("other"), otherRoot);
        EXPECT_EQ(otherRoot->getParent(), root);
    }
    // The pool node still belongs to `other`, which outlived the document.
    EXPECT_TRUE(otherRoot->getName().isEmpty());

    XMLDocument heapOther;
    heapOther.adoptRoot(new XMLNode("heap"));
    XMLDocument document;
    document.adoptRoot(new XMLNode("root"));
    EXPECT_TRUE(document.appendDocument(heapOther)); // a heap root stays owned: no leak
    EXPECT_NE(document.getRoot()->findChild("heap"), nullptr);
}

TEST(XMLDocument, DroppedPoolNodesLinkedInAnyOrderAreFreedSafely)
{
    XMLDocument document;
    // Later nodes parent earlier ones, and nothing is reachable from a root.
    std::vector<XMLNode*> nodes;
    for (int i = 0; i < 40; ++i)
        nodes.push_back(document.createNode());
    for (int i = 0; i + 1 < 40; ++i) {
        nodes[static_cast<size_t>(i + 1)]->addPoolChild(nodes[static_cast<size_t>(i)]);
        nodes[static_cast<size_t>(i)]->addPoolAttribute(document.createAttribute("a", "b"));
        nodes[static_cast<size_t>(i)]->addChild(new XMLNode("owned"));
    }
    document.clear(); // owned nodes deleted once, pool nodes never touched after being freed
}

TEST(XMLDocument, ANodeOfAnotherPoolOutlivesADroppedParentWithoutIt)
{
    XMLDocument other;
    XMLNode* foreign = other.createNode();
    XMLDocument document;
    document.createNode()->addPoolChild(foreign);
    EXPECT_NE(foreign->getParent(), nullptr);
    document.clear();
    EXPECT_EQ(foreign->getParent(), nullptr);
}

TEST(XMLPool, BlocksDoubleWhenTheLastFreeObjectIsTakenUpToTheCap)
{
    kz::XMLPool<int> pool;
    EXPECT_EQ(pool.getCapacity(), 8u);
    for (int i = 0; i < 7; ++i)
        pool.take();
    EXPECT_EQ(pool.getCapacity(), 8u);
    pool.take(); // the last free object: a block of 16 follows at once
    EXPECT_EQ(pool.getCapacity(), 24u);
    for (int i = 0; i < 16; ++i)
        pool.take();
    EXPECT_EQ(pool.getCapacity(), 56u);

    kz::XMLPool<int> capped(10);
    std::set<int*> seen;
    for (int i = 0; i < 38; ++i)
        EXPECT_TRUE(seen.insert(capped.take()).second);
    EXPECT_EQ(capped.getCapacity(), 8u + 10u + 10u + 10u + 10u);
}

TEST(XMLDocument, StringsCanBeTakenFromSeveralThreadsAtOnce)
{
    XMLDocument document;
    constexpr int kThreads = 4;
    constexpr int kPerThread = 5000;
    std::vector<std::vector<kz::String*>> taken(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&document, &taken, t] {
            const std::string text = "thread" + std::to_string(t);
            for (int i = 0; i < kPerThread; ++i)
                taken[static_cast<size_t>(t)].push_back(document.createString(text.c_str()));
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    std::set<kz::String*> distinct;
    for (int t = 0; t < kThreads; ++t) {
        const std::string text = "thread" + std::to_string(t);
        for (kz::String* string : taken[static_cast<size_t>(t)]) {
            EXPECT_TRUE(distinct.insert(string).second);
            EXPECT_EQ(std::string(string->getData()), text);
        }
    }
    EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads * kPerThread));
}

// Texts of every length share the document's text storage: none may overlap another, a long one
// gets room of its own, one beyond a string's limit is cut, and a string that later grows moves
// out without disturbing its neighbours.
TEST(XMLDocument, StringTextsOfEveryLengthKeepTheirOwnStorage)
{
    XMLDocument document;
    const size_t lengths[] = {0, 1, 15, 16, 17, 255, 4096, 16385, 40000, 65535, 70000};
    constexpr int kThreads = 4;
    constexpr int kRounds = 10;
    auto textOf = [](int t, int round, size_t length) {
        std::string text(length, static_cast<char>('a' + (t * 7 + round) % 26));
        if (length > 0)
            text[length - 1] = static_cast<char>('0' + t);
        return text;
    };
    std::vector<std::vector<kz::String*>> taken(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round)
                for (size_t length : lengths)
                    taken[static_cast<size_t>(t)].push_back(document.createString(textOf(t, round, length).c_str()));
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    // One string of each thread grows past its room.
    for (int t = 0; t < kThreads; ++t)
        taken[static_cast<size_t>(t)][3]->append("grown");
    for (int t = 0; t < kThreads; ++t) {
        size_t next = 0;
        for (int round = 0; round < kRounds; ++round) {
            for (size_t length : lengths) {
                std::string expected = textOf(t, round, length).substr(0, kz::StringBase::kMaxLength);
                if (next == 3)
                    expected += "grown";
                const kz::String* string = taken[static_cast<size_t>(t)][next++];
                ASSERT_EQ(std::string(string->getData(), string->getLength()), expected)
                    << "thread " << t << ", round " << round << ", length " << length;
            }
        }
    }
}

} // namespace

namespace {

// A parsed tree edited in place: texts over the document's storage grow past it, entries are
// removed and added again, and everything is freed with the document.
TEST(XMLDocument, ParsedTreesStayEditable)
{
    static const char kText[] = "<root><a k=\"v\">short</a><b>two</b><c/></root>";
    kz::MemoryStream* stream =
        new kz::MemoryStream(const_cast<char*>(kText), static_cast<int>(sizeof(kText) - 1),
                             kz::BaseStream::FLAG_NOT_OWNER);
    XMLDocument document;
    ASSERT_EQ(document.load(stream), 0);
    delete stream;
    XMLNode* root = document.getRoot();
    ASSERT_NE(root, nullptr);
    XMLNode* a = root->findChild("a");
    XMLNode* b = root->findChild("b");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const std::string longer(300, 'x');
    a->setText(longer.c_str());
    EXPECT_EQ(std::string(a->getText().getData()), longer);
    EXPECT_STREQ(b->getText().getData(), "two");

    root->removeChild(b);
    EXPECT_TRUE(b->getText().isEmpty());
    b->setName("b2");
    b->setText("again");
    root->addPoolChild(b);
    a->addChild(new XMLNode("heap"));
    a->addPoolAttribute(document.createAttribute("k2", "v2"));
    EXPECT_EQ(childNames(*root), (std::vector<std::string>{"a", "c", "b2"}));
    EXPECT_EQ(childNames(*a), (std::vector<std::string>{"heap"}));
    EXPECT_EQ(a->getAttributeCount(), 2);
    EXPECT_STREQ(root->findChild("b2")->getText().getData(), "again");
}

// Freeing a parsed document releases what code added to its nodes afterwards (owned objects, and
// nodes of another document, which are emptied and unlinked) anywhere in the tree.
TEST(XMLDocument, FreeingAParsedTreeReleasesWhatCodeAddedToIt)
{
    XMLDocument other;
    XMLNode* foreign = other.createNode();
    foreign->setName("foreign");
    foreign->addPoolChild(other.createNode());
    foreign->addPoolAttribute(other.createAttribute("x", "y"));
    {
        int result = -1;
        const auto document = xmltest::load("<root><a k=\"v\"><b>text</b></a></root>", &result);
        ASSERT_EQ(result, 0);
        ASSERT_NE(document->getRoot(), nullptr);
        XMLNode* b = document->getRoot()->findDescendant("b");
        ASSERT_NE(b, nullptr);
        b->addAttribute(new XMLAttribute("owned", "1"));
        b->addChild(new XMLNode("heap"));
        b->addPoolChild(foreign);
        EXPECT_EQ(foreign->getParent(), b);
    }
    EXPECT_EQ(foreign->getParent(), nullptr);
    EXPECT_TRUE(foreign->getName().isEmpty());
    EXPECT_EQ(foreign->getChildCount(), 0);
    EXPECT_EQ(foreign->getAttributeCount(), 0);
}

// A parsed document's own nodes hung under owned nodes, before and after those owners in the
// document's storage, with names, texts and attribute strings grown onto the heap: everything is
// freed exactly once with the document (the sanitizer build reports a double free or a leak).
TEST(XMLDocument, FreeingAParsedTreeFreesWhatItsNodesGrewOntoTheHeap)
{
    int result = -1;
    const auto document = xmltest::load("<root><a k=\"v\"><b>text</b></a><c m=\"w\"/></root>", &result);
    ASSERT_EQ(result, 0);
    XMLNode* root = document->getRoot();
    ASSERT_NE(root, nullptr);
    XMLNode* a = root->findChild("a");
    XMLNode* c = root->findChild("c");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(c, nullptr);
    XMLNode* b = a->findChild("b");
    ASSERT_NE(b, nullptr);
    const std::string longer(300, 'n');
    const auto grow = [&longer](XMLAttribute* attribute) {
        ASSERT_NE(attribute, nullptr);
        attribute->getName()->assign(longer.c_str());
        attribute->getValue()->assign(longer.c_str());
    };

    // a, made before c, under an owned child of c (removing it empties it, b included).
    root->removeChild(a);
    XMLNode* underC = new XMLNode("underC");
    c->addChild(underC);
    underC->addPoolChild(a);
    a->setName(longer.c_str());
    a->setText(longer.c_str());
    XMLAttribute* added = document->createAttribute("k", "v");
    a->addPoolAttribute(added);
    grow(added);

    // b, made after a, under an owned child of a, with a new node of the document under it.
    XMLNode* underA = new XMLNode("underA");
    a->addChild(underA);
    underA->addPoolChild(b);
    b->setName(longer.c_str());
    b->setText(longer.c_str());
    XMLNode* made = document->createNode();
    made->setName(longer.c_str());
    b->addPoolChild(made);

    grow(c->findAttribute("m"));
    root->setName(longer.c_str());
    root->setText(longer.c_str());

    EXPECT_EQ(b->getParent(), underA);
    EXPECT_EQ(a->getParent(), underC);
    EXPECT_EQ(std::string(c->getFirstAttribute()->getValue()->getData()), longer);
}

} // namespace
