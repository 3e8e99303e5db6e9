/*
 * Checks how XMLParser opens and saves documents by path, and which error code each failure leaves
 * behind. The fixture tests run with a file manager and a scratch folder, while one plain test
 * runs with no manager at all. All of them depend on the global g_fileManager being null between
 * tests, so each fixture test must drop its manager before the next test starts.
 */
#include "kz/base/kzXMLDocument.h"
#include "kz/base/kzXMLNode.h"
#include "kz/base/kzXMLParser.h"
#include "kz/file/kzFileManager.h"
#include "tests/support/ScratchFolder.h"

#include "XMLTestHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;
using kz::XMLDocument;
using kz::XMLParser;

// A fresh folder under the documents folder and the process's file manager, both removed after.
class XMLParserFiles : public testing::Test {
protected:
    void SetUp() override
    {
        m_folder = m_scratch.root();
        // A manager left by an earlier test stops the setup here, and the test body is then
        // skipped.
        ASSERT_EQ(kz::file::g_fileManager, nullptr);
        m_manager.reset(kz::file::createFileManager());
    }
    // Runs before the members are destroyed, so the manager is gone before m_scratch is.
    void TearDown() override { m_manager.reset(); }
    std::string pathOf(const char* name) const { return (m_folder / name).string(); }

    zvtest::ScratchFolder m_scratch{"xml-parser"};
    fs::path m_folder;
    std::unique_ptr<kz::file::FileManager> m_manager;
};

TEST(XMLParser, OpenDocumentWithoutAFileManagerIsError2)
{
    // This test bypasses the fixture, so nothing here creates a manager.
    ASSERT_EQ(kz::file::g_fileManager, nullptr);
    XMLParser parser;
    EXPECT_EQ(parser.openDocument("anything.xml"), nullptr);
    EXPECT_EQ(parser.getError(), 2);
    // Reading the code resets it: the first call gives 2, the second 0.
    EXPECT_EQ(parser.getError(), 0);
}

TEST_F(XMLParserFiles, MissingFileIsError3ReadOnce)
{
    XMLParser parser;
    EXPECT_EQ(parser.openDocument(pathOf("missing.xml").c_str()), nullptr);
    EXPECT_EQ(parser.getError(), 3);
    EXPECT_EQ(parser.getError(), 0);
}

TEST_F(XMLParserFiles, SavedDocumentOpensAgainByPath)
{
    XMLDocument document;
    kz::XMLNode* root = new kz::XMLNode("settings");
    // Quotes and angle brackets are markup characters, so the text must survive escaping on save
    // and decoding on load.
    root->setText("a \"quoted\" <text>");
    root->addChild(new kz::XMLNode("child"));
    document.adoptRoot(root);

    XMLParser parser;
    const std::string path = pathOf("saved.xml");
    ASSERT_EQ(parser.saveDocument(&document, kz::String(path.c_str())), 0);
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, xmltest::save(document, true, true));

    // The caller owns the returned document.
    std::unique_ptr<XMLDocument> opened(parser.openDocument(kz::String(path.c_str())));
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(parser.getError(), 0);
    ASSERT_NE(opened->getRoot(), nullptr);
    EXPECT_STREQ(opened->getRoot()->getName().getData(), "settings");
    EXPECT_NE(opened->getRoot()->findChild("child"), nullptr);
    // The text picked up the indentation of the line it was written on; the characters survive.
    EXPECT_EQ(std::string(opened->getRoot()->getText().getData()).rfind("a \"quoted\" <text>", 0), 0u);
}

TEST_F(XMLParserFiles, UnwritablePathIsError5)
{
    XMLDocument document;
    document.adoptRoot(new kz::XMLNode("x"));
    XMLParser parser;
    // A folder cannot be opened as a file.
    EXPECT_EQ(parser.saveDocument(&document, m_folder.string().c_str()), 5);
}

} // namespace
