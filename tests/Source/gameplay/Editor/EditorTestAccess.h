#pragma once

// The editor's private steps for the cases no public flow makes yet.

#include "Source/gameplay/Editor/tEditor.h"
#include "kz/base/kzMemoryStream.h"

#include <initializer_list>
#include <vector>

struct EditorTestAccess {
    // The page step for an action listed twice.
    static void install(Editor& editor, std::initializer_list<int32_t> actions)
    {
        kz::DynamicArray<int32_t> list(2);
        for (int32_t action : actions)
            list.pushBack(action);
        editor.installButtonInfos(list);
    }
    // A snapshot of that many bytes pushed as the newest (the editor's limits read its size).
    static void pushSnapshotOfSize(Editor& editor, int size)
    {
        auto* snapshot = new kz::MemoryStream(kz::BaseStream::FLAG_BINARY);
        const std::vector<unsigned char> zeros(static_cast<size_t>(size), 0);
        snapshot->write(zeros.data(), size);
        editor.m_snapshots.pushBack(snapshot);
        editor.publishUndoState();
    }
    // The driving-line cursor's point and whether a line point may go there.
    static void setDrivingLineCursor(Editor& editor, const kz::Vector3<float>& point, bool valid)
    {
        editor.m_drivingLineCursor = point;
        editor.m_drivingLineCursorValid = valid;
    }
    // The driving lines' state as the editor's frame publishes it for the menus.
    static void publishLines(Editor& editor, int32_t status, bool smooth)
    {
        editor.m_publishedLineStatus.store(status);
        editor.m_publishedLinesSmooth.store(smooth);
    }
    // The forces a selection simulation muted, with the amounts they get back.
    static int32_t mutedForceCount(const Editor& editor) { return editor.m_mutedForces.getCount(); }
};
