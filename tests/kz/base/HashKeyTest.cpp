#include "kz/base/kzHashKey.h"
#include "kz/base/kzString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

namespace {

// Four bytes whose hash is 0: a name that must not be kept although it is not empty.
const char kZeroHashName[] = "\x1b\x99\xce\xfa";

TEST(StringHash, KnownValues)
{
    struct Case {
        const char* text;
        uint32_t hash;
    };
    const Case cases[] = {
        {"", 0},
        {"a", 97},
        {"~", 126},
        {"\xE9", 0xFFFFFFE9u}, // bytes from 0x80 count as negative
        {"ab", 3528194},       // 2 x 'a' + 36000 x 'b'
        {"m_radius", 0x9748D99Cu},
        {kZeroHashName, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(kz::hashString(c.text), c.hash);
        EXPECT_EQ(kz::String(c.text).hash(), c.hash);
        EXPECT_EQ(kz::StaticString<8>(c.text).hash(), c.hash);
    }
    EXPECT_EQ(kz::hashString(nullptr), 0u);
}

TEST(StringHash, LongTextsAgreeAndDiffer)
{
    // Long enough for the generator's carry to matter; one changed byte must change the hash.
    kz::String text;
    for (int i = 0; i < 2000; ++i)
        text.append(static_cast<char>('a' + i % 26));
    const uint32_t h = text.hash();
    EXPECT_EQ(kz::hashString(text.getData()), h);
    text.getBuffer()[1500] = 'Z';
    EXPECT_NE(text.hash(), h);
}

TEST(StringHash, NoCaseVariant)
{
    EXPECT_EQ(kz::hashStringNoCase("Menu", 4), kz::hashStringNoCase("MENU", 4));
    // For lower-case ASCII both variants agree.
    EXPECT_EQ(kz::hashStringNoCase("menu_item", 9), kz::hashString("menu_item"));
    // Exactly the given bytes count, not the text up to its terminator.
    EXPECT_EQ(kz::hashStringNoCase("MENUS", 4), kz::hashString("menu"));
    EXPECT_EQ(kz::hashStringNoCase("", 0), 0u);
    // Bytes are unsigned here, signed in the case-sensitive hash; only 'A'..'Z' are lowered.
    EXPECT_EQ(kz::hashStringNoCase("\xE9", 1), 0xE9u);
    EXPECT_NE(kz::hashStringNoCase("\xC9", 1), kz::hashStringNoCase("\xE9", 1));
}

// The path form equals hashString of the text with '/' for '\\' and lower-case ASCII letters, for
// short texts (weights from a table) and long ones (weights computed) alike; other bytes stay
// signed as in hashString.
TEST(StringHash, NormalisedPathVariant)
{
    std::mt19937 random(3);
    for (int length : {0, 1, 2, 45, 126, 127, 128, 129, 700}) {
        for (int round = 0; round < 20; ++round) {
            std::string text;
            std::string normal;
            for (int i = 0; i < length; ++i) {
                const char pick[] = {'A', 'z', '\\', '/', '\xC9', '7', 'Q', '.'};
                const char c = round == 0 ? pick[i % 8] : char(random() % 255 + 1);
                text += c;
                normal += c == '\\' ? '/' : (c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
            }
            ASSERT_EQ(kz::hashNormalisedPath(text.c_str()), kz::hashString(normal.c_str())) << length;
        }
    }
    EXPECT_EQ(kz::hashNormalisedPath("Textures\\Wall.PNG"), kz::hashString("textures/wall.png"));
    EXPECT_EQ(kz::hashNormalisedPath(nullptr), 0u);
}

// A copy hashed on the way equals the text and its hash, for short texts (weights from a table)
// and long ones (weights computed) alike; a zero byte ends what is hashed, not what is copied.
TEST(StringHash, CopyHashedCopiesAndHashes)
{
    std::mt19937 random(5);
    for (int length : {0, 1, 2, 9, 126, 127, 128, 129, 700}) {
        for (int round = 0; round < 10; ++round) {
            std::string text;
            for (int i = 0; i < length; ++i)
                text += char(random() % 255 + 1);
            std::string out(text.size(), '#');
            const uint32_t hash = kz::copyHashed(out.data(), text.data(), text.size());
            EXPECT_EQ(out, text) << length;
            EXPECT_EQ(hash, kz::hashString(text.c_str())) << length;
            if (length > 2) {
                // With a zero byte in the middle, the bytes after it change nothing.
                text[static_cast<size_t>(length / 2)] = 0;
                const uint32_t cut = kz::copyHashed(out.data(), text.data(), text.size());
                EXPECT_EQ(out, text) << length;
                text.back() = static_cast<char>(text.back() ^ 0x55);
                EXPECT_EQ(kz::copyHashed(out.data(), text.data(), text.size()), cut) << length;
                EXPECT_EQ(out, text) << length;
            }
        }
    }
}

TEST(HashKey, KeepsNameOnlyWhenAskedAndHashNotZero)
{
    struct Case {
        const char* name;
        bool keep;
        bool kept;
    };
    const Case cases[] = {
        {"", true, false},
        {"", false, false},
        {kZeroHashName, true, false},
        {"m_radius", true, true},
        {"m_radius", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int form = 0; form < 2; ++form) {
            const kz::HashKey key =
                form == 0 ? kz::HashKey(c.name, c.keep) : kz::HashKey(kz::String(c.name), c.keep);
            EXPECT_EQ(key.getHash(), kz::hashString(c.name));
            EXPECT_EQ(key.hasName(), c.kept);
            EXPECT_STREQ(key.getName().getData(), c.kept ? c.name : "");
        }
    }
}

// Copies share the kept name; renaming or dropping either side, in any order, never touches the
// name the other holds (run under the address sanitizer, a freed name read here is reported).
TEST(HashKey, CopiesShareTheNameAndOutliveEachOther)
{
    auto original = std::make_unique<kz::HashKey>("m_enabled", true);
    kz::HashKey copy(*original);
    ASSERT_TRUE(copy.hasName());
    EXPECT_EQ(copy.getName().getData(), original->getName().getData());
    kz::HashKey assigned;
    assigned = copy;
    EXPECT_EQ(assigned.getName().getData(), copy.getName().getData());

    original->set("other", true);
    EXPECT_STREQ(original->getName().getData(), "other");
    EXPECT_STREQ(copy.getName().getData(), "m_enabled");
    original.reset();
    copy.setHash(7);
    EXPECT_FALSE(copy.hasName());
    EXPECT_STREQ(assigned.getName().getData(), "m_enabled");
    EXPECT_EQ(assigned.getName().getLength(), 9);
    EXPECT_EQ(assigned.getHash(), kz::hashString("m_enabled"));

    // A key renamed from its own shared name.
    kz::HashKey again(assigned);
    again.set(again.getName(), true);
    EXPECT_STREQ(again.getName().getData(), "m_enabled");
    EXPECT_STREQ(assigned.getName().getData(), "m_enabled");

    // A name longer than a string holds is cut as a string cuts it.
    const std::string longName(70000, 'a');
    const kz::HashKey longKey(longName.c_str(), true);
    const kz::HashKey longCopy(longKey);
    EXPECT_EQ(longCopy.getName().getLength(), kz::StringBase::kMaxLength);
    EXPECT_EQ(std::strlen(longCopy.getName().getData()), static_cast<size_t>(kz::StringBase::kMaxLength));
    EXPECT_EQ(longCopy.getHash(), kz::hashString(longName.c_str()));
}

TEST(HashKey, AssignmentCarriesOrDropsTheName)
{
    const kz::HashKey named("alpha", true);
    const kz::HashKey bare("beta");

    kz::HashKey target("gamma", true);
    target = named;
    EXPECT_STREQ(target.getName().getData(), "alpha");
    EXPECT_STREQ(named.getName().getData(), "alpha");

    target = bare;
    EXPECT_FALSE(target.hasName());
    EXPECT_EQ(target.getHash(), kz::hashString("beta"));

    target = named;
    EXPECT_TRUE(target.hasName());
    EXPECT_EQ(target, named);

    target = target;
    EXPECT_STREQ(target.getName().getData(), "alpha");
}

TEST(HashKey, TextAssignmentKeepsNameExactlyWhenOneIsKept)
{
    kz::HashKey withName("one", true);
    withName = "two";
    EXPECT_STREQ(withName.getName().getData(), "two");
    withName = kz::String("three");
    EXPECT_STREQ(withName.getName().getData(), "three");

    kz::HashKey withoutName("one");
    withoutName = "two";
    EXPECT_FALSE(withoutName.hasName());
    EXPECT_EQ(withoutName.getHash(), kz::hashString("two"));

    // Assigning the own name back must survive the aliasing.
    withName = withName.getName();
    EXPECT_STREQ(withName.getName().getData(), "three");
}

TEST(HashKey, SetHashAndSetDropNames)
{
    kz::HashKey key("name", true);
    key.setHash(1234);
    EXPECT_EQ(key.getHash(), 1234u);
    EXPECT_FALSE(key.hasName());

    key.set("name", true);
    EXPECT_TRUE(key.hasName());
    key.set("name", false);
    EXPECT_FALSE(key.hasName());
    key.set("name", true);
    key.set("", true);
    EXPECT_FALSE(key.hasName());
    EXPECT_EQ(key.getHash(), 0u);
}

TEST(HashKey, ComparesByHashOnly)
{
    EXPECT_EQ(kz::HashKey("x", true), kz::HashKey("x"));
    EXPECT_EQ(kz::HashKey("x"), kz::HashKey(kz::hashString("x")));
    EXPECT_NE(kz::HashKey("x"), kz::HashKey("y"));
    EXPECT_TRUE(kz::HashKey("a") < kz::HashKey("b")); // 97 < 98
}

} // namespace
