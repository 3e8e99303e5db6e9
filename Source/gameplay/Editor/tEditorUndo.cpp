// The editor's undo history: a stack of whole-track snapshots, each the track written as a track
// file into memory after a finished edit. Undo and redo reload the track from an older or newer
// snapshot; the snapshot of the current state is also the track's size for the editor's limits.
#include "Source/gameplay/Editor/tEditor.h"

#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzMemoryStream.h"

namespace editor_undo {

// The current state and twenty steps back.
constexpr int32_t kMaxSnapshots = 21;
// The snapshot array grows by this many entries when it is full.
constexpr int32_t kSnapshotGrowth = 16;

} // namespace editor_undo

void Editor::createUndo()
{
    // Written first: a snapshot that cannot be written leaves the history as it was.
    auto* snapshot = new kz::MemoryStream(kz::BaseStream::FLAG_BINARY);
    const int32_t result = writeUndoSnapshot(*snapshot);
    if (result != TrackLoader::kOk) {
        KZ_LOG_WARNING("Undo snapshot not taken: the track could not be written (%d)\n", result);
        delete snapshot;
        return;
    }
    // The redo branch goes, then the oldest while there is no room for the new one.
    while (m_undoPosition > 0 && m_snapshots.getCount() > 0) {
        deleteNewestSnapshot();
        --m_undoPosition;
    }
    m_undoPosition = 0;
    while (m_snapshots.getCount() >= editor_undo::kMaxSnapshots) {
        delete m_snapshots[0];
        for (int32_t i = 1; i < m_snapshots.getCount(); ++i)
            m_snapshots[i - 1] = m_snapshots[i];
        m_snapshots.truncate(m_snapshots.getCount() - 1);
    }
    if (m_snapshots.getCount() == m_snapshots.getCapacity())
        m_snapshots.reserve(m_snapshots.getCapacity() + editor_undo::kSnapshotGrowth);
    m_snapshots.pushBack(snapshot);
    // 5.
    m_placementPending = false;
    m_selection.setModified(false);
    m_modified = true;
    publishUndoState();
    showHelpPage(m_helpPage);
}

void Editor::deleteNewestSnapshot()
{
    const int32_t last = m_snapshots.getCount() - 1;
    delete m_snapshots[last];
    m_snapshots.truncate(last);
    publishUndoState();
}

void Editor::clearSnapshots()
{
    for (kz::MemoryStream* snapshot : m_snapshots)
        delete snapshot;
    m_snapshots.clear();
    m_undoPosition = 0;
    publishUndoState();
}

// The track is cleared only for a snapshot that passed the loader's dry run: a damaged snapshot
// leaves the track as it was.
bool Editor::reloadFromSnapshot(int32_t index)
{
    Track* world = track();
    TrackLoader* loader = world != nullptr ? world->getTrackLoader() : nullptr;
    if (loader == nullptr || index < 0 || index >= m_snapshots.getCount())
        return false;
    kz::MemoryStream& snapshot = *m_snapshots[index];
    snapshot.setReadPosition(0);
    const int32_t checked = loader->loadTrack(snapshot, true);
    snapshot.setReadPosition(0);
    if (checked != TrackLoader::kOk) {
        KZ_LOG_WARNING("Undo snapshot %d refused by the loader (%d); the track stays\n", index, checked);
        return false;
    }
    return world->reloadFromStream(snapshot) == TrackLoader::kOk;
}

bool Editor::restoreSnapshot(int32_t offset, bool markModified)
{
    if (m_snapshots.getCount() == 0)
        return false;
    if (!reloadFromSnapshot(m_snapshots.getCount() - 1 + offset))
        return false;
    if (markModified)
        m_modified = true;
    publishUndoState();
    showHelpPage(m_helpPage);
    return true;
}

void Editor::undo()
{
    if (!canUndo())
        return;
    if (!reloadFromSnapshot(m_snapshots.getCount() - 2 - static_cast<int32_t>(m_undoPosition)))
        return;
    ++m_undoPosition;
    m_modified = true;
    publishUndoState();
    showHelpPage(m_helpPage);
}

void Editor::redo()
{
    if (!canRedo())
        return;
    if (restoreSnapshot(-static_cast<int32_t>(m_undoPosition - 1), true)) {
        --m_undoPosition;
        publishUndoState();
    }
}

void Editor::publishUndoState()
{
    const int32_t index = m_snapshots.getCount() - 1 - static_cast<int32_t>(m_undoPosition);
    int32_t size = 0;
    if (index >= 0) {
        m_snapshots[index]->setReadPosition(0);
        size = m_snapshots[index]->getSize();
    }
    m_publishedSnapshotSize.store(size);
    m_publishedModified.store(m_snapshots.getCount() > 0 && m_modified);
}

int32_t Editor::getCurrentSnapshotSize() const
{
    return m_publishedSnapshotSize.load();
}

bool Editor::canUndo() const
{
    const uint32_t count = static_cast<uint32_t>(m_snapshots.getCount());
    return count > 1 && m_undoPosition < count - 1;
}

bool Editor::canRedo() const
{
    return m_snapshots.getCount() > 1 && m_undoPosition != 0;
}

bool Editor::isModified() const
{
    return m_publishedModified.load();
}

bool Editor::isUserMadeTrack() const
{
    return !m_exampleTrack || m_snapshots.getCount() > 1;
}
