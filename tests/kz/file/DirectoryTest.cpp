/*
 * Checks directory listing, creation and recursive removal against real temporary folders. The
 * listing tests let kz::file::listDirectory fill a node tree and flatten it to text, so one string
 * comparison covers kind, name, nesting and order. The removal tests look at what is left on disk
 * and at the messages sent to the error stream, which is captured around the calls concerned.
 */
#include "FileTestSupport.h"

#include "kz/base/kzDBNode.h"
#include "kz/file/kzDirectoryWin.h"

#include <string>

using filetest::TempFolder;
namespace fs = filetest::fs;

namespace {

// The tree as text: key (drive, directory, file or ?) and name, children indented.
void describe(const kz::DBNode& node, int depth, std::string& out)
{
    // The node passed in is not printed itself; its children are, each followed at once by its own
    // subtree.
    for (const kz::DBNode* child : node.childList()) {
        const uint32_t key = child->getKey().getHash();
        const char* kind = key == kz::HashKey("directory").getHash() ? "d"
                           : key == kz::HashKey("file").getHash()    ? "f"
                           : key == kz::HashKey("drive").getHash()   ? "drive"
                                                                     : "?";
        const kz::DBValue* name = child->getValue(kz::HashKey("name"));
        out += std::string(static_cast<size_t>(depth) * 2, ' ') + kind + " " +
               (name ? name->getStringValue().getData() : "<none>") + "\n";
        describe(*child, depth + 1, out);
    }
}

std::string listing(const std::string& pattern, bool recursive, const char* rootKey = "root")
{
    // A fresh root for each call keeps the results of one pattern out of the next.
    kz::DBNode root{kz::HashKey(rootKey)};
    kz::file::listDirectory(pattern.c_str(), &root, recursive);
    std::string out;
    describe(root, 0, out);
    return out;
}

} // namespace

class DirectoryListing : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each name serves a case: Cliffs.XML differs in the case of its extension, README has no
        // dot, and more.xml is a directory that looks like a file.
        folder.write("Tracks/harbour.xml", "1");
        folder.write("Tracks/Cliffs.XML", "2");
        folder.write("Tracks/notes.txt", "3");
        folder.write("Tracks/README", "4");
        folder.write("Tracks/extra/desert.xml", "5");
        folder.write("Tracks/extra/deep/canyon.xml", "6");
        folder.write("Tracks/more.xml/keep.xml", "7");
    }
    TempFolder folder;
};

TEST_F(DirectoryListing, PatternsSelectFiles)
{
    const std::string dir = folder / "Tracks/";
    struct Case {
        const char* pattern;
        const char* expected;
    };
    // Directories pass the case-ignoring search only; files must also match exactly.
    const Case cases[] = {
        {"*.xml", "f harbour.xml\nd more.xml\n"},
        {"*.XML", "f Cliffs.XML\nd more.xml\n"},
        // The search takes every name; the file pattern then wants a dot.
        {"*.*", "f Cliffs.XML\nd extra\nf harbour.xml\nd more.xml\nf notes.txt\n"},
        {"*", "f Cliffs.XML\nd extra\nf harbour.xml\nd more.xml\nf notes.txt\nf README\n"},
        {"h?rbour.*", "f harbour.xml\n"},
        {"nothing*", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(listing(dir + c.pattern, false), c.expected) << c.pattern;
    }
}

TEST_F(DirectoryListing, RecursiveListingFollowsMatchingDirectories)
{
    // The folder is written as "Tracks" but asked for as "tracks": the path before the pattern is
    // found whatever its case.
    EXPECT_EQ(listing(folder / "tracks/*", true),
              "f Cliffs.XML\n"
              "d extra\n"
              "  d deep\n"
              "    f canyon.xml\n"
              "  f desert.xml\n"
              "f harbour.xml\n"
              "d more.xml\n"
              "  f keep.xml\n"
              "f notes.txt\n"
              "f README\n");
    // The search pattern also filters the directories entered.
    EXPECT_EQ(listing(folder / "Tracks/*.xml", true),
              "f harbour.xml\nd more.xml\n  f keep.xml\n");
}

TEST_F(DirectoryListing, DriveNodeGetsTheDirectoryChain)
{
    const std::string pattern = folder / "Tracks/extra/*.xml";
    // With a "drive" root the listing first adds a node for each directory on the path; the "root"
    // key used by listing() gets the entries alone.
    kz::DBNode drive{kz::HashKey("drive")};
    kz::file::listDirectory(pattern.c_str(), &drive, false);
    // A second listing of a sibling reuses the chain.
    kz::file::listDirectory((folder / "Tracks/*.txt").c_str(), &drive, false);

    std::string expected;
    std::string indent;
    const std::string base = folder.path();
    // Starting at 1 skips the leading slash: a base of "/tmp/x" gives "d tmp" and, one level
    // deeper, "d x".
    size_t start = 1;
    while (start < base.size()) {
        size_t end = base.find('/', start);
        // The last component has no slash after it, so it runs to the end of the string and the
        // loop then stops.
        if (end == std::string::npos)
            end = base.size();
        expected += indent + "d " + base.substr(start, end - start) + "\n";
        indent += "  ";
        start = end + 1;
    }
    // Only one Tracks line is expected, with the second listing's notes.txt beside extra under it.
    expected += indent + "d Tracks\n" + indent + "  d extra\n" + indent + "    f desert.xml\n" + indent +
                "  f notes.txt\n";
    std::string out;
    describe(drive, 0, out);
    EXPECT_EQ(out, expected);
}

TEST_F(DirectoryListing, BadPatterns)
{
    EXPECT_EQ(listing(folder / "missing/*", true), "");
    EXPECT_EQ(listing(folder / "Tracks/harbour.xml/*", true), "");
    // No separator: no file matches.
    EXPECT_EQ(listing("*", false).find("f "), std::string::npos);
    // A null root must be tolerated; returning at all is the check.
    kz::file::listDirectory((folder / "Tracks/*").c_str(), nullptr, true);
}

TEST(Directory, ListingDoesNotEnterLinkedDirectories)
{
    TempFolder folder;
    folder.write("tree/file.txt", "1");
    fs::create_directory_symlink(folder / "tree", folder / "tree/loop");
    // The link points back at its own parent, so entering it would list file.txt again beneath
    // loop, and so on down.
    EXPECT_EQ(listing(folder / "tree/*", true), "f file.txt\nd loop\n");
}

TEST(Directory, CreateDirectory)
{
    TempFolder folder;
    EXPECT_TRUE(kz::file::createDirectory((folder / "new").c_str()));
    EXPECT_TRUE(fs::is_directory(folder / "new"));
    EXPECT_FALSE(kz::file::createDirectory((folder / "new").c_str())) << "exists";
    EXPECT_FALSE(kz::file::createDirectory((folder / "NEW").c_str())) << "exists under another case";
    EXPECT_FALSE(kz::file::createDirectory((folder / "a/b").c_str())) << "parent missing";
}

TEST(Directory, RemoveTree)
{
    TempFolder folder;
    folder.write("tree/a.txt", "1");
    folder.write("tree/sub/b.txt", "2");
    folder.write("tree/sub/deeper/c.txt", "3");
    fs::create_directory(folder / "tree/empty");
    // The trailing slash must be accepted; the later call uses the same path without one.
    EXPECT_TRUE(kz::file::removeDirectoryRecursively((folder / "tree/").c_str()));
    EXPECT_FALSE(fs::exists(folder / "tree"));

    testing::internal::CaptureStderr();
    EXPECT_FALSE(kz::file::removeDirectoryRecursively((folder / "tree").c_str()));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Fail to remove empty directory with error 2"),
              std::string::npos);
}

TEST(Directory, RemoveTreeLeavesDotEntries)
{
    TempFolder folder;
    folder.write("tree/.keep", "");
    folder.write("tree/sub/.hidden/x", "");
    folder.write("tree/sub/y.txt", "");
    testing::internal::CaptureStderr();
    // The dot entries keep their folders from being empty, so the result is false, yet y.txt
    // beside them is still removed.
    EXPECT_FALSE(kz::file::removeDirectoryRecursively((folder / "tree").c_str()));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(fs::exists(folder / "tree/.keep"));
    EXPECT_TRUE(fs::exists(folder / "tree/sub/.hidden/x"));
    EXPECT_FALSE(fs::exists(folder / "tree/sub/y.txt"));
    EXPECT_NE(log.find("Fail to remove empty directory with error 39"), std::string::npos) << log;
}

TEST(Directory, RemoveTreeDoesNotFollowLinks)
{
    TempFolder folder;
    folder.write("outside/precious.txt", "keep me");
    folder.write("tree/own.txt", "");
    fs::create_directory_symlink(folder / "outside", folder / "tree/dirlink");
    fs::create_symlink(folder / "outside/precious.txt", folder / "tree/filelink");

    // Both links are removed as entries of the tree; what they point to must survive.
    EXPECT_TRUE(kz::file::removeDirectoryRecursively((folder / "tree").c_str()));
    EXPECT_FALSE(fs::exists(folder / "tree"));
    EXPECT_EQ(folder.read("outside/precious.txt"), "keep me");

    // A path that is itself a link is refused, and its target left alone.
    fs::create_directory_symlink(folder / "outside", folder / "link");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(kz::file::removeDirectoryRecursively((folder / "link").c_str()));
    // This text is dropped, but the capture has to end before the next one starts, as GoogleTest
    // allows one at a time.
    testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    // A trailing slash makes the system resolve the link to its target directory, so this spelling
    // is tried separately.
    EXPECT_FALSE(kz::file::removeDirectoryRecursively((folder / "link/").c_str()));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Fail to remove empty directory"), std::string::npos);
    EXPECT_TRUE(fs::is_symlink(folder / "link"));
    EXPECT_EQ(folder.read("outside/precious.txt"), "keep me");
}
