#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/Editor/tEditorRotations.h"

#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/gameplay/camera/tCameraObjectDefault.h"
#include "Source/gameplay/camera/tCameraObjectManager.h"
#include "Source/gameplay/drivingline/tDrivingLineSet.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/base/kzRef.h"
#include "kz/base/kzHashKey.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/localization/kzLocalizator.h"
#include "kz/localization/kzLocalizedFormat.h"
#include "kz/system/kzServiceRegistry.h"

#include <cmath>

namespace editor_start_phase {

constexpr uint32_t kLinePointVariation = 1;
constexpr uint32_t kStartType = 20;
constexpr uint32_t kFinishType = 22;
// The start and finish stand beside the line, this much beyond its outer lane and this far down.
constexpr float kSideMargin = 2.0f;
constexpr float kDrop = 4.0f;
// The point list after the start placement: the line's two end points and the two start points.
constexpr int32_t kStartPointEntries = 4;
constexpr uint32_t kResetForNewLayout = 0x20;
constexpr float kDirectionEpsilon = 0.000001f;
constexpr int32_t kDrivingLinePage = 5;
constexpr int32_t kStartLocationPage = 4;

kz::String tutorialText(const char* id)
{
    auto* localizator = kz::getService<kz::localization::Localizator>();
    return kz::localization::shownText(localizator, id);
}

// The yaw of a ground direction (tx, tz), 0 to 2π.
float startYaw(float tx, float tz)
{
    const float pi = 3.14159265358979f;
    if (std::fabs(tx) < kDirectionEpsilon)
        return tz >= 0.0f ? 0.5f * pi : 1.5f * pi;
    float yaw = std::atan(tz / tx);
    if (tx < 0.0f)
        yaw += pi;
    else if (tz < 0.0f)
        yaw += 2.0f * pi;
    return yaw;
}

// The first (or last) point of the line that a driving-line object carries. The start point is
// laid twice at one place; the segment between the two has no length and no direction of its own,
// so the first point is the last of the objects standing where the first one stands.
const DrivingLineControlPoint* endUserPoint(const DrivingLine::PointList& points, bool last)
{
    const DrivingLineControlPoint* found = nullptr;
    for (const auto* node = points.getHead(); node != nullptr; node = node->m_next) {
        if (node->m_value.object == nullptr)
            continue;
        if (!last && found != nullptr && !(node->m_value.position == found->position))
            break;
        found = &node->m_value;
    }
    return found;
}

} // namespace editor_start_phase

float Editor::startObjectYaw(float tx, float tz)
{
    return editor_start_phase::startYaw(tx, tz);
}

kz::BaseObject* Editor::addLayoutObject(uint32_t type, const kz::Vector3<float>& position, const kz::Quaternion<float>* rotation)
{
    Track* world = track();
    auto object = kz::Ref<kz::BaseObject>::adopt(
        world != nullptr ? world->createObject(type, editor_start_phase::kLinePointVariation, true) : nullptr);
    if (!object)
        return nullptr;
    world->setObjectTransformKeepScale(object.get(), position, rotation != nullptr ? *rotation : object->getRotation());
    // The track keeps the creation's reference; a refused object is given back.
    if (world->addAndActivateObject(object.get(), nullptr, nullptr, true, false))
        return object.detach();
    return nullptr;
}

void Editor::placeLineEndObject(uint32_t type, bool last)
{
    using namespace editor_start_phase;
    Track* world = track();
    DrivingLineSet& lines = world->getDrivingLines();
    lines.update();
    const DrivingLineControlPoint* point = endUserPoint(lines.getMasterPoints(), last);
    if (point == nullptr)
        return;
    const float side = static_cast<float>(lines.getLineCount() - 1) * lines.getLineGap() * 0.5f + kSideMargin;
    const float tx = point->direction.x;
    const float tz = point->direction.y;
    const kz::Vector3<float> ground = linePointHeight(point);
    kz::Vector3<float> position(ground.x - tz * side, ground.y - kDrop, ground.z + tx * side);
    world->clampToWorldLimits(position, false, 1.0f, 0.0f);
    const float yaw = startYaw(tx, tz);
    const kz::Quaternion<float> rotation =
        editor_rotation::axisAngleQuaternion(kz::Vector3<float>(0.0f, 1.0f, 0.0f), yaw);
    addLayoutObject(type, position, &rotation);
}

// The point where the driving-line object of a control point stands (its height is the object's).
kz::Vector3<float> Editor::linePointHeight(const DrivingLineControlPoint* point) const
{
    const float height = point->object != nullptr ? point->object->getPosition().y : 0.0f;
    return kz::Vector3<float>(point->position.x, height, point->position.y);
}

void Editor::placeDrivingLinePoint(int32_t step)
{
    using namespace editor_start_phase;
    Track* world = track();
    if (world == nullptr)
        return;
    // 1.
    if (!m_drivingLineCursorValid) {
        world->playSoundAt(nullptr, kz::HashKey("ZorvanKVQ/Menu/MenuInvalidMove", true), kz::Vector3<float>(), 50.0f,
                           1.0f, 0);
        return;
    }
    // 2-3.
    if (step == 0 || step == 1) {
        addLayoutObject(librarytypes::kDrivingLinePoint, m_drivingLineCursor, nullptr);
        if (step == 1)
            return;
        addLayoutObject(librarytypes::kDrivingLinePoint, m_drivingLineCursor, nullptr);
        showHelpPage(kDrivingLinePage);
        if (m_editorKind == 0 || m_editorKind == 1)
            FlashCallBacks::showTutorialInfo(m_editorKind, tutorialText("EDITOR_TUTORIAL_PART_2"));
        return;
    }
    if (step != 2)
        return;
    // 4.1-4.3.
    placeLineEndObject(kStartType, false);
    placeLineEndObject(kFinishType, true);
    // 4.4.
    world->resetToStart(kResetForNewLayout);
    if (CameraObjectManager* cameras = world->getCameraObjectManager())
        for (int32_t index = 0; index < 2; ++index)
            if (CameraObjectDefault* camera = cameras->getDefaultCamera(index))
                camera->resetToDefaults();
    // 4.5-4.7.
    applyPendingFlags(false);
    setMode(ModeFree);
    if (m_editorKind == 0)
        FlashCallBacks::showTutorialInfo(1, tutorialText("EDITOR_TUTORIAL_PART_3"));
    createUndo();
}

void Editor::removeLastDrivingLinePoint()
{
    using namespace editor_start_phase;
    Track* world = track();
    if (world == nullptr)
        return;
    DrivingLineSet& lines = world->getDrivingLines();
    const int32_t entries = lines.getMasterPoints().getCount();
    if (entries > kStartPointEntries) {
        const DrivingLineControlPoint* last = endUserPoint(lines.getMasterPoints(), true);
        kz::BaseObject* object = last != nullptr ? const_cast<kz::BaseObject*>(last->object) : nullptr;
        if (object == nullptr)
            return;
        lines.removeControlPoint(object);
        world->removeObject(object, true, false);
        addPendingFlags(PendingDrivingLine);
        return;
    }
    if (entries == kStartPointEntries) {
        const int32_t lineCount = lines.getLineCount();
        lines.reset(false);
        world->removeMainObjects();
        lines.setLineCount(lineCount);
        showHelpPage(kStartLocationPage);
    }
}
