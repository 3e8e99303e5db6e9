// The track's answers that the editor's menus read on the Menu thread: the main thread works them
// out once a frame, so that the menus never walk the driving lines or the logic graph while the
// main thread changes them.
#include "Source/gameplay/Editor/tEditor.h"

#include "Source/gameplay/drivingline/tDrivingLineSet.h"
#include "Source/gameplay/track/tTrack.h"

void Editor::publishTrackStatus()
{
    const Track* world = track();
    if (world == nullptr)
        return;
    const DrivingLineSet& lines = world->getDrivingLines();
    m_publishedLineStatus.store(lines.getLaneStatus());
    m_publishedLinesSmooth.store(lines.allLanesSmooth());
    m_publishedMultiController.store(world->isMultiControllerTrack());
}
