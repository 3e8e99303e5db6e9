// Trees made by the DB loader live in one arena per load; these tests hold the arena to the
// ownership rules of hand-made nodes. Faults here show as AddressSanitizer reports (use after free,
// double free) and as leaks reported at the end of the run.

#include "kz/base/kzDBArena.h"
#include "kz/base/kzDBLoader.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzDBValue.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzMemoryStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using kz::DBLoader;
using kz::DBNode;
using kz::DBValue;
using kz::HashKey;

namespace {

// Longer than a value holds in place, so that a loaded copy lies in the arena.
const std::string kLongText = "a value long enough to be kept outside the value object";

// Text with elements, attributes (one long, one percent-encoded) and a long text node.
std::string sampleText()
{
    return "<root a=\"1\">"
           "<first long=\"" + kLongText + "\" raw=\"%41%42\"><inner/></first>"
           "<second>" + kLongText + "</second>"
           "<third b=\"2\"/>"
           "</root>";
}

std::vector<unsigned char> bytesOf(kz::MemoryStream& stream)
{
    return std::vector<unsigned char>(stream.getData(), stream.getData() + stream.getSize());
}

struct Form {
    const char* m_name;
    std::vector<unsigned char> m_bytes;
};

// The sample in both forms; the binary one is the engine's own output with names.
std::vector<Form> forms()
{
    const std::string text = sampleText();
    std::vector<Form> result{{"text", std::vector<unsigned char>(text.begin(), text.end())}};
    kz::MemoryStream in(const_cast<char*>(text.data()), static_cast<int>(text.size()),
                        kz::BaseStream::FLAG_NOT_OWNER);
    DBLoader loader;
    std::unique_ptr<DBNode> tree(loader.load(&in));
    kz::MemoryStream out;
    EXPECT_TRUE(DBLoader::saveBinary(tree.get(), &out, true));
    result.push_back({"binary", bytesOf(out)});
    return result;
}

DBNode* load(const std::vector<unsigned char>& bytes)
{
    kz::MemoryStream in(const_cast<unsigned char*>(bytes.data()), static_cast<int>(bytes.size()),
                        kz::BaseStream::FLAG_NOT_OWNER);
    DBLoader loader;
    return loader.load(&in);
}

std::string text(const DBValue* value)
{
    return value != nullptr ? value->toString().getData() : "(none)";
}

// The stored text in full (toString stops at 31 characters).
std::string wholeText(const DBValue* value)
{
    if (value == nullptr || value->getType() != kz::DB_TYPE_STRING || value->getSize() == 0)
        return "(none)";
    return std::string(static_cast<const char*>(value->getData()),
                       static_cast<size_t>(value->getSize() - 1));
}

DBNode* child(DBNode* node, const char* name) { return node->searchNode(HashKey(name)); }

} // namespace

TEST(DBLoadedTree, DetachedNodesOutliveTheirTree)
{
    for (const Form& form : forms()) {
        SCOPED_TRACE(form.m_name);
        const size_t arenaBytes = kz::DBArena::heldBytes();
        DBNode* root = load(form.m_bytes);
        ASSERT_NE(root, nullptr);
        EXPECT_GT(kz::DBArena::heldBytes(), arenaBytes);
        DBNode* first = child(root, "first");
        DBNode* second = child(root, "second");
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);

        // One node unlinked, one moved under a node of the heap, then the tree goes.
        EXPECT_TRUE(first->getParent()->removeChild(first));
        auto holder = std::make_unique<DBNode>("holder");
        holder->addChild(second);
        delete root;
        EXPECT_GT(kz::DBArena::heldBytes(), arenaBytes) << "the detached nodes keep their arena";

        EXPECT_EQ(first->getKey().getName(), "first");
        EXPECT_EQ(wholeText(first->getValue(HashKey("long"))), kLongText);
        EXPECT_EQ(first->getValue(HashKey("raw"))->getSize(), 2);
        ASSERT_NE(first->getFirstChild(), nullptr);
        EXPECT_EQ(first->getFirstChild()->getKey().getName(), "inner");
        EXPECT_EQ(wholeText(second->getFirstChild()->getValue(HashKey(DBLoader::kTextKey))),
                  kLongText);

        // Detached nodes take changes like any other and are deleted on their own.
        first->addValue("long", "short now");
        first->addValue("added", kLongText.c_str());
        first->removeValue(HashKey("raw"));
        first->addChild(new DBNode("made"));
        first->setKey(HashKey("renamed", true));
        EXPECT_EQ(text(first->getValue(HashKey("long"))), "short now");
        EXPECT_EQ(first->getChildCount(), 2);
        delete first->getFirstChild(); // a loaded node deleted on its own
        EXPECT_EQ(first->getFirstChild()->getKey().getName(), "made");
        delete first;
        EXPECT_EQ(holder->getFirstChild(), second);
        holder.reset();
        EXPECT_EQ(kz::DBArena::heldBytes(), arenaBytes);
    }
}

TEST(DBLoadedTree, ValuesTakenFromATreeKeepTheirData)
{
    for (const Form& form : forms()) {
        SCOPED_TRACE(form.m_name);
        DBNode* root = load(form.m_bytes);
        ASSERT_NE(root, nullptr);
        DBNode* first = child(root, "first");
        DBValue* loaded = first->getValue(HashKey("long"));
        ASSERT_NE(loaded, nullptr);

        DBValue copy(*loaded);
        DBValue assigned;
        assigned = *loaded;
        DBValue moved(std::move(*loaded));
        DBValue* text = child(root, "second")->getFirstChild()->getValue(HashKey(DBLoader::kTextKey));
        DBValue moveAssigned;
        moveAssigned = std::move(*text);
        // What a value moved out of a node leaves behind is empty, as for values of the heap.
        EXPECT_EQ(loaded->getType(), kz::DB_TYPE_NOT_INITIALIZED);
        EXPECT_EQ(loaded->getSize(), 0);
        // And it can be set again in place.
        loaded->setValue(kLongText.c_str());
        text->setValue(7);

        // Moving a value of the heap into a loaded node frees the arena's copy of nothing.
        DBValue heap(kLongText.c_str());
        *first->getValue(HashKey("raw")) = std::move(heap);
        delete root;

        for (const DBValue* value : {&copy, &assigned, &moved, &moveAssigned})
            EXPECT_EQ(wholeText(value), kLongText);
    }
}

TEST(DBLoadedTree, EditsCopiesAndAssignmentsMixBothKindsOfNode)
{
    for (const Form& form : forms()) {
        SCOPED_TRACE(form.m_name);
        std::unique_ptr<DBNode> root(load(form.m_bytes));
        ASSERT_NE(root, nullptr);
        DBNode* first = child(root.get(), "first");

        // A deep copy of a loaded subtree lives on the heap, independent of the tree.
        std::unique_ptr<DBNode> copy(new DBNode(*first));
        // A loaded node assigned from a hand-made one and a hand-made one from a loaded one.
        DBNode made("made");
        made.addValue("m", kLongText.c_str());
        made.addChild(new DBNode("madeChild"));
        DBNode* third = child(root.get(), "third");
        *third = made;
        DBNode assignedFromLoaded;
        assignedFromLoaded = *first;
        // Assignment from a node inside the loaded node's own subtree.
        *first = *first->getFirstChild();

        EXPECT_EQ(third->getKey().getName(), "made");
        EXPECT_EQ(wholeText(third->getValue(HashKey("m"))), kLongText);
        EXPECT_EQ(third->getFirstChild()->getKey().getName(), "madeChild");
        EXPECT_EQ(first->getKey().getName(), "inner");
        EXPECT_EQ(first->getChildCount(), 0);
        EXPECT_EQ(first->getNumberOfValues(), 0);

        child(root.get(), "second")->deleteChildren();
        root->getFirstChild()->deleteValues();
        root.reset();

        for (const DBNode* node : {copy.get(), &assignedFromLoaded}) {
            EXPECT_EQ(node->getKey().getName(), "first");
            EXPECT_EQ(wholeText(node->getValue(HashKey("long"))), kLongText);
            EXPECT_EQ(node->getFirstChild()->getKey().getName(), "inner");
        }
    }
}

TEST(DBLoadedTree, NodesOfOneTreeMayBeDeletedOnSeveralThreads)
{
    std::string text = "<list>";
    for (int i = 0; i < 2000; ++i)
        text += "<item n=\"" + kLongText + "\"/>";
    text += "</list>";
    const std::vector<unsigned char> bytes(text.begin(), text.end());
    for (int round = 0; round < 4; ++round) {
        DBNode* root = load(bytes);
        ASSERT_NE(root, nullptr);
        DBNode* list = root->getFirstChild();
        std::vector<DBNode*> halves[2];
        int i = 0;
        while (DBNode* item = list->getFirstChild()) {
            list->removeChild(item);
            halves[i++ % 2].push_back(item);
        }
        std::thread a([&] {
            for (DBNode* node : halves[0])
                delete node;
        });
        std::thread b([&] {
            for (DBNode* node : halves[1])
                delete node;
        });
        // The root goes meanwhile; whichever thread drops the last node frees the arena.
        delete root;
        a.join();
        b.join();
    }
}

// A subtree whose nodes come from two loaded trees and the heap, interleaved at every depth, is
// deleted whole while the rest of both trees stays in use: each arena loses exactly the references
// of its nodes that went.
TEST(DBLoadedTree, SubtreesMixingArenasAndHeapNodesAreDeletedWhole)
{
    const std::vector<unsigned char> bytes = forms()[1].m_bytes;
    for (int order = 0; order < 3; ++order) {
        SCOPED_TRACE(order);
        DBNode* trees[2] = {load(bytes), load(bytes)};
        ASSERT_NE(trees[0], nullptr);
        ASSERT_NE(trees[1], nullptr);
        auto* mixed = new DBNode("mixed");
        DBNode* at = mixed;
        for (int step = 0; step < 6; ++step) {
            const int kind = (step + order) % 3;
            DBNode* piece = kind == 2 ? new DBNode("made") : child(trees[kind], step < 3 ? "first" : "second");
            if (kind == 2)
                piece->addValue("long", kLongText.c_str());
            at->addChild(piece);
            // Leaves of the other kinds beside it, then one level deeper.
            at->addChild(new DBNode("leaf"));
            if (DBNode* third = child(trees[(kind + 1) % 2], "third"))
                at->addChild(third);
            at = piece;
        }
        delete mixed;
        // What is left of each tree is still whole and is deleted on its own.
        for (DBNode* tree : trees) {
            EXPECT_EQ(tree->searchNode(HashKey("first")), nullptr);
            EXPECT_EQ(tree->searchNode(HashKey("inner")), nullptr);
            delete tree;
        }
    }
}

// Subtrees of a tree loaded with hashed keys are deleted whole, whatever was added to them: a kept
// name, value data or value entries of the heap, a node of the heap or of another tree. The rest of
// the tree stays usable, and every block goes once its last node does.
TEST(DBLoadedTree, SubtreesDeletedWholeWhateverWasAddedToThem)
{
    std::vector<unsigned char> hashed;
    {
        std::unique_ptr<DBNode> named(load(forms()[1].m_bytes));
        ASSERT_NE(named, nullptr);
        kz::MemoryStream out;
        ASSERT_TRUE(DBLoader::saveBinary(named.get(), &out, false));
        hashed = bytesOf(out);
    }
    const HashKey first("first"), inner("inner"), second("second"), third("third");
    struct Edit {
        const char* m_name;
        void (*m_apply)(DBNode& first, DBNode& other);
    };
    const Edit edits[] = {
        {"nothing", [](DBNode&, DBNode&) {}},
        {"a kept name", [](DBNode& f, DBNode&) { f.getFirstChild()->setKey(HashKey("renamed", true)); }},
        {"a value of the heap", [](DBNode& f, DBNode&) { f.addValue("added", kLongText.c_str()); }},
        {"a short value of the heap", [](DBNode& f, DBNode&) { f.getFirstChild()->addValue("n", "7"); }},
        {"loaded data replaced", [](DBNode& f, DBNode&) { f.getValue(HashKey("long"))->setValue(kLongText.c_str()); }},
        {"a node of the heap", [](DBNode& f, DBNode&) { f.getFirstChild()->addChild(new DBNode(7u)); }},
        {"a node of another tree", [](DBNode& f, DBNode& other) { f.addChild(other.getFirstChild()); }},
        {"a child taken out", [](DBNode& f, DBNode&) { delete f.getFirstChild(); }},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.m_name);
        DBNode* root = load(hashed);
        DBNode* other = load(hashed);
        ASSERT_NE(root, nullptr);
        ASSERT_NE(other, nullptr);
        DBNode* firstNode = root->searchNode(first);
        ASSERT_NE(firstNode, nullptr);
        ASSERT_FALSE(firstNode->getKey().hasName());
        edit.m_apply(*firstNode, *other->searchNode(first));
        DBNode* secondNode = root->searchNode(second);
        delete firstNode;
        EXPECT_EQ(root->searchNode(first), nullptr);
        EXPECT_EQ(root->searchNode(inner), nullptr);
        // The rest of the tree, a detached part of it and the other tree outlive the deleted part.
        ASSERT_EQ(root->searchNode(second), secondNode);
        secondNode->getParent()->removeChild(secondNode);
        delete root;
        EXPECT_EQ(wholeText(secondNode->getFirstChild()->getValue(HashKey(DBLoader::kTextKey))), kLongText);
        EXPECT_NE(other->searchNode(third), nullptr);
        delete other;
        delete secondNode;
    }
}

TEST(DBLoadedTree, LoadsThatEndEarlyOrFailFreeWhatTheyMade)
{
    const std::vector<Form> all = forms();
    const std::vector<unsigned char>& binary = all[1].m_bytes;
    testing::internal::CaptureStderr();
    // Binary data cut at every length keeps what was read (or nothing).
    for (size_t length = 0; length < binary.size(); ++length) {
        std::vector<unsigned char> cut(binary.begin(), binary.begin() + static_cast<long>(length));
        delete load(cut);
    }
    // Text nested too deep fails after making nodes.
    std::string deep;
    for (int i = 0; i < 300; ++i)
        deep += "<e v=\"" + kLongText + "\">";
    EXPECT_EQ(load(std::vector<unsigned char>(deep.begin(), deep.end())), nullptr);
    testing::internal::GetCapturedStderr();
}

TEST(DBArena, CarvesAlignedDisjointMemoryOfAnySize)
{
    // An arena alone and one whose first room shares its own block.
    for (kz::DBArena* arena : {kz::DBArena::create(), kz::DBArena::create(300)}) {
        struct Piece {
            unsigned char* m_at;
            size_t m_size;
        };
        std::vector<Piece> pieces;
        // Small pieces of mixed alignments across several blocks, and pieces larger than any block.
        const size_t alignments[] = {1, 2, 8, 4, alignof(std::max_align_t)};
        for (size_t size : {1, 7, 16, 24, 100, 4000, 70000, 3, 200000, 5}) {
            for (int i = 0; i < 40; ++i) {
                const size_t alignment = alignments[i % 5];
                auto* at = static_cast<unsigned char*>(arena->allocate(size, alignment));
                EXPECT_EQ(reinterpret_cast<uintptr_t>(at) % alignment, 0u);
                std::memset(at, static_cast<int>(pieces.size() & 0xFF), size);
                pieces.push_back({at, size});
            }
        }
        for (size_t i = 0; i < pieces.size(); ++i) {
            const Piece& piece = pieces[i];
            const unsigned char expected = static_cast<unsigned char>(i & 0xFF);
            EXPECT_EQ(piece.m_at[0], expected);
            EXPECT_EQ(piece.m_at[piece.m_size - 1], expected);
        }
        arena->release();
    }
}

namespace {

// The nodes of a subtree in pre-order.
std::vector<DBNode*> preOrder(DBNode* root)
{
    std::vector<DBNode*> nodes;
    std::vector<DBNode*> stack{root};
    while (!stack.empty()) {
        DBNode* node = stack.back();
        stack.pop_back();
        nodes.push_back(node);
        std::vector<DBNode*> children;
        for (DBNode* child = node->getFirstChild(); child != nullptr; child = child->getNextSibling())
            children.push_back(child);
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    return nodes;
}

std::vector<unsigned char> namedBytes(const DBNode& node)
{
    kz::MemoryStream out;
    EXPECT_TRUE(DBLoader::saveBinary(&node, &out, true));
    return bytesOf(out);
}

// A tree with values of both sizes on every level, repeated keys and a node with four children.
DBNode* trimSample()
{
    auto* root = new DBNode("definition");
    root->addValue("rootValue", kLongText.c_str());
    auto* date = new DBNode("creationDate");
    date->addValue("value", "12");
    root->addChild(date);
    auto* object = new DBNode("object");
    object->addValue("short", "s");
    const char* names[] = {"physics", "variations", "extra", "variations"};
    for (const char* name : names) {
        auto* child = new DBNode(name);
        child->addValue("long", kLongText.c_str());
        auto* inner = new DBNode("inner");
        inner->addValue("n", "3");
        inner->addChild(new DBNode("leaf"));
        child->addChild(inner);
        object->addChild(child);
    }
    root->addChild(object);
    auto* tail = new DBNode("tail");
    tail->addValue("long", kLongText.c_str());
    root->addChild(tail);
    return root;
}

} // namespace

// A trimmed copy equals a full copy with the trimmed node's other children deleted afterwards, for
// sources on the heap and loaded ones, and its carved nodes follow the rules of any other node.
TEST(DBLoadedTree, TrimmedCopiesEqualCopiesPrunedAfterwards)
{
    std::unique_ptr<DBNode> heap(trimSample());
    kz::MemoryStream saved;
    ASSERT_TRUE(DBLoader::saveBinary(heap.get(), &saved, true));
    const std::vector<unsigned char> savedBytes = bytesOf(saved);

    // Indexes into the pre-order list: 0 root, 1 creationDate, 2 object, 3 physics (4 its inner
    // node, 5 that node's leaf), 6 variations, 9 extra, 12 the second variations, 15 tail; -1 none.
    struct Case {
        const char* m_name;
        int m_trimmed;
        int m_kept;
    };
    const Case cases[] = {
        {"no trimming", -1, -1},    {"kept child first", 2, 3},  {"kept child in the middle", 2, 6},
        {"kept child last", 2, 12}, {"no child kept", 2, -1},    {"kept node not a child", 2, 1},
        {"the root trimmed", 0, 2}, {"a leaf trimmed", 5, -1},   {"a node with one child", 4, 5},
    };
    // Copies into one arena shared by all of them (its maker's reference dropped half-way) or each
    // into a block of its own.
    kz::DBArena* shared = kz::DBArena::create();
    int copies = 0;
    // A copy kept to the end holds the shared arena once its maker let go.
    std::unique_ptr<DBNode> keeper;
    for (int mode = 0; mode < 4; ++mode) {
        const bool loaded = mode % 2 == 1;
        const bool intoShared = mode >= 2;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(loaded ? "loaded, " : "heap, ") + (intoShared ? "shared arena, " : "") + c.m_name);
            std::unique_ptr<DBNode> source(loaded ? load(savedBytes) : trimSample());
            ASSERT_NE(source, nullptr);
            const std::vector<DBNode*> nodes = preOrder(source.get());
            ASSERT_EQ(nodes.size(), 16u);
            const DBNode* trimmed = c.m_trimmed >= 0 ? nodes[static_cast<size_t>(c.m_trimmed)] : nullptr;
            const DBNode* kept = c.m_kept >= 0 ? nodes[static_cast<size_t>(c.m_kept)] : nullptr;

            DBNode expected;
            expected = *source;
            if (trimmed != nullptr) {
                DBNode* inCopy = preOrder(&expected)[static_cast<size_t>(c.m_trimmed)];
                const bool keptIsChild = kept != nullptr && kept->getParent() == trimmed;
                DBNode* keptCopy = keptIsChild ? preOrder(&expected)[static_cast<size_t>(c.m_kept)] : nullptr;
                if (keptCopy != nullptr)
                    inCopy->removeChild(keptCopy);
                inCopy->deleteChildren();
                if (keptCopy != nullptr)
                    inCopy->addChild(keptCopy);
            }

            auto copy = std::make_unique<DBNode>();
            if (intoShared)
                copy->copyTrimmedFrom(*source, trimmed, kept, *shared);
            else
                copy->copyTrimmedFrom(*source, trimmed, kept);
            if (intoShared && keeper == nullptr) {
                keeper = std::make_unique<DBNode>();
                keeper->copyTrimmedFrom(*source, trimmed, kept, *shared);
                ASSERT_GT(keeper->getChildCount(), 0);
            }
            if (intoShared && ++copies == 5)
                shared->release();
            source.reset();
            EXPECT_EQ(namedBytes(*copy), namedBytes(expected));

            // Carved nodes taken out, edited, outliving the copy, deleted one by one.
            std::vector<DBNode*> copied = preOrder(copy.get());
            if (copied.size() < 3)
                continue;
            DBNode* detached = copied[1];
            copy->removeChild(detached);
            detached->addValue("added", kLongText.c_str());
            detached->addChild(new DBNode("made"));
            copied.back()->addValue("long", "short now");
            delete copied.back();
            copy.reset();
            EXPECT_EQ(wholeText(detached->getValue(HashKey("added"))), kLongText);
            EXPECT_EQ(detached->getLastChild()->getKey().getName(), "made");
            delete detached;
        }
    }
}
