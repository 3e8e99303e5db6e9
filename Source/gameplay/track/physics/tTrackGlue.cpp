#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/track/physics/tGlueGroup.h"
#include "Source/gameplay/track/physics/tGlueGroupManager.h"
#include "Source/gameplay/track/tGuideLineSink.h"
#include "Source/gameplay/track/tTrack.h"

// The track's side of the glue groups, and the neighbours the groups reach through the track.

GlueGroup* Track::glueGroupOfMember(kz::BaseObject* object) const
{
    return m_glueGroups != nullptr ? m_glueGroups->findGroupOfParent(object) : nullptr;
}

// The glue object and the handle count as part of their group, as its members do.
bool Track::isGlueGroupMember(kz::BaseObject* object) const
{
    return m_glueGroups != nullptr && m_glueGroups->findGroupOfObjectOrParent(object) != nullptr;
}

void Track::notifyGlueRemoved(kz::BaseObject* object)
{
    if (m_glueGroups != nullptr)
        m_glueGroups->onObjectRemoved(object);
}

void Track::rebuildGlueGroupOf(kz::BaseObject* object)
{
    if (m_glueGroups == nullptr || object == nullptr)
        return;
    GlueGroup* group = m_glueGroups->findGroup(object);
    if (group == nullptr)
        group = m_glueGroups->findGroupOfParent(object);
    if (group != nullptr)
        group->recomputeCentreOfMass(nullptr, false);
}

// The editor is current and not in its test drive.
bool Track::editorOutsideTestDrive() const
{
    return isEditorGameState() && editorTestDriveState() != 4;
}

bool Track::editorSimulatingSelectionMove() const
{
    const Editor* editor = Editor::current();
    return editor != nullptr && editor->isSimulatingSelectionMove();
}

// The editor's mode (2: selection); 0 without an editor.
int32_t Track::editorToolMode() const
{
    const Editor* editor = Editor::current();
    return editor != nullptr ? editor->getMode() : 0;
}

// Whether an object selected after `object` in the editor's selection order is also a child of
// `body`.
bool Track::editorSelectsLaterMember(kz::BaseObject* object, kz::BaseObject* body) const
{
    Editor* editor = Editor::current();
    if (editor == nullptr)
        return false;
    bool later = false;
    for (kz::BaseObject* member : editor->getSelection().getMembers()) {
        if (later && member->getParent() == body)
            return true;
        later = later || member == object;
    }
    return false;
}

// The editor's limits; without an editor there is no room for the editor's copies.
bool Track::editorHasRoom() const
{
    const Editor* editor = Editor::current();
    return editor != nullptr && editor->canAddObjects();
}

// The editor's flag that raises its limit-reached warning.
void Track::raiseEditorLimitWarning()
{
    if (Editor* editor = Editor::current())
        editor->setCopyLimitHit(true);
}

// One record of the track renderer's glue batch: from the glue object to the member in yellow,
// keyed by the nearer of the two ends.
void Track::addGlueLine(const kz::Vector3<float>& start, const kz::Vector3<float>& end, kz::BaseObject* body,
                        kz::BaseObject* member)
{
    (void)body;
    (void)member;
    constexpr int32_t kGlueBatch = 11;
    constexpr float kGlueColour[4] = {1.0f, 1.0f, 0.0f, 1.0f};
    constexpr float kGlueWidth = 0.09f;
    if (GuideLineSink* lines = getGuideLines())
        lines->addLine(kGlueBatch, start, end, kGlueColour, kGlueWidth);
}
