// How the gizmo acts (axis, space, handles, mouse tools, pivot editing), the selection's moves and
// turns under those settings, the driving-line curve adjustments, the cursor, the object filter,
// the snapping grid with its marker, and the toolbar state sent to the menus.

#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/Editor/tEditor.h"

#include "Source/GameUtils/tObjectKindChecks.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/gameplay/drivingline/tDrivingLineSet.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzMatrix.h"
#include "kz/graphics/engine/kzMeshObject.h"
#include "kz/graphics/engine/kzPolygonMeshContainer.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzPolygonMesh.h"
#include "kz/graphics/kzShaderData.h"

#include <cmath>

namespace editor_gizmo {

using Vec3 = kz::Vector3<float>;

// Property classes the toolbar looks at.
constexpr int32_t kClassMove = 2;
constexpr int32_t kClassCurve = 3;
constexpr int32_t kClassScale = 7;
constexpr int32_t kClassScaleFast = 8;
constexpr int32_t kClassScaleDecal = 9;
constexpr int32_t kClassScaleDecalAxes = 10;
constexpr int32_t kClassHeight = 11;
constexpr int32_t kClassResetCurve = 17;
constexpr int32_t kClassAreaSelector = 22;
constexpr int32_t kClassExtendSeed = 45;
constexpr int32_t kClassDeleteSeed = 46;

// Definition flags and library ids the object filter tests.
constexpr uint32_t kFlagCheckpoint = 0x400;
constexpr uint32_t kFlagFoliage = 0x800;
constexpr uint32_t kFlagObject = 0x1000;
// A group of six bits, 0x4000 and 0x02 to 0x20. The filter asks for a non-zero overlap, so one of
// them is enough.
constexpr uint32_t kFlagsTrigger = 0x403e;
constexpr uint32_t kFlagsTerrain = 0x300;
constexpr uint32_t kFlagEffect = 0x2000;
constexpr uint32_t kFlagTool = 0x40000;

// Cursor moves this small on both axes are stick noise.
constexpr float kCursorDeadZone = 0.1f;
// A driving line needs this many points before its last one may be curved.
constexpr int32_t kCurvableLinePoints = 5;
// The marker's texture repeats so that one tile is one grid step.
constexpr float kMarkerTilesPerMetre = 4.0f * 0.1144f;

// A plain search, which suits the short class lists; an empty list gives false.
bool holds(const kz::DynamicArray<int32_t>& classes, int32_t wanted)
{
    for (int32_t propertyClass : classes)
        if (propertyClass == wanted)
            return true;
    return false;
}

// Filter bits and what each keeps out, tested on a definition's flags and id.
struct FilterRule {
    uint32_t bit;
    // A plain function pointer, so the lambdas in the table cannot capture anything; what a rule
    // needs must come in through the flags and the id.
    bool (*filters)(uint32_t flags, uint32_t id);
};
// Glue types are recognised by id, not by flags. They belong to the object filter 0x04 and are
// kept out of the tool filter 0x80, so one switch governs them.
bool isGlueType(uint32_t id)
{
    return id == librarytypes::kGlueObject || id == librarytypes::kGlueHandle;
}
// Rules are tested independently and one match hides the object. A definition with flags 0x1800 is
// hidden by bit 0x02 as well as by bit 0x04. Checkpoints that also carry trigger flags answer to
// 0x01 and not to 0x08.
const FilterRule kFilterRules[] = {
    {0x01, [](uint32_t flags, uint32_t) { return (flags & kFlagCheckpoint) != 0; }},
    {0x02, [](uint32_t flags, uint32_t) { return (flags & kFlagFoliage) != 0; }},
    {0x04, [](uint32_t flags, uint32_t id) { return (flags & kFlagObject) != 0 || isGlueType(id); }},
    {0x08, [](uint32_t flags, uint32_t) { return (flags & kFlagCheckpoint) == 0 && (flags & kFlagsTrigger) != 0; }},
    {0x10, [](uint32_t, uint32_t id) { return id == librarytypes::kDrivingLinePoint; }},
    {0x20, [](uint32_t flags, uint32_t) { return (flags & kFlagsTerrain) != 0; }},
    {0x40, [](uint32_t flags, uint32_t) { return (flags & kFlagEffect) != 0; }},
    {0x80,
     [](uint32_t flags, uint32_t id) {
         // The glue test comes first so that a glue type carrying the tool flag stays visible
         // under this filter.
         return !isGlueType(id) &&
                ((flags & kFlagTool) != 0 || id == librarytypes::kOneShotSound || id == librarytypes::kLoopingSound);
     }},
};

} // namespace editor_gizmo
using namespace editor_gizmo;

// ---- Gizmo settings ----

void Editor::cycleActiveAxis()
{
    // Steps 0, 1, 2 and back to 0. The axis goes straight to the selection, without the
    // corrections of updateGizmoMode.
    m_activeAxis = (m_activeAxis + 1) % 3;
    m_selection.setGizmoAxis(m_activeAxis);
}

void Editor::forceActiveAxis(int32_t axis)
{
    // The value -1 ends the forcing but leaves the current axis as it is; it is not stored as an
    // axis, since the code counts axes from 0 to 2.
    if (axis == -1) {
        m_activeAxisForced = false;
    } else {
        m_activeAxis = axis;
        m_activeAxisForced = true;
    }
    // The forced axis is still subject to the gizmo rules: forcing axis 1 during a camera preview
    // ends with axis 2.
    updateGizmoMode();
}

// Brings space and axis into a combination the selection's gizmo supports. Later rules override
// earlier ones, and the result is handed to the selection once at the end. Call it after changing
// a setting these rules depend on.
void Editor::updateGizmoMode()
{
    if (m_cameraViewCheck) {
        m_gizmoSpace = ObjectGroupSelection::FrameLocal;
        m_activeAxis = 2;
    }
    // With neither mouse tools nor handles, the space is forced to local, whatever was chosen
    // before.
    if (!m_mouseTools && !m_gizmoHandles)
        m_gizmoSpace = ObjectGroupSelection::FrameLocal;
    const int32_t kind = m_selection.getGizmoKind();
    if (kind == ObjectGroupSelection::GizmoSingleAxis) {
        m_gizmoSpace = ObjectGroupSelection::FrameLocal;
        // The order decides mixed selections: one default camera takes axis 2, then terrain
        // modifications take axis 0, and only after that do other cameras take axis 2. If none
        // applies, the user's axis stays.
        if (m_selection.isOneDefaultCamera())
            m_activeAxis = 2;
        else if (m_selection.hasTerrainModifications(false))
            m_activeAxis = 0;
        else if (m_selection.hasCameras(false))
            m_activeAxis = 2;
    }
    if (kind == ObjectGroupSelection::GizmoScaleBox || kind == ObjectGroupSelection::GizmoHeightBox)
        m_gizmoSpace = ObjectGroupSelection::FrameLocal;
    m_selection.setGizmoAxis(m_activeAxis);
}

// The wish is stored first and may be overruled by updateGizmoMode. The toolbar is refreshed last,
// so it shows the space in force and not the one asked for.
void Editor::setGizmoSpace(int32_t space)
{
    m_gizmoSpace = space;
    updateGizmoMode();
    refreshToolbar();
}

void Editor::setGizmoHandles(bool on)
{
    if (on == m_gizmoHandles)
        return;
    m_gizmoHandles = on;
    // The gizmo mode ends by applying the active axis to the selection.
    updateGizmoMode();
    refreshToolbar();
}

void Editor::setMouseTools(bool on)
{
    // An unchanged setting returns early, which spares the menus a toolbar refresh.
    if (on == m_mouseTools)
        return;
    m_mouseTools = on;
    if (m_mode == ModeSelection) {
        // Switching the tools off can force local space, so the gizmo rules run again. Switching
        // them on adds no such restriction and just reapplies the axis. Outside selection mode the
        // setting is stored and the gizmo and cursor are left alone.
        if (!on)
            updateGizmoMode();
        m_selection.setGizmoAxis(m_activeAxis);
        setCursorKind(isModifierHeld() ? currentSelectionCursorKind() : CursorSelection);
    }
    refreshToolbar();
}

void Editor::togglePivotEditing()
{
    m_pivotEditing = !m_pivotEditing;
    // Setting the same axis again gives the selection the chance to update its gizmo after the
    // change of mode.
    m_selection.setGizmoAxis(m_activeAxis);
}

// Packs the toolbar into five words. In the first three the low part holds the current choice and
// the bits from 0x10000 upwards hold button states; the last two come from the selection as they
// are.
void Editor::getToolbarState(int32_t words[kToolbarWords]) const
{
    kz::DynamicArray<int32_t> classes(2);
    collectSharedPropertyClasses(classes);
    const int32_t kind = m_selection.getGizmoKind();
    int32_t tool = 0;
    if (kind != ObjectGroupSelection::GizmoNone) {
        // The first match wins. Move and area selection count only with mouse tools on, so a
        // selection sharing the move and scale classes gives 1 with the tools on and 3 with them
        // off.
        if ((holds(classes, kClassMove) || holds(classes, kClassAreaSelector)) && m_mouseTools)
            tool = 1;
        else if (holds(classes, kClassCurve))
            tool = 2;
        else if (holds(classes, kClassScale) || holds(classes, kClassScaleFast) || holds(classes, kClassScaleDecal) ||
                 holds(classes, kClassScaleDecalAxes))
            tool = 3;
        else if (holds(classes, kClassHeight))
            tool = 4;
        else if (holds(classes, kClassResetCurve))
            tool = 5;
    }
    // These bits do not depend on the tool chosen above. Move and scale shared with mouse tools on
    // give 0x10000, 0x40000 and tool 1, together 0x50001. The decal scale classes select tool 3
    // but add no bit.
    const struct {
        bool shared;
        int32_t bit;
    } toolBits[] = {
        {holds(classes, kClassMove), 0x10000},
        {holds(classes, kClassCurve), 0x20000},
        {holds(classes, kClassScale) || holds(classes, kClassScaleFast), 0x40000},
        {holds(classes, kClassAreaSelector), 0x80000},
        {holds(classes, kClassResetCurve), 0x100000},
        {holds(classes, kClassExtendSeed), 0x200000},
        {holds(classes, kClassDeleteSeed), 0x400000},
    };
    for (const auto& bit : toolBits)
        if (bit.shared)
            tool |= bit.bit;
    words[0] = tool;
    // Without mouse tools the space can be changed only for an axes gizmo; otherwise a single bit
    // is sent in place of three.
    const bool spaceFixed = !m_mouseTools && kind != ObjectGroupSelection::GizmoAxes;
    // The space is sent counted from one: space 0 that may be changed gives 0x70001.
    words[1] = (m_gizmoSpace + 1) | (spaceFixed ? 0x20000 : 0x70000);
    words[2] = (m_pivotMode + 1) | 0xF0000;
    words[3] = m_selection.getGlueButtonState();
    words[4] = m_selection.getGroupButtonState();
}

void Editor::refreshToolbar()
{
    int32_t words[kToolbarWords];
    getToolbarState(words);
    FlashCallBacks::refreshEditorToolbar(words);
}

// ---- Moving the selection ----

void Editor::moveSelectionBy(const Vec3& offset, bool mayMovePivot)
{
    // While the user pivot is being edited, the move goes to the gizmo and the objects stay. The
    // fresh-copy mark is then kept, because the copy itself has not moved.
    if (mayMovePivot && m_pivotMode == ObjectGroupSelection::PivotUser && m_pivotEditing) {
        m_selection.moveGizmo(offset);
        return;
    }
    m_selection.translate(offset);
    m_freshCopy = false;
}

void Editor::translateSelection(const Vec3& offset)
{
    if (m_pivotMode == ObjectGroupSelection::PivotUser && m_pivotEditing) {
        // The gizmo takes an offset already turned by frameVector, while moveSelection below
        // receives the raw one. Passing the raw offset here would skip that conversion.
        m_selection.moveGizmo(m_selection.frameVector(offset));
        return;
    }
    m_selection.moveSelection(offset);
    m_freshCopy = false;
}

void Editor::rotateSelection(float angle)
{
    // Unlike turnSelection, this has no pivot case: it turns the objects even while the pivot is
    // being edited.
    m_selection.rotate(angle);
    m_freshCopy = false;
}

void Editor::turnSelection(float angle)
{
    if (m_pivotMode == ObjectGroupSelection::PivotUser && m_pivotEditing) {
        m_selection.rotateGizmo(angle);
        return;
    }
    m_selection.rotateSelection(angle);
    m_freshCopy = false;
}

void Editor::adjustSelectionCurves(float delta)
{
    // The selection keeps each value within the line's limits and asks for the line's refresh.
    m_selection.adjustCurve(delta);
    addPendingFlags(PendingDrivingLine);
}

void Editor::resetSelectionCurves()
{
    Track* world = track();
    if (world == nullptr)
        return;
    DrivingLineSet& lines = world->getDrivingLines();
    for (kz::BaseObject* member : m_selection.getMembers()) {
        // Members that are not control points of the line are skipped, so a mixed selection is
        // fine. The present tangent length is handed back with the last argument true, which sets
        // this call apart from an ordinary length change.
        const DrivingLine::PointNode* node = lines.findControlPoint(member);
        if (node != nullptr)
            lines.setControlPointTangent(member, node->m_value.tangentLength, true);
    }
    // Modification and refresh are recorded once after the loop, whether or not a control point
    // was found.
    m_selection.setModified(true);
    addPendingFlags(PendingDrivingLine);
}

namespace editor_gizmo {

// The last point of the driving line that a track object carries (the end points carry none),
// on a line of at least five points; null otherwise.
const DrivingLineControlPoint* lastCurvablePoint(DrivingLineSet& lines)
{
    const DrivingLine::PointList& points = lines.getMasterPoints();
    if (points.getCount() < kCurvableLinePoints)
        return nullptr;
    const DrivingLineControlPoint* last = nullptr;
    // Walks the whole list and keeps the latest point with an object, so points without one at the
    // end are passed over. The result points into the line's own list and should be used before
    // that list changes.
    for (const DrivingLineControlPoint& point : points)
        if (point.object != nullptr)
            last = &point;
    return last;
}

} // namespace editor_gizmo

void Editor::adjustLastCurve(float delta)
{
    Track* world = track();
    const DrivingLineControlPoint* point = world != nullptr ? lastCurvablePoint(world->getDrivingLines()) : nullptr;
    // A missing track also leaves the point null, so this one test covers both cases before the
    // track is used.
    if (point == nullptr)
        return;
    world->getDrivingLines().setControlPointTangent(point->object, point->tangentLength + delta, false);
    addPendingFlags(PendingDrivingLine);
}

void Editor::resetLastCurve()
{
    Track* world = track();
    const DrivingLineControlPoint* point = world != nullptr ? lastCurvablePoint(world->getDrivingLines()) : nullptr;
    if (point == nullptr)
        return;
    // The same length with the last argument true asks for a reset; adjustLastCurve passes a
    // changed length with false.
    world->getDrivingLines().setControlPointTangent(point->object, point->tangentLength, true);
    addPendingFlags(PendingDrivingLine);
}

// ---- Cursor ----

void Editor::moveCursor(const kz::Vector2<float>& delta, float displayWidth, float displayHeight)
{
    const bool stillX = delta.x > -kCursorDeadZone && delta.x < kCursorDeadZone;
    const bool stillY = delta.y > -kCursorDeadZone && delta.y < kCursorDeadZone;
    // Both axes must be still for the move to be dropped. A step of 0.05 and 3 is applied in full,
    // including the 0.05.
    if (stillX && stillY)
        return;
    m_cursor.move(delta.x, delta.y, displayWidth, displayHeight);
    // Marked only for a real move, so stick noise does not count as cursor activity.
    m_cursorActivityFrame = m_frameCounter;
}

void Editor::setCursorPosition(const kz::Vector2<float>& position)
{
    // An exact comparison is enough, because it only filters out the same position being reported
    // again. Unlike moveCursor, this path stores the position without the edge margins.
    if (position.x == m_cursor.x && position.y == m_cursor.y)
        return;
    m_cursor.x = position.x;
    m_cursor.y = position.y;
    m_cursorActivityFrame = m_frameCounter;
}

// ---- Filter ----

bool Editor::isFilteredOut(const kz::BaseObject* object) const
{
    const TrackObjectData* data = object != nullptr ? TrackObjectData::of(object) : nullptr;
    const TrackObjectData::Entry* entry = data != nullptr ? data->entry : nullptr;
    // Objects without a library entry have no flags or id to test, so they stay unfiltered
    // whatever the filter bits are.
    if (entry == nullptr)
        return false;
    for (const FilterRule& rule : kFilterRules)
        if ((m_filterFlags & rule.bit) != 0 && rule.filters(entry->gameGroupFlags, entry->m_id))
            return true;
    return false;
}

// ---- Snapping grid ----

Vec3 Editor::snapToGrid(const Vec3& point) const
{
    // A distance of 0 or below gives no grid: snapping is off.
    if (!isSnappingOn())
        return point;
    const float d = m_snappingDistance;
    kz::Matrix<float> rotation;
    rotation.setRotation(m_snapOrientation);
    Vec3 snapped = point;
    for (int axis = 0; axis < 3; ++axis) {
        // Bits 0, 1 and 2 switch the grid's own axes, which are the turned ones and not the
        // world's. A cleared bit leaves the point's position along that axis untouched.
        if ((m_snappingAxes & (1u << axis)) == 0)
            continue;
        const Vec3 direction(rotation.m[0][axis], rotation.m[1][axis], rotation.m[2][axis]);
        // The remainder is measured from the original point and not from the partly snapped one.
        // As the axes are perpendicular, snapping one does not disturb the others. fmod keeps the
        // sign of its first operand, so points on the negative side get a negative remainder.
        const float r = std::fmod(point.dotProduct(direction) - m_snapOrigin.dotProduct(direction), d);
        snapped = snapped - direction * r;
        // Removing the remainder moves towards the origin; past half a step, one whole step is
        // added back. With a distance of 2, 5.5 has remainder 1.5, drops to 4 and rises to 6, and
        // -5.5 becomes -6. Exactly half is not moved on, so 5 becomes 4.
        if (std::fabs(r) > d * 0.5f)
            snapped = snapped + direction * (r > 0.0f ? d : -d);
    }
    return snapped;
}

void Editor::setSnapping(uint8_t axes, float distance)
{
    m_snappingAxes = axes;
    m_snappingDistance = distance;
    // The marker's texture repeat depends on the distance, so it has to follow once the new value
    // is stored.
    updateSnapMarkerScale();
}

void Editor::resetSnapping()
{
    // Origin and orientation return to their defaults, while the axes and the distance keep their
    // settings.
    m_snapOrigin = Vec3();
    m_snapOrientation = kz::Quaternion<float>();
    if (m_snapMarker == nullptr)
        return;
    if (Track* world = track())
        world->removeObject(m_snapMarker, true, false);
    // The track is told to remove the marker first, as it needs the pointer. The pointer is then
    // cleared even without a track, so a later scale update does nothing.
    m_snapMarker = nullptr;
}

void Editor::updateSnapMarkerScale()
{
    // Written as a negated comparison so that zero, negative values and NaN are all turned away
    // before the division.
    if (m_snapMarker == nullptr || !(m_snappingDistance > 0.0f))
        return;
    // The factor falls as the step grows: 0.4576 for a distance of 1, and 0.2288 for a distance of
    // 2.
    const float k = kMarkerTilesPerMetre / m_snappingDistance;
    // Static, so the parameter name is turned into a key on the first call and reused afterwards.
    static const kz::HashKey uvMul("uvMul");
    objectkinds::forEachInTree(m_snapMarker, [k](kz::BaseObject* part) {
        auto* mesh = objectkinds::isMeshKind(part, true) ? dynamic_cast<kz::graphics::engine::MeshObject*>(part)
                                                         : nullptr;
        const kz::graphics::PolygonMeshContainer* container = mesh != nullptr ? mesh->getMesh() : nullptr;
        if (container == nullptr)
            return;
        for (int32_t layer = 0; layer < kz::graphics::PolygonMeshContainer::kLayerCount; ++layer) {
            for (int32_t slot = 0; slot < container->getSlotCount(layer); ++slot) {
                // An override on the slot goes before the mesh piece's own material, so the
                // parameter is changed on the override where there is one.
                kz::graphics::Material* material = container->getMaterialOverride(layer, slot);
                const kz::graphics::PolygonMesh* piece = container->getMesh(layer, slot);
                if (material == nullptr && piece != nullptr)
                    material = piece->getMaterial();
                kz::graphics::ShaderData* parameters = material != nullptr ? material->getParameters() : nullptr;
                const kz::graphics::ShaderParameter* parameter =
                    parameters != nullptr ? parameters->findParameter(uvMul.getHash()) : nullptr;
                // Two values are written below, so a parameter with fewer is skipped, as is a
                // material without this parameter.
                if (parameter == nullptr || parameter->m_count < 2)
                    continue;
                // The values are written in place through this pointer, so the same factor goes to
                // both texture directions and the tiles stay square.
                float* values = parameters->findParameterValue(uvMul.getHash());
                values[0] = k;
                values[1] = k;
            }
        }
    });
}
