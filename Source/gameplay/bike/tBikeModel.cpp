// Building the bike's model: a bike type and gear applied, the scene group made and handed to
// the track, the rider gear and bike parts put on, the player colour.
#include "Source/gameplay/bike/tBike.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/content/tGearInfoManager.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzLogSink.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzBoneObject.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/scene/kzObjectList.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/graphics/engine/kzSerializedObject.h"
#include "kz/system/kzServiceRegistry.h"

using kz::BaseObject;

namespace {

// Scene-group flag that the bike's groups carry.
constexpr uint32_t kBikeGroupFlag = 0x10;

} // namespace

void Bike::setBikeSettings(int32_t bikeId, const BikeGear& gear)
{
    m_bikeGear = gear;
    KZ_LOG_INFO("Creating new bike %u\n", static_cast<unsigned>(bikeId));
    m_bikeId = bikeId;
    rebuild();
}

void Bike::rebuild()
{
    destroyObjects(true);
    loadBikeConfig();
    // createItem has to run before applyGear: it sets the m_model that the gear goes on, and
    // applyItem drops each item without one.
    createItem();
    applyGear();
    storeInitialState();
    setupSuspension();
}

// Builds the new group and model first, then takes the old group down. The group is made even when
// no model could be created, so m_root is set while m_model may be null.
void Bike::createItem()
{
    auto* group = new kz::OctreeItem();
    auto* library = kz::getService<kz::graphics::engine::ObjectCollection>();
    BaseObject* model = library != nullptr ? library->createObject(m_modelId, 1, true) : nullptr;
    if (model != nullptr && !m_simulated)
        createRemoteImage(model);
    if (model != nullptr)
        group->attachObject(model);
    group->updateAllAttachedObjects();
    group->addFlag(kBikeGroupFlag);

    // The old group leaves the track before deleteRoot(), so the track does not keep a pointer to
    // a deleted group.
    if (m_root != nullptr) {
        if (m_addedToTrack) {
            m_track->unregisterGroupFromScene(m_root);
            // The new group takes its place on the track below.
            m_addedToTrack = false;
        }
        releaseContactEffects();
        releaseCollisionListener();
        deleteRoot();
    }
    m_model = model;
    m_root = group;
    // Cleared once m_model has changed, so that findPart() below looks the names up in the new
    // model and not among parts of the old one.
    clearPartCache();
    attachEffects();
    if (!m_addedToTrack) {
        if (m_simulated)
            m_track->touchObject(m_root, Track::KindUnfiled);
        else
            addGroupToTrackAsRemoteImage(m_root);
        m_addedToTrack = true;
    }

    // Missing parts are gathered into one log line, for example "BikeBody, Head", and the build
    // goes on without them, so callers of findPart() must still expect null.
    kz::String missing;
    for (const char* name : {"SceneObject", "BikeBody", "Head"}) {
        if (findPart(name) != nullptr)
            continue;
        if (!missing.isEmpty())
            missing += ", ";
        missing += name;
    }
    if (!missing.isEmpty())
        KZ_LOG_ERROR("Bike model %u of bike %u lacks the parts %s\n", m_modelId, m_bikeNumber, missing.getData());
}

// ---- Gear ----

void Bike::applyGear()
{
    // Rider gear comes from either the outfit or the single slots, while bike parts take both.
    // Without the gear manager nothing is put on, but the bones are still bound.
    if (const GearInfoManager* gear = GearInfoManager::game()) {
        const uint16_t outfit = m_bikeGear.riderItems[BikeGear::kOutfitSlot];
        // A nonzero outfit replaces the single rider items entirely: slots 0 to 10 are not read,
        // even if the outfit id is not found.
        if (outfit != 0) {
            if (const RiderGearInfo* item = gear->getRiderGearInfo(outfit, BikeGear::kOutfitSlot)) {
                for (int32_t i = 0; i < item->outfit.getCount(); ++i) {
                    const uint16_t member = item->outfit[i];
                    // The list holds bare item ids, so the slot to fill comes from the listed
                    // item's own slotId; ids that are not found are skipped.
                    if (const RiderGearInfo* listed = gear->getRiderGearInfo(member, 0))
                        applyRiderGearItem(listed->slotId, member);
                }
            }
        } else {
            for (int32_t slot = 0; slot < BikeGear::kOutfitSlot; ++slot) {
                if (m_bikeGear.riderItems[slot] != 0)
                    applyRiderGearItem(slot, m_bikeGear.riderItems[slot]);
            }
        }
        // Slot 20 is left out because it holds a set. Slots this bike lacks and ids of 0 are
        // passed over.
        for (int32_t slot = 0; slot < BikeGear::kSetSlot; ++slot) {
            if (gear->hasBikePartSlot(m_bikeId, slot) && m_bikeGear.bikeParts[slot] != 0)
                applyBikePartItem(slot, m_bikeGear.bikeParts[slot]);
        }
        const uint16_t set = m_bikeGear.bikeParts[BikeGear::kSetSlot];
        // Set members go on after the single parts: if slot 3 has its own part and the set lists
        // another for slot 3, the set's part is applied last.
        if (set != 0) {
            if (const BikePartInfo* item = gear->getBikePartInfo(set, BikeGear::kSetSlot, m_bikeId)) {
                for (int32_t i = 0; i < item->outfit.getCount(); ++i) {
                    const uint16_t member = item->outfit[i];
                    const BikePartInfo* listed = gear->getBikePartInfo(member, 0, m_bikeId);
                    if (listed != nullptr && listed->slot != nullptr)
                        applyBikePartItem(gear->getBikePartSlotIndex(m_bikeId, listed->slot->id), member);
                }
            }
        }
    }
    if (m_model == nullptr)
        return;
    // Bones are bound last, over the whole model, because applyItem may have swapped objects in
    // it.
    kz::ObjectList bones;
    m_model->collectObjectsOfKind(bones, kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_BONE, false, 0);
    for (int32_t i = 0; i < bones.getCount(); ++i)
        static_cast<kz::graphics::BoneObject*>(bones[i])->bindToMeshes(m_model);
}

// A missing model or an unknown attach point ends this without a log line.
void Bike::applyItem(uint32_t objectId, uint32_t variationId, const char* attachPoint, const ObjectColorList& colors)
{
    if (m_model == nullptr || attachPoint == nullptr)
        return;
    BaseObject* target = m_model->findObject(kz::hashString(attachPoint));
    if (target == nullptr)
        return;
    // The subtype test guards the static_cast. A zero id or another kind of object skips only the
    // swap; the colours below are still applied.
    if (objectId != 0 && variationId != 0 && target->getSubType() == kz::OBJECT_TYPE_SERIALIZED) {
        static_cast<kz::graphics::engine::SerializedObject*>(target)->setObjectById(objectId, variationId, true);
        target->updateTransformMatrix();
    }
    if (!colors.isEmpty())
        GameUtils::applyObjectColors(target, colors, 1.0f);
}

namespace {

// The 5-6-5 bits fill all 16, leaving none for alpha, so the last value is fixed at 1.0.
ColorSlot colorSlotOf(uint16_t packed)
{
    const GameUtils::Rgb rgb = GameUtils::colorFromRGB565(packed);
    return ColorSlot{0, rgb.r, rgb.g, rgb.b, 1.0f};
}

} // namespace

void Bike::applyRiderGearItem(int32_t slot, uint16_t itemId)
{
    const GearInfoManager* gear = GearInfoManager::game();
    if (gear == nullptr || slot < 0 || slot >= BikeGear::kRiderSlots)
        return;
    const RiderGearInfo* item = gear->getRiderGearInfo(itemId, slot);
    // An id not found for this slot falls back to the slot's default item; when that is missing
    // too, nothing is applied.
    if (item == nullptr)
        item = gear->getDefaultRiderGearInfo(slot);
    const RiderGearSlot* attach = gear->getRiderGearSlot(slot);
    if (item == nullptr || attach == nullptr)
        return;
    // Each colour part's model parts take the first colour of the rider slot it names.
    ObjectColorList colors;
    for (int32_t i = 0; i < item->colorParts.getCount(); ++i) {
        const RiderGearColorPart& part = item->colorParts[i];
        for (int32_t j = 0; j < part.parts.getCount(); ++j) {
            ObjectColorRecord record;
            record.partNumber = static_cast<uint32_t>(part.parts[j]);
            // The index is part.slot, not the slot being filled: an item in slot 2 whose colour
            // part names slot 5 takes riderColors[5][0]. part.slot must therefore be 0 to 11.
            record.slots[0] = colorSlotOf(m_bikeGear.riderColors[part.slot][0]);
            record.count = 1;
            colors.pushBack(record);
        }
    }
    applyItem(item->collectionid, item->variationid, attach->bindname.getData(), colors);
}

void Bike::applyBikePartItem(int32_t slot, uint16_t partId)
{
    const GearInfoManager* gear = GearInfoManager::game();
    if (gear == nullptr || slot < 0 || slot >= BikeGear::kBikePartSlots)
        return;
    const BikePartInfo* part = gear->getBikePartInfo(partId, slot, m_bikeId);
    if (part == nullptr)
        part = gear->getDefaultBikePartInfo(m_bikeId, slot);
    if (part == nullptr || part->slot == nullptr)
        return;
    // Layer i of every coloured model part takes colour i of the part's position.
    ObjectColorList colors = part->colorLayout;
    for (int32_t i = 0; i < colors.getCount(); ++i) {
        // The gear holds two colours per slot. With a count of 3, layers 0 and 1 are overwritten
        // and layer 2 keeps the colour from the layout.
        for (uint32_t layer = 0; layer < colors[i].count && layer < 2; ++layer)
            colors[i].slots[layer] = colorSlotOf(m_bikeGear.bikePartColors[slot][layer]);
    }
    applyItem(part->collectionid, part->variationid, part->slot->bindname.getData(), colors);
}

// The colour follows the bike number, not the gear. A missing part is logged and nothing else
// changes.
void Bike::colorizePart(const char* partName)
{
    BaseObject* part = findPart(partName);
    if (part == nullptr) {
        KZ_LOG_ERROR("Could not find part %s\n", partName);
        return;
    }
    const kz::Color& color = getPlayerColor(m_bikeNumber);
    KZ_LOG_INFO("Coloring bike-%u part %s with (%.1f,%.1f,%.1f,%.1f)!\n", m_bikeNumber, partName, color.r, color.g,
                color.b, color.a);
    GameUtils::blendObjectColor(part, color, 1.0f);
}

// The track files an image bike's group as it files any bike's: its members take no kind of their
// own, and the remote image moves the parts, not the track.
void Bike::addGroupToTrackAsRemoteImage(kz::OctreeItem* group)
{
    m_track->touchObject(group, Track::KindUnfiled);
}
