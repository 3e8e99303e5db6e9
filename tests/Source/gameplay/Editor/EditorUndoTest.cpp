// The editor's undo history on the packed sample track: edit, undo and redo sequences compared,
// chunk for chunk, with the saves taken while each state was current; damaged snapshots refused
// with the track left as it was; the modified and user-made answers.

#include "Source/gameplay/Editor/tEditor.h"

#include "kz/base/kzMemoryStream.h"
#include "tests/Source/gameplay/Editor/SampleTrackEditor.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace editor_undo_test {

using EditorUndo = zvtest::SampleTrackEditor;

// Steps: 'e' an edit and its snapshot (the first one snapshots the loaded track unedited), 'u'
// undo, 'r' redo, 's' the newest snapshot restored. Each state the track reaches is the saved
// state of some snapshot; the test keeps the saves of the states in the order they were taken
// and follows which one must be current.
TEST_F(EditorUndo, EditUndoAndRedoSequencesGiveBackTheSavedStates)
{
    struct Case {
        const char* name;
        std::string steps;
        // Which taken state (0 the first) is current at the end, and the two answers.
        int current;
        bool canUndo;
        bool canRedo;
    };
    const Case cases[] = {
        {"one snapshot: nothing to undo or redo", "eur", 0, false, false},
        {"two undos then an edit drop the redo branch", "eeeuuer", 3, true, false},
        {"undo and redo walk the stack", "eeeuuru", 0, false, true},
        {"the 22nd snapshot pushes out the oldest", std::string(22, 'e') + std::string(21, 'u'), 1, false, true},
        {"restoring the newest keeps the position", "eeeus", 2, true, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        zvtest::LogCapture quiet;
        m_editor->clearSnapshots();
        ASSERT_EQ(m_track->loadFile(kz::String("tracks/track1.trk"), true), TrackLoader::kOk);
        // The states taken, and the stack as the editor must hold it: indexes into the states.
        std::vector<zvtest::TrackBytes> states;
        std::vector<int> stack;
        int position = 0;
        int current = -1;
        for (size_t i = 0; i < test.steps.size(); ++i) {
            const char step = test.steps[i];
            const std::string where = std::string(test.name) + ", step " + std::to_string(i) + " '" + step + "'";
            if (step == 'e') {
                if (!states.empty())
                    moveCrate();
                m_editor->createUndo();
                states.push_back(savedChunks());
                stack.resize(stack.size() - static_cast<size_t>(position));
                position = 0;
                stack.push_back(static_cast<int>(states.size()) - 1);
                if (stack.size() > 21)
                    stack.erase(stack.begin());
                current = stack.back();
            } else if (step == 'u') {
                const bool could = m_editor->canUndo();
                m_editor->undo();
                if (could)
                    current = stack[stack.size() - 1 - static_cast<size_t>(++position)];
            } else if (step == 'r') {
                const bool could = m_editor->canRedo();
                m_editor->redo();
                if (could)
                    current = stack[stack.size() - 1 - static_cast<size_t>(--position)];
            } else if (step == 's') {
                EXPECT_TRUE(m_editor->restoreSnapshot(0, false)) << where;
                current = stack.back();
            }
            EXPECT_EQ(m_editor->getSnapshotCount(), static_cast<int32_t>(stack.size())) << where;
            EXPECT_EQ(m_editor->getUndoPosition(), static_cast<uint32_t>(position)) << where;
            expectChunks(states[static_cast<size_t>(current)], where);
        }
        EXPECT_EQ(current, test.current);
        EXPECT_EQ(m_editor->canUndo(), test.canUndo);
        EXPECT_EQ(m_editor->canRedo(), test.canRedo);
        // The size the limits read is the current snapshot's.
        kz::MemoryStream* holding = m_editor->getSnapshot(m_editor->getSnapshotCount() - 1 - static_cast<int32_t>(position));
        ASSERT_NE(holding, nullptr);
        EXPECT_EQ(m_editor->getCurrentSnapshotSize(), holding->getSize());
    }
}

// A damaged snapshot fails the loader's dry run before anything is cleared: the track keeps its
// objects and state, the undo position stays, and the step is still offered.
TEST_F(EditorUndo, ADamagedSnapshotIsRefusedAndTheTrackStays)
{
    struct Damage {
        const char* name;
        size_t offset;
    };
    // The magic, and the chunk stream's size in the compressed body's header.
    const Damage damages[] = {{"magic", 1}, {"body size", kSavedHeaderSize + 7}};
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        zvtest::LogCapture quiet;
        m_editor->clearSnapshots();
        ASSERT_EQ(m_track->loadFile(kz::String("tracks/track1.trk"), true), TrackLoader::kOk);
        m_editor->createUndo();
        moveCrate();
        m_editor->createUndo();
        const zvtest::TrackBytes edited = savedChunks();
        kz::MemoryStream* older = m_editor->getSnapshot(0);
        ASSERT_NE(older, nullptr);
        ASSERT_GT(older->getSize(), static_cast<int>(damage.offset));
        older->getData()[damage.offset] ^= 0xFF;
        const std::vector<kz::BaseObject*> before = crates();

        m_editor->undo();
        EXPECT_EQ(m_editor->getUndoPosition(), 0u);
        EXPECT_TRUE(m_editor->canUndo());
        EXPECT_EQ(crates(), before) << "the same objects: nothing was cleared";
        expectChunks(edited, "after the refused undo");
        EXPECT_FALSE(m_editor->restoreSnapshot(-1, true));
        expectChunks(edited, "after the refused restore");
        const std::string log = quiet.finish();
        EXPECT_GT(zvtest::countInLog(log, "refused by the loader"), 0) << log;
    }
}

// A track that cannot be written pushes nothing: the history and the position stay.
TEST_F(EditorUndo, ASnapshotThatCannotBeWrittenIsNotPushed)
{
    zvtest::LogCapture quiet;
    m_editor->createUndo();
    moveCrate();
    m_editor->createUndo();
    m_editor->undo();
    ASSERT_EQ(m_editor->getUndoPosition(), 1u);
    m_track->setTrackLoader(nullptr);
    m_editor->createUndo();
    m_track->setTrackLoader(m_loader.get());
    EXPECT_EQ(m_editor->getSnapshotCount(), 2);
    EXPECT_EQ(m_editor->getUndoPosition(), 1u) << "the redo branch is kept too";
    EXPECT_TRUE(m_editor->canRedo());
}

TEST_F(EditorUndo, ModifiedAndUserMadeAnswers)
{
    zvtest::LogCapture quiet;
    m_editor->setModified(true);
    EXPECT_FALSE(m_editor->isModified()) << "no snapshot yet";
    m_editor->setExampleTrack(true);
    EXPECT_FALSE(m_editor->isUserMadeTrack()) << "an example track not yet begun";
    m_editor->createUndo();
    EXPECT_TRUE(m_editor->isModified());
    EXPECT_FALSE(m_editor->isUserMadeTrack()) << "an example track as loaded";
    m_editor->setModified(false);
    EXPECT_FALSE(m_editor->isModified()) << "saved";
    moveCrate();
    m_editor->createUndo();
    EXPECT_TRUE(m_editor->isModified());
    EXPECT_TRUE(m_editor->isUserMadeTrack()) << "one edit";
    m_editor->setModified(false);
    m_editor->undo();
    EXPECT_TRUE(m_editor->isModified()) << "an undo is a change";
    m_editor->setExampleTrack(false);
    m_editor->clearSnapshots();
    EXPECT_TRUE(m_editor->isUserMadeTrack());
    EXPECT_FALSE(m_editor->isModified());
}

} // namespace editor_undo_test
