/*
 * Keeps a record for each area force of the track, with most settings stored in the particle
 * effector under the force's object and the size in the scale of a child object. AreaForceManager
 * creates a record from defaults or from another force, and finds it by object or by effector, so
 * its effector map has to follow each rebinding. A record answers through its filter which bodies
 * the force leaves alone, and rebuilds its object when the shape changes. Saving and loading walk
 * the records in list order with no identifier between the blocks, so both walks must meet the
 * forces in the same order.
 */
#include "Source/gameplay/managers/tAreaForceManager.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/camera/tCameraRecordObjects.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/managers/tFiniteFieldScope.h"
#include "Source/gameplay/managers/tForceMarkers.h"
#include "Source/gameplay/track/tGuideLineSink.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/track/tTrackObjectWalks.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "Source/tGameBase.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/scene/kzObjectList.h"
#include "kz/graphics/engine/kzParticleEffectorObject.h"

#include <cmath>

namespace {

// Applied to the amount before markerScale turns it into the arrow's scale: the default amount of
// 10 goes in as 0.2.
constexpr float kAreaForceArrowFactor = 0.02f;
constexpr float kAreaForceDefaultSize = 10.0f;
constexpr float kAreaForceDefaultAmount = 10.0f;
// Category bits of files before version 4: the bike bit stood for the rider too.
constexpr uint8_t kAreaForceOldBikeBit = 0x01;
constexpr uint8_t kAreaForceOldRiderBit = 0x40;

// The effector holds its enabled and inverted switches as floats, and the getters test for exactly
// 1.0, so a switch that is on must be stored as 1.0.
float areaForceFlag(bool on)
{
    return on ? 1.0f : 0.0f;
}

// The objects of one list in the file: a count, then table indices (version 1) or references.
void readAreaForceList(kz::ByteReader& in, const CameraRecordObjects& objects, bool indices,
                       AreaForceObject::Filter::ObjectList& list)
{
    const uint16_t count = in.u16();
    // The ok test ends the loop as soon as the stream fails, so a damaged count cannot keep it
    // going for up to 65535 entries.
    for (uint16_t i = 0; i < count && in.ok(); ++i) {
        // An entry that resolves to no object is still consumed from the stream but not added, so
        // the list can end up shorter than its count.
        kz::BaseObject* object = indices ? objects.loadedObject(in.u16()) : objects.readReference(in, false);
        if (object != nullptr)
            list.pushBack(object);
    }
}

// Walks the entries twice because the count precedes them in the file. Both walks must use the
// same isSaved test: the reader takes exactly as many references as the count says, and a
// difference would shift every later field. Of three entries with one unsaved, the count is 2 and
// two references follow.
template <typename Entries, typename ObjectOf>
void writeAreaForceList(kz::ByteWriter& out, const CameraRecordObjects& objects, const Entries& entries,
                        ObjectOf objectOf)
{
    uint16_t count = 0;
    for (const auto& entry : entries)
        if (objects.isSaved(objectOf(entry)))
            ++count;
    out.u16(count);
    for (const auto& entry : entries)
        if (objects.isSaved(objectOf(entry)))
            objects.writeReference(out, objectOf(entry));
}

} // namespace

// ---- Force ----

AreaForceObject::AreaForceObject(Track& track, kz::BaseObject* object) : m_track(track), m_object(object) {}

// With no effector found the pointer becomes null, and the effector setters then do nothing. The
// manager's effector map is not touched here, so a force already registered there has to be
// rebound through renewEffector.
void AreaForceObject::bindEffector()
{
    kz::ObjectList effectors;
    m_object->collectObjectsOfKind(effectors, kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_PARTICLE_EFFECTOR, false,
                                   kz::OBJECT_VARIATION_ALL);
    m_effector = effectors.getCount() > 0 ? static_cast<Effector*>(effectors[0]) : nullptr;
}

// Goes down three first children from the force's object to reach the holder, then takes the
// indexed child. The callers test the result for null, since a model may lack that child.
kz::BaseObject* AreaForceObject::holderChild(int index) const
{
    using force_markers::childAt;
    return childAt(childAt(childAt(childAt(m_object, 0), 0), 0), index);
}

// Binding comes first because the effector setters have no effect until m_effector is set. The
// filter restarts from mask 0x69, which is the four category bits 0x01, 0x08, 0x20 and 0x40
// together.
void AreaForceObject::initDefault()
{
    bindEffector();
    m_showVisualization = 0;
    setSize(kAreaForceDefaultSize);
    setEnabled(true);
    setAmount(kAreaForceDefaultAmount);
    setInverted(false);
    setEffectFade(1.0f);
    setDamping(0.0f);
    setReject(0.0f);
    setApplyDamage(false);
    if (m_effector != nullptr)
        m_effector->m_shape = Effector::kShapeSphere;
    m_filter.reset(kDefaultCategoryMask);
}

// Goes through the setters so that the values land in this force's own effector and child objects,
// which must be bound first. The source's object and effector are only read.
void AreaForceObject::initCopy(const AreaForceObject& source)
{
    bindEffector();
    // The shape is written directly and cut to a whole number, without the object rebuild that
    // setShape does.
    if (m_effector != nullptr)
        m_effector->m_shape = std::trunc(source.getShape());
    m_showVisualization = source.m_showVisualization;
    setSize(source.getSize());
    setAmount(source.getAmount());
    setDamping(source.getDamping());
    setReject(source.getReject());
    setEnabled(source.isEnabled());
    setInverted(source.isInverted());
    setEffectFade(source.getEffectFade());
    m_filter.setClassMask(source.m_filter.getClassMask());
    m_filter.assignInstances(source.getInstances());
    m_filter.assignTypes(source.getTypes());
    m_filter.setListType(source.getListType());
    setApplyDamage(source.getApplyDamage());
}

// Only exactly 1.0 counts as on; any other value, or a missing effector, reads as off.
bool AreaForceObject::isEnabled() const
{
    return m_effector != nullptr && m_effector->m_enabled == 1.0f;
}

void AreaForceObject::setEnabled(bool enabled)
{
    if (m_effector != nullptr)
        m_effector->m_enabled = areaForceFlag(enabled);
}

bool AreaForceObject::isInverted() const
{
    return m_effector != nullptr && m_effector->m_inverted == 1.0f;
}

void AreaForceObject::setInverted(bool inverted)
{
    if (m_effector != nullptr)
        m_effector->m_inverted = areaForceFlag(inverted);
}

float AreaForceObject::getEffectFade() const
{
    return m_effector != nullptr ? m_effector->m_effectFade : 0.0f;
}

void AreaForceObject::setEffectFade(float fade)
{
    if (m_effector != nullptr)
        m_effector->m_effectFade = fade;
}

float AreaForceObject::getDamping() const
{
    return m_effector != nullptr ? m_effector->m_damping : 0.0f;
}

void AreaForceObject::setDamping(float damping)
{
    if (m_effector != nullptr)
        m_effector->m_damping = damping;
}

float AreaForceObject::getReject() const
{
    return m_effector != nullptr ? m_effector->m_reject : 0.0f;
}

void AreaForceObject::setReject(float reject)
{
    if (m_effector != nullptr)
        m_effector->m_reject = reject;
}

bool AreaForceObject::getApplyDamage() const
{
    return m_effector != nullptr && m_effector->m_applyDamage != 0;
}

void AreaForceObject::setApplyDamage(bool on)
{
    if (m_effector != nullptr)
        m_effector->m_applyDamage = on ? 1 : 0;
}

void AreaForceObject::setUpright(float amount)
{
    if (m_effector != nullptr)
        m_effector->m_velocity = kz::Vector3<float>(0.0f, amount, 0.0f);
}

// Replaces the Y part of the velocity with the amount and keeps the sideways parts, scaled by the
// old length. A velocity of (3, 4, 0) has length 5, so an amount of 10 gives (0.6, 10, 0); an
// upright velocity simply becomes (0, 10, 0).
void AreaForceObject::setAmount(float amount)
{
    if (m_effector != nullptr) {
        kz::Vector3<float> v = m_effector->m_velocity;
        const float length = v.getLength();
        // A zero velocity has no direction to scale and would divide by zero.
        if (length != 0.0f) {
            v.x /= length;
            v.z /= length;
        }
        m_effector->m_velocity = kz::Vector3<float>(v.x, amount, v.z);
    }
    // The arrow is scaled even when there is no effector, so the marker and the stored amount are
    // updated independently.
    if (kz::BaseObject* arrow = holderChild(1)) {
        const float s = force_markers::markerScale(amount * kAreaForceArrowFactor);
        arrow->setScale(kz::Vector3<float>(s, s, s));
    }
    force_markers::refreshBodies(m_track, m_object);
}

float AreaForceObject::getAmount() const
{
    return m_effector != nullptr ? m_effector->m_velocity.y : 0.0f;
}

// The size object and the visualisation get the same uniform scale, so the shape shown matches the
// size in use. The size has no field of its own: getSize reads it back from the X scale of the
// size object.
void AreaForceObject::setSize(float size)
{
    const kz::Vector3<float> scale(size, size, size);
    if (kz::BaseObject* sized = holderChild(0))
        sized->setScale(scale);
    if (kz::BaseObject* shown = holderChild(2))
        shown->setScale(scale);
    force_markers::refreshBodies(m_track, m_object);
}

float AreaForceObject::getSize() const
{
    const kz::BaseObject* sized = holderChild(0);
    return sized != nullptr ? sized->getScale().x : 0.0f;
}

// Changing the object's type replaces what holds the settings, so they are read into locals first
// and written back afterwards. The filter and the visualisation flag live in this record and need
// no saving.
void AreaForceObject::setShape(float shape)
{
    const bool enabled = isEnabled();
    const bool inverted = isInverted();
    const float damping = getDamping();
    const float fade = getEffectFade();
    const float amount = getAmount();
    const float reject = getReject();
    const float size = getSize();
    const bool damage = getApplyDamage();
    // Shape 0 selects variation 1, and any other value selects variation 2.
    m_track.changeObjectType(m_object, librarytypes::kAreaForce, shape != 0.0f ? 2u : 1u, false);
    // The old effector pointer is out of date after the rebuild. With a manager its map entry must
    // move to the new effector as well; without one, binding alone is enough.
    if (AreaForceManager* forces = m_track.getAreaForceManager())
        forces->renewEffector(*this);
    else
        bindEffector();
    if (m_effector != nullptr)
        m_effector->m_shape = shape;
    // Written only after the rebinding, or the values would go to the old effector. The amount
    // restores just the Y part; the sideways parts come from the new effector's velocity.
    setEnabled(enabled);
    setInverted(inverted);
    setDamping(damping);
    setEffectFade(fade);
    setAmount(amount);
    setReject(reject);
    setSize(size);
    setApplyDamage(damage);
}

float AreaForceObject::getShape() const
{
    return m_effector != nullptr ? m_effector->m_shape : 0.0f;
}

// A body that belongs to the force's own object is excluded before the filter is asked, so no list
// setting can make the force act on itself. For the others the filter's answer is inverted,
// because a match means the force applies.
bool AreaForceObject::excludes(kz::BaseObject* body) const
{
    const TriggerSystem::CollisionObjectInfo info = TriggerSystemManager::describeCollisionObject(body);
    if (info.contactObject == m_object)
        return true;
    return !m_filter.matches(info.contactObject, info.root, info.classes, info.key);
}

kz::Vector3<float> AreaForceObject::getInnerPosition() const
{
    const kz::BaseObject* sized = holderChild(0);
    return sized != nullptr ? sized->getTransformedPosition() : kz::Vector3<float>();
}

kz::Vector3<float> AreaForceObject::getInnerOffset() const
{
    const kz::BaseObject* sized = holderChild(0);
    if (sized == nullptr)
        return kz::Vector3<float>();
    kz::Quaternion<float> orientation = GameUtils::getObjectOrientation(m_object);
    // A quaternion of nearly zero length cannot be normalised without dividing by almost nothing,
    // so it is left as it is.
    if (orientation.getLength() > 1e-6f)
        orientation.normalize();
    // The conjugate undoes the rotation only for a unit quaternion, which is why normalising comes
    // first.
    orientation.conjugate();
    return orientation.rotate(sized->getPosition());
}

void AreaForceObject::setVisualizationVisible(bool visible)
{
    if (kz::BaseObject* shown = holderChild(2))
        GameUtils::setObjectMeshesVisible(shown, visible);
}

void AreaForceObject::drawLinks(GuideLineSink& lines) const
{
    constexpr int32_t kGuideBatch = 10;
    constexpr float kInstanceColour[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    constexpr float kTypeColour[4] = {0.0f, 1.0f, 1.0f, 1.0f};
    constexpr float kLinkWidth = 0.09f;
    const kz::Vector3<float> from = getObjectWorldPosition(m_object, false);
    for (kz::BaseObject* instance : getInstances())
        lines.addLine(kGuideBatch, from, getObjectWorldPosition(instance, false), kInstanceColour, kLinkWidth);
    // A type entry may carry no example object, and then has no end point for a line.
    for (const Filter::TypeEntry& entry : getTypes())
        if (entry.object != nullptr)
            lines.addLine(kGuideBatch, from, getObjectWorldPosition(entry.object, false), kTypeColour, kLinkWidth);
}

// The order and widths here are the file format that read follows for the newest version. A change
// needs a new chunk version and a matching branch in read, or older files stop loading correctly.
void AreaForceObject::write(kz::ByteWriter& out, const CameraRecordObjects& objects) const
{
    out.boolean(m_showVisualization != 0).boolean(isEnabled()).boolean(isInverted());
    out.u8(TrackLoader::truncatedByte(getShape()));
    out.f32(getDamping()).f32(getEffectFade()).f32(getAmount()).f32(getReject()).f32(getSize());
    out.boolean(getApplyDamage()).u8(static_cast<uint8_t>(getListType())).u8(getCategoryMask());
    writeAreaForceList(out, objects, getInstances(), [](kz::BaseObject* object) { return object; });
    writeAreaForceList(out, objects, getTypes(), [](const Filter::TypeEntry& entry) { return entry.object; });
}

// Takes the whole record into locals before applying any of it. Fields absent from an older
// version are not consumed from the stream and get a fallback value.
void AreaForceObject::read(kz::ByteReader& in, const CameraRecordObjects& objects, int32_t version)
{
    // The version test stands first so that older files, which lack this byte, do not have one
    // taken from the next field.
    const bool show = version >= 6 && in.boolean();
    const bool enabled = in.boolean();
    const bool inverted = in.boolean();
    const uint8_t shape = in.u8();
    const float damping = in.f32();
    const float fade = in.f32();
    const float amount = in.f32();
    const float reject = version >= 5 ? in.f32() : 0.0f;
    const bool sized = version >= 1;
    const float size = sized ? in.f32() : 0.0f;
    // Files before version 7 have no apply-damage field: they push with damage.
    const bool damage = version >= 7 ? in.boolean() : true;
    const uint8_t listType = version >= 3 ? in.u8() : static_cast<uint8_t>(AreaForceListInclude);
    uint8_t mask = sized ? in.u8() : kDefaultCategoryMask;
    // A version 3 mask of 0x09 becomes 0x49, so a force that acted on the bike goes on acting on
    // the rider.
    if (version == 3 && (mask & kAreaForceOldBikeBit) != 0)
        mask |= kAreaForceOldRiderBit;
    Filter::ObjectList instances;
    Filter::ObjectList types;
    if (sized) {
        // Version 1 stores table indices and later versions store references; the two lists must
        // be read in the order they were written.
        readAreaForceList(in, objects, version == 1, instances);
        readAreaForceList(in, objects, version == 1, types);
    }
    if (!in.ok())
        return;

    if (version >= 6)
        m_showVisualization = show ? 1 : 0;
    setEnabled(enabled);
    setInverted(inverted);
    if (m_effector != nullptr)
        m_effector->m_shape = static_cast<float>(shape);
    setDamping(damping);
    setEffectFade(fade);
    // Files before version 4 get a purely upright velocity. For versions 1 to 4 the product
    // further down then overrides this value, so it has to stay after this step: size 10 with a
    // stored amount of 2 ends as a push of 20.
    if (version >= 4)
        setAmount(amount);
    else
        setUpright(amount);
    if (version >= 5)
        setReject(reject);
    if (sized) {
        setSize(size);
        // Until version 5 the stored amount was per unit of size.
        if (version <= 4)
            setUpright(size * amount);
        m_filter.setClassMask(mask);
        for (kz::BaseObject* object : instances)
            m_filter.addInstance(object);
        for (kz::BaseObject* object : types)
            m_filter.addType(object);
    }
    // Older files hold no list type, so the filter keeps the one it already has.
    if (version >= 3)
        m_filter.setListType(listType);
    setApplyDamage(damage);
}

// ---- Manager ----

const AreaForceObject* findTrackAreaForce(const Track* track, kz::BaseObject* object)
{
    const AreaForceManager* forces = track != nullptr ? track->getAreaForceManager() : nullptr;
    return forces != nullptr ? forces->findAreaForce(object) : nullptr;
}

// Returns null for a null object or one of another library type. Adding an object that already has
// a force replaces its record.
AreaForceObject* AreaForceManager::addObject(kz::BaseObject* object, kz::BaseObject* source)
{
    if (object == nullptr || TrackLoader::typeIdOf(object) != librarytypes::kAreaForce)
        return nullptr;
    // The old effector's entry must go before the record is replaced, or the map would still lead
    // to the old force.
    if (AreaForceObject* old = findAreaForce(object); old != nullptr && old->getEffector() != nullptr)
        m_byEffector.erase(old->getEffector());
    auto* force = new AreaForceObject(m_track, object);
    // The source is looked up before the new record is stored, and a source without a force falls
    // back to the defaults.
    if (const AreaForceObject* original = source != nullptr ? findAreaForce(source) : nullptr)
        force->initCopy(*original);
    else
        force->initDefault();
    m_forces.store(object, force);
    if (force->getEffector() != nullptr)
        m_byEffector.insert(force->getEffector(), force);
    return force;
}

// Runs for any object, not only for forces, since an object may stand in the lists of several
// forces.
void AreaForceManager::removeObject(kz::BaseObject* object)
{
    for (AreaForceObject* force : m_forces) {
        if (force->isInstance(object))
            force->removeInstance(object);
        if (force->hasTypeObject(object))
            force->removeTypeObject(object);
    }
    AreaForceObject* own = findAreaForce(object);
    if (own == nullptr)
        return;
    // The map entry is erased while the record still exists, because its key is read from the
    // record.
    if (own->getEffector() != nullptr)
        m_byEffector.erase(own->getEffector());
    m_forces.remove(object);
}

AreaForceObject* AreaForceManager::findByEffector(const kz::BaseObject* effector) const
{
    return m_byEffector.findValue(effector);
}

// Must run after the model is rebuilt, while the force still holds its old effector pointer, which
// is needed here as the key to erase.
void AreaForceManager::renewEffector(AreaForceObject& force)
{
    // The entry is erased only if it still leads to this force, so another force registered under
    // the same pointer keeps its entry.
    if (force.getEffector() != nullptr && m_byEffector.findValue(force.getEffector()) == &force)
        m_byEffector.erase(force.getEffector());
    force.bindEffector();
    if (force.getEffector() != nullptr)
        m_byEffector.insert(force.getEffector(), &force);
}

// Forces and their settings stay; only the type keys of the filters are computed again.
void AreaForceManager::reset()
{
    for (AreaForceObject* force : m_forces)
        force->rekeyTypes();
}

void AreaForceManager::onVisibilityModeChanged(int32_t mode)
{
    for (AreaForceObject* force : m_forces)
        force->setVisualizationVisible(mode == 2 || mode == 4);
    // In the editor, outside the test drive, the selection rule then overrides what the mode has
    // just set.
    if (editorStateShowsVisuals())
        updateVisualization();
}

// The editor's rule of every frame: a force shows its shape while it is selected or shown always,
// never in the screenshot mode.
void AreaForceManager::updateVisualization()
{
    Editor* editor = Editor::current();
    const bool screenshot = editor != nullptr && editor->getMode() == Editor::ModeScreenshot;
    for (AreaForceObject* force : m_forces) {
        const bool selected = editor != nullptr && editor->getSelection().contains(force->getObject());
        // Without an editor both the selection and the screenshot test are false, so the force's
        // own flag decides alone.
        force->setVisualizationVisible(!screenshot && (selected || force->getShowVisualization()));
    }
}

// In the editor game state, outside the test drive.
bool AreaForceManager::editorStateShowsVisuals() const
{
    const GameBase* game = GameBase::getInstance();
    const Editor* editor = Editor::current();
    return game != nullptr && game->isEditorState() && editor != nullptr && !editor->isTestDriving();
}

void AreaForceManager::drawLinks() const
{
    GuideLineSink* lines = m_track.getGuideLines();
    if (lines == nullptr)
        return;
    for (const AreaForceObject* force : m_forces)
        force->drawLinks(*lines);
}

// Writes neither a count nor an object identifier, so a block belongs to a force purely by its
// place in the list.
void AreaForceManager::writeChunk(kz::ByteWriter& out, const CameraRecordObjects& objects) const
{
    for (const AreaForceObject* force : m_forces)
        if (objects.isSaved(force->getObject()))
            force->write(out, objects);
}

void AreaForceManager::readChunk(kz::ByteReader& in, const CameraRecordObjects& objects, int32_t version)
{
    const FiniteFieldScope finite(in, "AFO");
    for (AreaForceObject* force : m_forces) {
        if (!in.ok())
            return;
        // A force that was not loaded has no block in the stream; reading one for it would shift
        // all the following forces.
        if (objects.isLoaded(force->getObject()))
            force->read(in, objects, version);
    }
}
