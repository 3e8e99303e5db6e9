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
        DBNode* root = load(form.m_bytes);
        ASSERT_NE(root, nullptr);
        DBNode* first = child(root, "first");
        DBNode* second = child(root, "second");
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);

        // One node unlinked, one moved under a node of the heap, then the tree goes.
        EXPECT_TRUE(first->getParent()->removeChild(first));
        auto holder = std::make_unique<DBNode>("holder");
        holder->addChild(second);
        delete root;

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
    kz::DBArena* arena = kz::DBArena::create();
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
