/*
 * Checks how the game object reads the content of packs: object collections, strings and sound
 * projects. The fixture gives it a real file manager working in a scratch folder, so each fixture
 * test writes small XML files, calls one of the game's loaders and looks at the resulting state. A
 * handler on that file manager counts successful opens by file name, which lets a test tell a file
 * that was skipped from one that was read again. The sound project lookup is also tested alone, on
 * trees parsed from memory.
 */
#include "Source/tGameBase.h"
#include "kz/base/kzDBLoader.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/localization/kzLocalizatorImpl.h"
#include "kz/system/kzServiceRegistry.h"

#include "tests/support/LogCapture.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace {

// Counts the opens that found their file, by the file's name.
class OpenCounter : public kz::file::FileOperationHandler {
public:
    int onFileOperation(const kz::String& path, int operation, bool failed) override
    {
        // Failed opens must stay out of the map, since a pass also tries names that do not exist
        // and the tests compare exact entries.
        if (operation == OperationOpen && !failed) {
            const std::string text(path.getData());
            // Both separators are accepted, so "a/b.xml" and "a\b.xml" count under "b.xml"; a path
            // without either is its own key.
            const size_t slash = text.find_last_of("/\\");
            ++m_opens[slash == std::string::npos ? text : text.substr(slash + 1)];
        }
        return 0;
    }
    std::map<std::string, int> m_opens;
};

class GameBasePacks : public testing::Test {
protected:
    void SetUp() override
    {
        m_files.reset(kz::file::createFileManager());
        // Relative names used by the game resolve inside the scratch folder, so a test sees only
        // files it wrote itself.
        m_files->setWorkingDirectory(kz::String(m_scratch.path().c_str()));
        m_files->setFileOperationHandler(&m_counter);
        kz::registerService(m_files.get(), kz::ServiceFileManager);
    }
    void TearDown() override
    {
        // The service entry goes first, so that no lookup can return the file manager once reset()
        // has deleted it.
        kz::unregisterService(kz::ServiceFileManager);
        m_files.reset();
    }

    zvtest::ScratchFolder m_scratch{"gamebase-packs"};
    kz::ServiceRegistry m_registry;
    // Declared before the file manager that holds its address, so it is destroyed after it.
    OpenCounter m_counter;
    std::unique_ptr<kz::file::FileManager> m_files;
    // Built before SetUp and destroyed after TearDown, so the game's constructor and destructor
    // both run without the file manager registered.
    GameBase m_game;
};

TEST_F(GameBasePacks, EachPackCollectionIsReadOnceAndAMissingOneOnALaterPass)
{
    m_scratch.write("objectcollection1.xml", "<categories/>");
    m_scratch.write("objectcollection256.xml", "<categories/>");
    // Number 257 lies just past the last one tried: the pass loads 1 and 256, giving a count of 2,
    // and never opens this file.
    m_scratch.write("objectcollection257.xml", "<categories/>");
    m_game.loadPackObjectCollections();
    EXPECT_EQ(m_game.getLoadedObjectCollectionCount(), 2);
    EXPECT_FALSE(m_game.isObjectCollectionFileLoaded(kz::String("objectcollection2.xml")));
    // A copy, because the counter keeps adding to its own map during the second pass.
    const std::map<std::string, int> firstPass = m_counter.m_opens;
    EXPECT_EQ(firstPass.size(), 2u);

    // A number that was missing is not remembered as done, so the next pass picks it up and the
    // count goes from 2 to 3.
    m_scratch.write("objectcollection2.xml", "<categories/>");
    m_game.loadPackObjectCollections();
    EXPECT_EQ(m_game.getLoadedObjectCollectionCount(), 3);
    EXPECT_TRUE(m_game.isObjectCollectionFileLoaded(kz::String("objectcollection2.xml")));
    // The files read by the first pass were not opened again.
    EXPECT_EQ(m_counter.m_opens["objectcollection1.xml"], firstPass.at("objectcollection1.xml"));
    EXPECT_EQ(m_counter.m_opens["objectcollection256.xml"], firstPass.at("objectcollection256.xml"));
    EXPECT_GT(m_counter.m_opens["objectcollection2.xml"], 0);
    // Uses count() because operator[] would insert a zero entry for the name.
    EXPECT_EQ(m_counter.m_opens.count("objectcollection257.xml"), 0u);

    // The base collection shares the set: read once by the start-up, never again.
    m_scratch.write("objectcollection.xml", "<categories/>");
    m_game.loadObjectCollection();
    const int baseOpens = m_counter.m_opens["objectcollection.xml"];
    EXPECT_GT(baseOpens, 0);
    m_game.loadObjectCollectionFile(kz::String("objectcollection.xml"), 0);
    EXPECT_EQ(m_counter.m_opens["objectcollection.xml"], baseOpens);
}

TEST_F(GameBasePacks, CollectionFilesFillTheObjectLibrary)
{
    // The game deletes the library with itself.
    m_game.m_pObjectCollection = new kz::graphics::engine::ObjectCollection();
    // The entry is looked up by its ID, 5, while packageID, 3, ends up in m_packageId; the two
    // differ so that a mix-up shows.
    m_scratch.write("objectcollection3.xml", "<categories><category name=\"Root\"><objects>"
                                             "<object name=\"Crate\" filename=\"crate.scn\" ID=\"5\" packageID=\"3\"/>"
                                             "</objects></category></categories>");
    m_game.loadPackObjectCollections();
    kz::graphics::engine::ObjectCollection::ObjectInfo* entry = m_game.m_pObjectCollection->findEntry(5, false);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->m_packageId, 3);
    EXPECT_NE(entry->getPrototypeObject(), nullptr);
    EXPECT_TRUE(m_game.m_pObjectCollection->getBuildAtlasTextures());
}

TEST_F(GameBasePacks, PackStringsComeFromTheLocalizatorsFolder)
{
    kz::localization::LocalizatorImpl strings(GameBase::kEnglish);
    strings.setBasePath(kz::String("localization/"));
    kz::registerService(&strings, kz::ServiceLocalizator);
    m_scratch.write("localization/english/pack98.xml",
                    "<root><string name=\"PACK_TEXT\"><value>from pack 98</value></string></root>\n");

    // Pack 0 adds no file to the localizator's list, so the count of 1 below comes from pack 98
    // alone.
    m_game.loadPackStrings(0);
    EXPECT_EQ(strings.getFiles().getCount(), 0);
    m_game.loadPackStrings(98);
    ASSERT_EQ(strings.getFiles().getCount(), 1);
    EXPECT_STREQ(strings.getFiles().getHead()->m_value.getData(), "pack98.xml");
    EXPECT_STREQ(strings.getString("PACK_TEXT").getData(), "from pack 98");
    // A pack without strings changes nothing that is there.
    m_game.loadPackStrings(7);
    EXPECT_TRUE(strings.hasString("PACK_TEXT"));
    kz::unregisterService(kz::ServiceLocalizator);
}

TEST(GameBaseSoundProject, TheProjectNameIsFoundAtAnyDepth)
{
    const struct {
        const char* xml;
        const char* name;
    } cases[] = {
        {"<soundproject file=\"base.fev\"/>", "base.fev"},
        {"<pack><audio><sets><soundproject file=\"deep/pack3.fev\"/></sets></audio></pack>", "deep/pack3.fev"},
        {"<pack><soundproject name=\"nofile\"/></pack>", ""},
        {"<pack><sound file=\"other.fev\"/></pack>", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        // One byte more than the text keeps the size at 1 for the empty document.
        kz::MemoryStream stream(static_cast<int>(std::strlen(c.xml)) + 1, true, 0);
        stream.write(c.xml, static_cast<int>(std::strlen(c.xml)));
        kz::DBLoader loader;
        kz::DBNode* tree = loader.load(&stream);
        EXPECT_STREQ(GameBase::findSoundProjectFile(tree).getData(), c.name) << c.xml;
        // The caller owns the tree that load returns; deleting a null one is harmless.
        delete tree;
    }
    EXPECT_STREQ(GameBase::findSoundProjectFile(nullptr).getData(), "");
}

TEST_F(GameBasePacks, OnlyASoundProjectFileThatNamesAProjectLoadsIt)
{
    // Three cases: pack3 has no file, pack4 has an empty one, and pack5 names a project. Only the
    // last may leave a trace in the log.
    m_scratch.write("dlc/pack4/soundproject.xml", "");
    m_scratch.write("dlc/pack5/soundproject.xml", "<pack><soundproject file=\"pack5.fev\"/></pack>");
    zvtest::LogCapture log;
    m_game.loadSoundProject(kz::String("dlc/pack3/soundproject.xml"));
    m_game.loadSoundProject(kz::String("dlc/pack4/soundproject.xml"));
    m_game.loadSoundProject(kz::String("dlc/pack5/soundproject.xml"));
    const std::string text = log.finish();
    EXPECT_EQ(text.find("pack3"), std::string::npos) << text;
    EXPECT_EQ(text.find("pack4"), std::string::npos) << text;
    EXPECT_NE(text.find("names the event project \"pack5.fev\""), std::string::npos) << text;
}

} // namespace
