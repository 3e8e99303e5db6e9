/*
 * Filters and counts contacts with a placed volume, and keeps the volume's definition and scale in
 * step with a shape and a size. The occupation callbacks here only change the tint. The size has
 * no field of its own: it is read back from the object's scale, so saving and copying depend on
 * the bound object. Shape and scale changes made off the main thread are queued for it.
 */
#include "Source/gameplay/logic/tTriggerArea.h"

#include "Source/DelayedOperation/tDOObjectModify.h"
#include "Source/DelayedOperation/tObjectModification.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/logic/tAreaShapeChange.h"
#include "Source/gameplay/logic/tChunkReferences.h"
#include "Source/gameplay/logic/tEditorSteps.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"

namespace TriggerSystem {

namespace {

bool onMainThread()
{
    return GameUtils::isThreadRole(GameUtils::ThreadRoleMain);
}

} // namespace

// Both plate shapes share one definition and differ only in scale; a value outside the enum gives
// the box.
uint32_t TriggerArea::definitionIdOf(uint32_t shape)
{
    switch (shape) {
    case ShapeSquare:
    case ShapeRectangle:
        return librarytypes::kTriggerPlate;
    case ShapeSphere:
        return librarytypes::kTriggerSphere;
    default:
        return librarytypes::kTriggerBox;
    }
}

// The y axis carries the size for every shape, which is what lets getSize recover it. Size 6 gives
// (6, 6, 6) for a box or sphere, (1, 6, 6) for a square and (1, 6, 1) for a rectangle.
kz::Vector3<float> TriggerArea::scaleOf(uint32_t shape, float size)
{
    switch (shape) {
    case ShapeSquare:
        return kz::Vector3<float>(1.0f, size, size);
    case ShapeRectangle:
        return kz::Vector3<float>(1.0f, size, 1.0f);
    default:
        return kz::Vector3<float>(size, size, size);
    }
}

TriggerArea::TriggerArea(kz::BaseObject* object) : ContactTrigger(TriggerKindArea, object)
{
    TriggerArea::reset();
}

void TriggerArea::reset()
{
    Trigger::reset();
    m_filter.reset(kDefaultClassMask);
    resetOccupation();
    if (getObject() != nullptr)
        GameUtils::blendObjectColor(getObject(), kz::Color(1.0f, 1.0f, 1.0f, 1.0f), 1.0f);
    m_shape = ShapeBox;
    keepStaticContacts(getObject());
}

void TriggerArea::restart(bool fromCheckpoint)
{
    resetForRestart();
    restartOccupation(fromCheckpoint);
    if (getObject() != nullptr)
        GameUtils::blendObjectColor(getObject(), kz::Color(1.0f, 1.0f, 1.0f, 1.0f), 1.0f);
    m_filter.rekeyTypes();
}

void TriggerArea::onContact(kz::BaseObject* object, kz::BaseObject* root, uint8_t classes, ObjectKindKey key)
{
    if (!takesContact() || !m_filter.matches(object, root, classes, key))
        return;
    countContact();
}

void TriggerArea::onOccupationBegan()
{
    if (isEnabled())
        queueObjectColour(getObject(), kz::Color(0.0f, 1.0f, 0.0f, 1.0f));
}

void TriggerArea::onOccupationEnded()
{
    // White is queued without an enabled check, so a volume disabled during an occupation still
    // loses its green tint when it ends.
    queueObjectColour(getObject(), kz::Color(1.0f, 1.0f, 1.0f, 1.0f));
}

void TriggerArea::setShape(uint32_t shape)
{
    // An index past the last shape becomes the sphere: 7 is stored as 3.
    m_shape = shape < kShapeCount ? shape : ShapeSphere;
    kz::BaseObject* object = getObject();
    if (object == nullptr)
        return;
    auto* change = new AreaShapeChange(object, definitionIdOf(m_shape));
    if (onMainThread()) {
        change->run();
        delete change;
    } else {
        queueForMainThread(change);
    }
    // The scale depends on the shape, so the size the object has now is spread again by the new
    // one: size 4 as a square becomes (1, 4, 4).
    applySize(getSize());
}

float TriggerArea::getSize() const
{
    return getObject() != nullptr ? getObject()->getScale().y : 1.0f;
}

void TriggerArea::applySize(float size)
{
    kz::BaseObject* object = getObject();
    if (object == nullptr)
        return;
    const kz::Vector3<float> scale = scaleOf(m_shape, size);
    Track* track = TriggerSystemManager::currentTrack();
    // Position and rotation are passed as they are, so only the scale changes. Without a current
    // track even the main thread takes the queue.
    if (onMainThread() && track != nullptr)
        track->setObjectTransformAndNotify(object, object->getPosition(), object->getRotation(), scale);
    else
        queueForMainThread(new DOObjectModify(ObjectModification(object, object->getPosition(), object->getRotation(), scale)));
}

void TriggerArea::copyFrom(Trigger& source)
{
    copyOutputsFrom(source);
    // Links are copied from any kind of trigger; the settings below need a TriggerArea, and this
    // check is what makes the cast valid.
    if (source.getTriggerKind() != TriggerKindArea)
        return;
    auto& other = static_cast<TriggerArea&>(source);
    setShape(other.m_shape);
    // Must follow setShape, which ends by applying this object's old size again.
    applySize(other.getSize());
    copyContactSettings(other);
    m_filter.setListType(other.m_filter.getListType());
    m_filter.setClassMask(other.m_filter.getClassMask());
    m_filter.assignInstances(other.m_filter.getInstances());
    m_filter.assignTypes(other.m_filter.getTypes());
}

void TriggerArea::save(kz::ByteWriter& out, const ChunkReferences& references) const
{
    saveOutputs(out, references);
    out.u8(static_cast<uint8_t>(m_shape)).f32(getSize()).boolean(disableAfterHit).u32(getTolerance());
    out.boolean(resetInCheckpoint).u8(static_cast<uint8_t>(m_filter.getListType()));
    out.u8(static_cast<uint8_t>(m_filter.getClassMask()));
    saveFilterLists(out, references, m_filter);
}

int32_t TriggerArea::load(kz::ByteReader& in, ChunkReferences& references, int32_t version)
{
    if (const int32_t result = loadOutputs(in, references, version); result != ChunkReferences::kOk)
        return result;
    if (version < 2)
        return ChunkReferences::kOk;
    // Version 22 records have no shape byte, so reading one would shift every later field; the
    // present shape is kept instead.
    const bool hasShape = version != 22;
    const uint32_t shape = hasShape ? in.u8() : m_shape;
    const float size = in.f32();
    if (version < 4) {
        if (!in.ok())
            return ChunkReferences::kFormatError;
        if (shape < kShapeCount)
            setShape(shape);
        applySize(size);
        return ChunkReferences::kOk;
    }
    // Values stay in locals until the lists and the shape have been checked, so a refused record
    // leaves the settings as they were; only the outputs, loaded first, may have changed.
    const bool disable = version >= 5 ? in.boolean() : disableAfterHit;
    const uint32_t tolerance = version >= 5 ? in.u32() : getTolerance();
    const bool checkpointReset = version >= 38 ? in.boolean() : resetInCheckpoint;
    const uint32_t listType = in.u8();
    uint32_t classMask = in.u8();
    TriggerObjectFilter::ObjectList instances;
    TriggerObjectFilter::ObjectList types;
    if (!readFilterLists(in, references, version < 15, instances, types))
        return ChunkReferences::kFormatError;
    if (shape >= kShapeCount && version >= 23)
        return ChunkReferences::kFormatError;
    // Versions 15 to 18 stored the bike bit for bike and rider alike.
    if (version >= 15 && version <= 18 && (classMask & ContactClassBike) != 0)
        classMask |= ContactClassRider;
    if (hasShape && shape < kShapeCount)
        setShape(shape);
    applySize(size);
    disableAfterHit = disable;
    setTolerance(tolerance);
    resetInCheckpoint = checkpointReset;
    m_filter.setListType(listType);
    m_filter.setClassMask(classMask);
    m_filter.setInstances(instances);
    m_filter.setTypes(types);
    return ChunkReferences::kOk;
}

} // namespace TriggerSystem
