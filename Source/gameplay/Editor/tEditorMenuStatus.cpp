// The track's answers that the editor's menus read on the Menu thread: the main thread works them
// out once a frame, so that the menus never walk the driving lines or the logic graph while the
// main thread changes them.
#include "Source/gameplay/Editor/tEditor.h"

#include "Source/gameplay/drivingline/tDrivingLineSet.h"
#include "Source/gameplay/track/tTrack.h"

void Editor::publishTrackStatus()
{
    Track* world = track();
    if (world == nullptr)
        return;
    // A load leaves the lanes as the track before had them until their next update, and the menus
    // ask about the new track as soon as its load has ended: the lanes are brought up to date first.
    DrivingLineSet& lines = world->getDrivingLines();
    lines.update();
    m_publishedLineStatus.store(lines.getLaneStatus());
    m_publishedLinesSmooth.store(lines.allLanesSmooth());
    m_publishedMultiController.store(world->isMultiControllerTrack());
}
