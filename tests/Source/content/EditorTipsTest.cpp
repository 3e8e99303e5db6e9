// The editor tips: their order by mode, the counts per level and the random choice.

#include "Source/content/tEditorTips.h"
#include "kz/file/kzFileManager.h"
#include "kz/system/kzSystem.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Reads small tip files from a scratch folder and checks the sorted list that comes out of them.
// Each read overwrites the same file, but the tips add up in one EditorTips object, so a test can
// play several packs by reading more than once. A level sees the tips whose mode lies below it,
// and random draws are taken from those alone.
class EditorTipsTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_files.reset(kz::file::createFileManager());
        m_files->setWorkingDirectory(kz::String(m_scratch.path().c_str()));
        // A fixed random state gives the same draws in every run.
        kz::g_randomState = 12345;
    }

    bool read(const std::string& tips, int pack = 0)
    {
        m_scratch.write("editortips.xml", "<tips>\n" + tips + "</tips>\n");
        return m_tips.readTips(pack, "editortips.xml");
    }

    // n random tips of the level, as ids.
    std::vector<uint16_t> draw(int level, int n)
    {
        std::vector<uint16_t> ids;
        for (int i = 0; i < n; ++i) {
            uint32_t tip = 0;
            EXPECT_TRUE(m_tips.getRandomTip(level, tip));
            ids.push_back(EditorTips::idOf(tip));
        }
        return ids;
    }

    zvtest::ScratchFolder m_scratch{"editor-tips"};
    std::unique_ptr<kz::file::FileManager> m_files;
    EditorTips m_tips;
};

TEST_F(EditorTipsTest, OneTipComesBackEveryTime)
{
    ASSERT_TRUE(read(R"(<tip id="4" mode="0"/>)"));
    EXPECT_EQ(draw(1, 5), (std::vector<uint16_t>{4, 4, 4, 4, 4}));
}

TEST_F(EditorTipsTest, TwoTipsNeverRepeatInARow)
{
    ASSERT_TRUE(read(R"(<tip id="1" mode="0"/><tip id="2" mode="0"/>)"));
    const std::vector<uint16_t> ids = draw(1, 50);
    for (size_t i = 1; i < ids.size(); ++i)
        EXPECT_NE(ids[i], ids[i - 1]) << i;
}

TEST_F(EditorTipsTest, ModeOneOnlyFromLevelTwo)
{
    // The file's order is 1, 0, 2, and level n counts the modes below n: none at level 0, then 1,
    // 2 and 3 tips.
    ASSERT_TRUE(read(R"(<tip id="1" mode="1"/><tip id="2" mode="0"/><tip id="3" mode="2"/>)"));
    EXPECT_EQ(m_tips.countTips(0), 0);
    EXPECT_EQ(m_tips.countTips(1), 1);
    EXPECT_EQ(m_tips.countTips(2), 2);
    EXPECT_EQ(m_tips.countTips(3), 3);
    for (uint16_t id : draw(1, 20))
        EXPECT_EQ(id, 2);
    // Level 2 has two tips to choose from, and as two tips never repeat in a row, 40 draws must
    // include the one of mode 1.
    bool sawModeOne = false;
    for (uint16_t id : draw(2, 40)) {
        EXPECT_NE(id, 3);
        sawModeOne |= id == 1;
    }
    EXPECT_TRUE(sawModeOne);
    uint32_t tip = 0;
    EXPECT_FALSE(m_tips.getRandomTip(0, tip));
}

TEST_F(EditorTipsTest, ALargeTipIdStaysAmongItsModesTips)
{
    // The id fills the low 16 bits of an entry and the mode starts at bit 16. Even 65535 must not
    // spill over and change the order by mode.
    ASSERT_TRUE(read(R"(<tip id="20000" mode="0"/><tip id="4" mode="1"/><tip id="65535" mode="1"/><tip id="6" mode="2"/>)"));
    const uint16_t expected[] = {20000, 4, 65535, 6};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(EditorTips::idOf(m_tips.getTip(i)), expected[i]) << i;
    for (uint16_t id : draw(1, 10))
        EXPECT_EQ(id, 20000);
}

TEST_F(EditorTipsTest, ALaterPacksLowerModeSortsFirstAndEntriesArePacked)
{
    ASSERT_TRUE(read(R"(<tip id="5" mode="1"/><tip id="9" mode="0"/><other id="1"/>)"));
    ASSERT_TRUE(read(R"(<tip id="7" mode="0"/><tip id="2" mode="2"/>)", 3));
    // An entry is id, mode from bit 16 and pack from bit 24. The first is 50331655 as a number,
    // yet it stands before 9, so the list is not sorted by the whole value.
    const uint32_t expected[] = {7u | 3u << 24, 9u, 5u | 1u << 16, 2u | 2u << 16 | 3u << 24};
    ASSERT_EQ(m_tips.countTips(3), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(m_tips.getTip(i), expected[i]) << i;
}

TEST_F(EditorTipsTest, AnUnknownModeIsSkippedAndBadFilesGiveFalse)
{
    zvtest::LogCapture log;
    ASSERT_TRUE(read(R"(<tip id="1" mode="7"/><tip id="2" mode="-1"/><tip id="3"/>)"));
    EXPECT_EQ(m_tips.countTips(3), 1);
    EXPECT_EQ(EditorTips::idOf(m_tips.getTip(0)), 3);
    EXPECT_NE(log.finish().find("mode 7"), std::string::npos);

    EXPECT_FALSE(m_tips.readTips(0, "missing.xml"));
    m_scratch.write("broken.xml", "<tips");
    EXPECT_FALSE(m_tips.readTips(0, "broken.xml"));
    // The two failed reads leave the tips read earlier as they were.
    EXPECT_EQ(m_tips.countTips(3), 1);
}

} // namespace
