// A world's area volumes: the limits of the world written into the track, the named areas of its
// ground as rectangles, and the name of the area under the editor camera sent to the menus.

#include "Source/gameplay/Editor/tEditor.h"

#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/trackfile/tTrackDataFile.h"
#include "Source/tGameBase.h"
#include "kz/base/kzDBLoader.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzLogSink.h"
#include "kz/file/kzFile.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/localization/kzLocalizator.h"
#include "kz/localization/kzLocalizedFormat.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/system/kzServiceRegistry.h"

#include <algorithm>
#include <memory>
#include <string>

namespace editor_area_volumes {

using Vec3 = kz::Vector3<float>;

constexpr float kWorldBound = 100000.0f;
// Slots of the track's limits: bottom bound, top bound, bottom save bound, top save bound.
constexpr int kBottomBound = 0;
constexpr int kTopBound = 3;
constexpr int kBottomSaveBound = 6;
constexpr int kTopSaveBound = 9;

// The float of the key, or the fallback when the element lacks it.
float limitOf(const kz::DBNode& root, const char* key, float fallback)
{
    const kz::DBValue* value = root.getValue(kz::HashKey(key));
    return value != nullptr ? value->getFloat() : fallback;
}

// Text of the value whatever its length; short numbers come back as their text.
std::string textOf(const kz::DBNode& node, const char* key)
{
    const kz::DBValue* value = node.getValue(kz::HashKey(key));
    if (value == nullptr)
        return std::string();
    if (value->getType() == kz::DB_TYPE_STRING && value->getData() != nullptr)
        return std::string(static_cast<const char*>(value->getData()),
                           strnlen(static_cast<const char*>(value->getData()), static_cast<size_t>(value->getSize())));
    return std::string(value->toString().getData());
}

// The world's limits as the root gives them. Each box is read only when the root has its first
// key; a key missing from a box that is read keeps that key's default, so no made-up limit
// reaches the track. The inner box's z keys are crossed: "topSaveBoundZ" is its lower z.
void readWorldLimits(const kz::DBNode* root, float limits[12])
{
    for (int i = 0; i < 3; ++i) {
        limits[kBottomBound + i] = -kWorldBound;
        limits[kTopBound + i] = kWorldBound;
        limits[kBottomSaveBound + i] = 0.0f;
        limits[kTopSaveBound + i] = 0.0f;
    }
    if (root == nullptr)
        return;
    static const kz::HashKey topBoundX("topBoundX");
    static const kz::HashKey topSaveBoundX("topSaveBoundX");
    if (root->getValue(topBoundX) != nullptr) {
        const char* top[3] = {"topBoundX", "topBoundY", "topBoundZ"};
        const char* bottom[3] = {"bottomBoundX", "bottomBoundY", "bottomBoundZ"};
        for (int i = 0; i < 3; ++i) {
            limits[kTopBound + i] = limitOf(*root, top[i], kWorldBound);
            limits[kBottomBound + i] = limitOf(*root, bottom[i], -kWorldBound);
        }
    }
    if (root->getValue(topSaveBoundX) != nullptr) {
        const char* upper[3] = {"topSaveBoundX", "topSaveBoundY", "bottomSaveBoundZ"};
        const char* lower[3] = {"bottomSaveBoundX", "bottomSaveBoundY", "topSaveBoundZ"};
        for (int i = 0; i < 3; ++i) {
            limits[kTopSaveBound + i] = limitOf(*root, upper[i], 0.0f);
            limits[kBottomSaveBound + i] = limitOf(*root, lower[i], 0.0f);
        }
    }
}

// The loaded object that holds the world's area boxes; null without one.
kz::BaseObject* areaBoxObject()
{
    GameBase* game = GameBase::getInstance();
    kz::graphics::engine::ObjectCollection* library = game != nullptr ? game->m_pObjectCollection : nullptr;
    if (library == nullptr)
        library = kz::getService<kz::graphics::engine::ObjectCollection>();
    kz::graphics::engine::ObjectCollection::ObjectInfo* entry =
        library != nullptr ? library->findEntry(librarytypes::kWorldAreaBoxes, true) : nullptr;
    return entry != nullptr ? entry->getPrototypeObject() : nullptr;
}

// The box object's first collision shape, when it is a box: its half extents, margin included.
bool boxHalfExtents(kz::BaseObject* box, Vec3& half)
{
    constexpr int32_t kFirstBodies = 8;
    kz::BaseObject* bodies[kFirstBodies];
    const int32_t count =
        box->collectObjectsOfKind(bodies, kFirstBodies, kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_BULLET, false, 0xFFFFFFFFu);
    for (int32_t i = 0; i < count; ++i) {
        const auto* body = dynamic_cast<kz::BulletObject*>(bodies[i]);
        if (body == nullptr || body->getBulletData() == nullptr)
            continue;
        const kz::BulletShapeDesc* shape = &body->getBulletData()->m_shapeDesc;
        if (shape->m_kind == kz::BulletShapeDesc::ShapeCompound && shape->getChildCount() > 0)
            shape = &shape->getChild(0);
        if (shape->m_kind != kz::BulletShapeDesc::ShapeBox)
            return false;
        half = Vec3(shape->m_size.x * shape->m_scale.x, shape->m_size.y * shape->m_scale.y,
                    shape->m_size.z * shape->m_scale.z);
        return true;
    }
    return false;
}

kz::String localised(const kz::String& id)
{
    auto* texts = kz::getService<kz::localization::Localizator>();
    return texts != nullptr ? kz::localization::shownText(texts, id.getData()) : id;
}

} // namespace editor_area_volumes
using namespace editor_area_volumes;

bool Editor::AreaRect::contains(float x, float z) const
{
    return x >= std::min(a.x, b.x) && x <= std::max(a.x, b.x) && z >= std::min(a.y, b.y) && z <= std::max(a.y, b.y);
}

void Editor::loadAreaVolumes(int32_t world)
{
    const std::unique_ptr<kz::file::File> file =
        trackdata::openFile(trackdata::fileName("areavolumes", static_cast<uint32_t>(world)));
    delete m_areaVolumes;
    m_areaVolumes = nullptr;
    m_tooltipRects.clear();
    if (file) {
        kz::DBLoader loader;
        m_areaVolumes = loader.load(file.get());
    } else {
        KZ_LOG_INFO("No area volumes for world %d\n", world);
    }
    const kz::DBNode* root = trackdata::firstElement(m_areaVolumes);
    float limits[12];
    readWorldLimits(root, limits);
    if (Track* current = track())
        current->setWorldLimits(limits);
    if (root == nullptr)
        return;
    kz::BaseObject* boxes = areaBoxObject();
    static const kz::HashKey idKey("id");
    for (const kz::DBNode* area = trackdata::firstElement(root); area != nullptr; area = trackdata::nextElement(area)) {
        const kz::DBValue* idValue = area->getValue(idKey);
        const uint32_t id = idValue != nullptr ? idValue->getUInt() : 0;
        const std::string list = textOf(*area, "colBoxIds");
        size_t from = 0;
        while (from <= list.size() && !list.empty()) {
            const size_t comma = std::min(list.find(',', from), list.size());
            std::string part = list.substr(from, comma - from);
            from = comma + 1;
            part.erase(0, part.find_first_not_of(" \t\r\n"));
            part.erase(part.find_last_not_of(" \t\r\n") + 1);
            // A part that is no number is looked up as hash 0.
            const uint32_t hash = static_cast<uint32_t>(kz::parseInt(part.c_str()));
            kz::BaseObject* box = boxes != nullptr ? boxes->findObject(hash) : nullptr;
            Vec3 half;
            if (box == nullptr || !boxHalfExtents(box, half))
                continue;
            const float hx = 0.5f * half.x;
            const float hz = 0.5f * half.z;
            const Vec3& at = box->getPosition();
            AreaRects* rects = m_tooltipRects.find(id);
            if (rects == nullptr) {
                AreaRects fresh;
                fresh.id = id;
                m_tooltipRects.insert(id, std::move(fresh));
                rects = m_tooltipRects.find(id);
            }
            if (rects != nullptr)
                rects->rects.pushBack(AreaRect{kz::Vector2<float>(at.x - hx, at.z + hz),
                                               kz::Vector2<float>(at.x + hx, at.z - hz)});
        }
    }
}

kz::String Editor::getAreaVolumeName(int32_t id) const
{
    const kz::DBNode* root = trackdata::firstElement(m_areaVolumes);
    static const kz::HashKey idKey("id");
    for (const kz::DBNode* area = trackdata::firstElement(root); area != nullptr; area = trackdata::nextElement(area)) {
        const kz::DBValue* idValue = area->getValue(idKey);
        if (idValue == nullptr || idValue->getUInt() != static_cast<uint32_t>(id))
            continue;
        const std::string name = textOf(*area, "name");
        return localised(kz::String(name.c_str()));
    }
    return kz::String();
}

void Editor::updateLocationName()
{
    const Vec3& at = m_camera->getPosition();
    const auto inside = [&at](const AreaRects& area) {
        for (const AreaRect& rect : area.rects)
            if (rect.contains(at.x, at.z))
                return true;
        return false;
    };
    const AreaRects* current = m_tooltipRects.find(static_cast<uint32_t>(m_lastTooltipId));
    if (current != nullptr && inside(*current))
        return;
    for (const AreaRects& area : m_tooltipRects) {
        if (!inside(area))
            continue;
        m_lastTooltipId = static_cast<int32_t>(area.id);
        FlashCallBacks::showWorldLocationName(getAreaVolumeName(m_lastTooltipId));
    }
}
