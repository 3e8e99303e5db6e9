// Building the bike's model: a bike type and gear applied, the scene group made and handed to
// the track, the rider gear and bike parts put on, the player colour.
#include "Source/gameplay/tBike.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/tTrack.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzLogSink.h"
#include "kz/graphics/engine/kzBaseObject.h"
#include "kz/graphics/engine/kzBoneObject.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/kzObjectList.h"
#include "kz/graphics/engine/kzOctreeItem.h"
#include "kz/graphics/engine/kzSerializedObject.h"
#include "kz/system/kzServiceRegistry.h"

using kz::BaseObject;

namespace {

// Scene-group flag that the bike's groups carry.
constexpr uint32_t kBikeGroupFlag = 0x10;

} // namespace

// Gear and id are stored before the rebuild because rebuild takes no arguments and works from the
// members. Each call builds the bike anew, even when id and gear are unchanged.
void Bike::setBikeSettings(int32_t bikeId, const BikeGear& gear)
{
    m_bikeGear = gear;
    KZ_LOG_INFO("Creating new bike %u\n", static_cast<unsigned>(bikeId));
    m_bikeId = bikeId;
    rebuild();
}

// The order matters: createItem uses m_modelId and replaces m_model, applyGear then changes that
// new model, and the initial state is stored once the gear is on.
void Bike::rebuild()
{
    destroyObjects(true);
    loadBikeConfig();
    createItem();
    applyGear();
    storeInitialState();
    setupSuspension();
}

// Builds the new scene group completely before the old one is taken down, then files it with the
// track. Without a library or model the group is still made and filed, m_model is null, and the
// gear methods then skip their work.
void Bike::createItem()
{
    auto* group = new kz::OctreeItem();
    auto* library = kz::getServiceAs<kz::graphics::engine::ObjectCollection>(kz::ServiceObjectCollection);
    BaseObject* model = library != nullptr ? library->createObject(m_modelId, 1, true) : nullptr;
    // A bike that is not simulated here is shown as a remote image, so its model is prepared for
    // that before it joins the group.
    if (model != nullptr && !m_simulated)
        createRemoteImage(model);
    if (model != nullptr)
        group->attachObject(model);
    group->updateAllAttachedObjects();
    group->addFlag(kBikeGroupFlag);

    // Everything here acts on the old group and must run before m_root is overwritten. The group
    // leaves the scene first, then its effects and collision listener are released, and the root
    // is deleted last.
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
    // Cleared once the old model is gone and before the part lookups below, so they search the new
    // model.
    clearPartCache();
    attachEffects();
    if (!m_addedToTrack) {
        if (m_simulated)
            m_track->touchObject(m_root, Track::KindUnfiled);
        else
            addGroupToTrackAsRemoteImage(m_root);
        m_addedToTrack = true;
    }

    // Missing parts are gathered into one message, such as "BikeBody, Head", and the model stays
    // in use all the same.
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
    // An outfit takes the place of the single rider items: with an outfit id set they are not
    // applied, even if the catalogue does not know the outfit.
    const uint16_t outfit = m_bikeGear.riderItems[BikeGear::kOutfitSlot];
    if (outfit != 0) {
        if (const BikeGearItem* item = riderGearInfo(outfit, BikeGear::kOutfitSlot)) {
            for (int32_t i = 0; i < item->members.getCount(); ++i) {
                const uint16_t member = item->members[i];
                // A listed item's slot is not known yet, so it is looked up with 0 and its own
                // slot is used to apply it.
                if (const BikeGearItem* listed = riderGearInfo(member, 0))
                    applyRiderGearItem(listed->slot, member);
            }
        }
    } else {
        for (int32_t slot = 0; slot < BikeGear::kOutfitSlot; ++slot) {
            if (m_bikeGear.riderItems[slot] != 0)
                applyRiderGearItem(slot, m_bikeGear.riderItems[slot]);
        }
    }
    for (int32_t slot = 0; slot < BikeGear::kSetSlot; ++slot) {
        if (hasBikePartSlot(slot) && m_bikeGear.bikeParts[slot] != 0)
            applyBikePartItem(slot, m_bikeGear.bikeParts[slot]);
    }
    // Unlike an outfit, a set comes on top of the single parts. It is applied after them, so where
    // both fill a slot the set's part has the last word.
    const uint16_t set = m_bikeGear.bikeParts[BikeGear::kSetSlot];
    if (set != 0) {
        if (const BikeGearItem* item = bikePartInfo(set, BikeGear::kSetSlot)) {
            for (int32_t i = 0; i < item->members.getCount(); ++i) {
                const uint16_t member = item->members[i];
                if (const BikeGearItem* listed = bikePartInfo(member, 0))
                    applyBikePartItem(listed->slot, member);
            }
        }
    }
    if (m_model == nullptr)
        return;
    // Bones are bound after all the gear is on, because an item may have switched the mesh
    // objects. The kind filter is what permits the cast to BoneObject.
    kz::ObjectList bones;
    m_model->collectObjectsOfKind(bones, kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_BONE, false, 0);
    for (int32_t i = 0; i < bones.getCount(); ++i)
        static_cast<kz::graphics::BoneObject*>(bones[i])->bindToMeshes(m_model);
}

// Puts one item on the model: switches the object at the attach point, then colours it. For rider
// items colors is the table of all slots, for bike parts the single row of their slot. An unknown
// attach point leaves the model unchanged.
void Bike::applyItem(const BikeGearItem& item, const char* attachPoint, const uint16_t (*colors)[2], bool riderItem)
{
    if (m_model == nullptr || attachPoint == nullptr)
        return;
    BaseObject* target = m_model->findObject(kz::hashString(attachPoint));
    if (target == nullptr)
        return;
    // Both ids must be set, and the subtype test guards the cast. An item that fails this keeps
    // the present object but still gets its colours.
    if (item.objectIds[0] != 0 && item.objectIds[1] != 0 && target->getSubType() == kz::OBJECT_TYPE_SERIALIZED) {
        static_cast<kz::graphics::engine::SerializedObject*>(target)->setObjectById(item.objectIds[0], item.objectIds[1], true);
        target->updateTransformMatrix();
    }
    ObjectColorList list;
    for (int32_t j = 0; j < item.channels.getCount(); ++j) {
        const BikeGearItem::ColorChannel& channel = item.channels[j];
        // Rider items take the first colour of the slot the channel names, parts colour j of
        // their own slot.
        const int32_t slot = riderItem ? channel.index : 0;
        const int32_t value = riderItem ? 0 : j;
        // A row holds two colours. A rider channel with index 3 reads colors[3][0], a part's
        // second channel reads colors[0][1], and a part's third channel is skipped.
        if ((riderItem && slot >= BikeGear::kRiderSlots) || value > 1) {
            KZ_LOG_WARNING("bike %u: gear colour channel %d is out of range and skipped\n", m_bikeNumber,
                           riderItem ? slot : value);
            continue;
        }
        const GameUtils::Rgb rgb = GameUtils::colorFromRGB565(colors[slot][value]);
        // Each material gets a record of its own, keyed by the hash of its name, with the same
        // opaque colour in slot 0.
        for (int32_t m = 0; m < channel.materials.getCount(); ++m) {
            ObjectColorRecord record;
            record.partNumber = kz::hashString(channel.materials[m].getData());
            record.slots[0] = ColorSlot{0, rgb.r, rgb.g, rgb.b, 1.0f};
            record.count = 1;
            list.pushBack(record);
        }
    }
    if (!list.isEmpty())
        GameUtils::applyObjectColors(target, list, 1.0f);
}

// An item the catalogue lacks is replaced by the slot's default; if there is none either, the slot
// stays as the model has it.
void Bike::applyRiderGearItem(int32_t slot, uint16_t itemId)
{
    const BikeGearItem* item = riderGearInfo(itemId, slot);
    if (item == nullptr)
        item = defaultRiderGearInfo(slot);
    if (item != nullptr)
        applyItem(*item, riderSlotAttachPoint(slot), m_bikeGear.riderColors, true);
}

void Bike::applyBikePartItem(int32_t slot, uint16_t partId)
{
    const BikeGearItem* part = bikePartInfo(partId, slot);
    if (part == nullptr)
        part = defaultBikePartInfo(slot);
    // The slot may come from a catalogue entry, so it is checked before it indexes the colour
    // table below.
    if (part == nullptr || slot < 0 || slot >= BikeGear::kBikePartSlots)
        return;
    applyItem(*part, part->attachPoint.getData(), &m_bikeGear.bikePartColors[slot], false);
}

// Blends the player's colour, chosen by bike number and not by bike type, into one part. A missing
// part is logged and otherwise ignored.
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
