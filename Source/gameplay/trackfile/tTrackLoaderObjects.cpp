// The object chunk: every object of a track or object group with its placement and the values in
// which it differs from its library template. Versions Q to X are read; X is written.
#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/GameUtils/tMaterialNames.h"
#include "Source/GameUtils/tObjectColors.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/Editor/tObjectProperty.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "Source/gameplay/trackfile/tTrackLoaderObjectParts.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/base/kzQuaternion.h"
#include "kz/graphics/engine/scene/kzAnimationValueLink.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzLightObject.h"
#include "kz/graphics/engine/kzMeshObject.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/system/kzServiceRegistry.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace track_loader_objects {

using kz::BaseObject;
using kz::BulletObject;
using kz::graphics::engine::LightObject;

// The mask is tested as a whole, so an entry carrying any one of these bits keeps its object out
// of the colour section.
constexpr uint32_t kKindUncoloured = 0x473e;
// Light cutoffs are held in radians and stored as whole degrees; kDegreesToRadians undoes this on
// reading.
constexpr float kRadiansToDegrees = 57.2957763671875f;
// The record counts one colour byte can carry: 85 whole colours.
constexpr int kMaxColourBytes = 255;
// The length byte counts bytes, not colours, and 255 / 3 = 85 leaves no remainder, so a full list
// fills the buffer exactly.
constexpr int kMaxColours = kMaxColourBytes / 3;

// Both links may be missing, the track data on the object and the library entry on the data.
// Either case reads as no flags, so the callers need no test of their own.
uint32_t entryFlags(const BaseObject* object)
{
    const TrackObjectData* data = TrackObjectData::of(object);
    return data != nullptr && data->entry != nullptr ? data->entry->gameGroupFlags : 0;
}

// The order matters: the stored word goes in first, because the later steps change single bits of
// it and would be overwritten otherwise. The two body steps look at the argument and not at the
// object's data, so they also run for an object that has none.
void applyStoredFlags(Track& track, BaseObject* object, uint16_t flags, char version)
{
    TrackObjectData* data = TrackObjectData::of(object);
    if (data != nullptr)
        data->flags = flags;
    if ((flags & TrackObjectData::FlagDynamic) != 0)
        track.updateObjectPhysicsState(object, true, false, false);
    if ((flags & TrackObjectData::FlagPhysicsOff) != 0)
        GameUtils::setPhysicsEnabledRecursive(object, false);
    if (data == nullptr)
        return;
    // The switch comes from the stored word, not from data->flags, which the calls above may have
    // touched by now.
    if ((entryFlags(object) & kKindSwitchable) != 0) {
        GameUtils::setObjectActive(object, (flags & TrackObjectData::FlagEffectOn) != 0);
        // Versions are letters compared as characters, so this holds for Q, R and S and no longer
        // for T.
        if (version <= 'S')
            GameUtils::setFlag16(data->flags, false, TrackObjectData::FlagGhosted);
    } else {
        // The bit is added on top of the stored word, so an object of such a type ends up looping
        // even if the file has the bit clear.
        data->flags |= TrackObjectData::FlagLooping;
    }
}

// Returns the first object of a kind under the given one, or null. The cast is unchecked, so type
// and subType must name the kind that T stands for. A null object is accepted, which lets
// chooseSections pass a model that does not exist.
template <typename T>
T* firstOf(BaseObject* object, uint8_t type, uint8_t subType, uint32_t variation = kz::OBJECT_VARIATION_ALL)
{
    if (object == nullptr)
        return nullptr;
    // With room for one result the search has nothing more to collect after the first hit.
    BaseObject* found[1] = {};
    return object->collectObjectsOfKind(found, 1, type, subType, false, variation) > 0 ? static_cast<T*>(found[0])
                                                                                        : nullptr;
}

// The water shader parameters, in stored order.
struct WaterParameter {
    const char* name;
    // This is both the least number of floats a property must have to match and the number copied
    // to or from it.
    int floats;
};
// The position in this table is the index that setWaterParameter and getWaterParameter take: 0 and
// 1 are the two colours, 2 to 4 the single floats. The reader and the writer use these numbers
// directly, so reordering the rows would swap the values.
constexpr WaterParameter kWaterParameters[] = {
    {materialnames::kBaseColor, 4}, {materialnames::kSubstanceColor, 4}, {materialnames::kSubstanceMul, 1}, {materialnames::kSubstancePow, 1}, {materialnames::kRefraction, 1}};

// The first object of the tree that has the float parameter.
bool findWaterParameter(BaseObject* object, const WaterParameter& parameter, kz::graphics::engine::AnimationValueLink& link)
{
    kz::ObjectList all;
    object->collectObjects(all);
    const uint32_t hash = kz::hashString(parameter.name);
    for (int32_t i = 0; i < all.getCount(); ++i) {
        // The link is prepared again for each object, since a property that was found but had the
        // wrong type or too few floats may have left its values in it.
        link.prepare();
        // The count may be larger than asked for but not smaller, so copying parameter.floats
        // values stays inside the property's data.
        if (all[i]->findProperty(hash, link, 0) && link.m_data != nullptr &&
            link.m_valueType == kz::graphics::engine::AnimationValueLink::VALUE_TYPE_FLOAT &&
            link.m_valueCount >= parameter.floats)
            return true;
    }
    // The link may still hold a rejected property here, so callers use it after a true result
    // alone.
    return false;
}

// Writes one row of kWaterParameters; values must point to as many floats as that row names. An
// object without the parameter is left as it is, and the reader is not told.
void setWaterParameter(BaseObject* object, int which, const float* values)
{
    const WaterParameter& parameter = kWaterParameters[which];
    kz::graphics::engine::AnimationValueLink link;
    if (!findWaterParameter(object, parameter, link))
        return;
    // The parameter may belong to an object further down the tree, so the value and the constant
    // buffers are handled on the link's owner and not on the object passed in.
    BaseObject* owner = link.m_owner;
    owner->setPropertyData(link, values, static_cast<int32_t>(sizeof(float)) * parameter.floats);
    // The mesh's shader constants are rebuilt from the new value.
    if (owner->getType() == kz::OBJECT_TYPE_GRAPHICS && owner->getSubType() == kz::OBJECT_TYPE_MESH)
        static_cast<kz::graphics::engine::MeshObject*>(owner)->releaseConstantBuffers(4);
}

// The counterpart of setWaterParameter. A missing parameter gives zeros, so the water record keeps
// its fixed size whatever the object has.
void getWaterParameter(BaseObject* object, int which, float* values)
{
    const WaterParameter& parameter = kWaterParameters[which];
    kz::graphics::engine::AnimationValueLink link;
    if (findWaterParameter(object, parameter, link))
        std::memcpy(values, link.m_data, sizeof(float) * static_cast<size_t>(parameter.floats));
    else
        std::memset(values, 0, sizeof(float) * static_cast<size_t>(parameter.floats));
}



// Floats of one chunk: a value that is not finite keeps the field's default and is counted.
struct FloatFields {
    // A reference, so floats read through here and bytes read straight from the reader advance the
    // same position.
    kz::ByteReader& in;
    int replaced = 0;

    // The four bytes are consumed whether or not the value is used, so a replaced value does not
    // shift the fields after it.
    float read(float fallback)
    {
        const float value = in.f32();
        if (std::isfinite(value))
            return value;
        ++replaced;
        return fallback;
    }
};

} // namespace track_loader_objects
using namespace track_loader_objects;

// ---- Writing ----

int TrackLoader::writeObjectChunk(kz::ByteWriter& out, const ObjectIndexMap& indices, const kz::Vector3<float>* origin)
{
    // An object's fixed part is 10 bytes of header and 28 of transform, 38 together; 48 per object
    // leaves ten for its section records. For 100 objects the call asks for 64 + 4800 = 4864
    // bytes.
    kz::MemoryStream& stream = reusedStream(m_saveObjectBody, 64 + indices.getCount() * 48);
    {
        // The size stands in front of the body in the chunk, so the body is built in a stream of
        // its own first. The writer's scope ends before the stream's size and data are taken.
        kz::ByteWriter body(stream, kz::ByteOrder::Swapped);
        writeObjectBody(body, indices, origin);
    }
    const int size = stream.getSize();
    out.bytes("OBJX", 4).i32(size).bytes(stream.getData(), size);
    return kOk;
}

namespace track_loader_objects {

// What one object stores beyond its header and transform.
struct SectionChoice {
    // The flags are filled once per object by chooseSections and later picked by member pointer,
    // one for each section of the body.
    bool colour = false;
    bool physics = false;
    bool light = false;
    bool force = false;
    bool scale = false;
    bool water = false;
};

// True if the body needs a physics record. The floats are compared exactly, so the smallest change
// from the template counts.
bool bodiesDiffer(const BulletObject* body, const BulletObject* model)
{
    const BulletObject::BulletObjectData* own = body->getBulletData();
    const BulletObject::BulletObjectData* base = model->getBulletData();
    constexpr uint8_t kFlags = BulletObject::CustomGravity | BulletObject::CustomDamping;
    // Two bodies without shared data count as equal, and one with and one without as different;
    // the fields below need both.
    if (own == nullptr || base == nullptr)
        return own != base;
    return body->getFriction() != model->getFriction() || body->getRestitution() != model->getRestitution() ||
           own->m_density != base->m_density || own->m_linearDamping != base->m_linearDamping ||
           own->m_angularDamping != base->m_angularDamping || body->getGravity().x != model->getGravity().x ||
           body->getGravity().y != model->getGravity().y || body->getGravity().z != model->getGravity().z ||
           (body->getPhysicsFlags() & kFlags) != (model->getPhysicsFlags() & kFlags);
}

// Compares the values a light record carries, with colour slot 0 as the one that is stored. The
// floats are compared exactly here too.
bool lightsDiffer(const LightObject* light, const LightObject* model)
{
    const kz::Color& a = light->getColor(0);
    const kz::Color& b = model->getColor(0);
    return light->m_cutoff != model->m_cutoff || a.r != b.r || a.g != b.g || a.b != b.b || a.a != b.a ||
           const_cast<LightObject*>(light)->getRadius() != const_cast<LightObject*>(model)->getRadius() ||
           light->m_intensity != model->m_intensity || light->isOn() != model->isOn() ||
           light->m_dynamicShadow != model->m_dynamicShadow;
}

// Decides which sections the object appears in. Physics and light are compared with the template,
// force and scale with 1, while colour and water depend on the type or entry flags alone and are
// written even when unchanged.
SectionChoice chooseSections(BaseObject* object)
{
    SectionChoice choice;
    const TrackObjectData* data = TrackObjectData::of(object);
    const uint32_t type = TrackLoader::typeIdOf(object);
    const uint32_t flags = entryFlags(object);
    choice.colour = type != librarytypes::kGlueObject && (flags & kKindUncoloured) == 0;
    // Without a library entry there is no model, and then neither a physics nor a light record is
    // chosen.
    BaseObject* model = data != nullptr && data->entry != nullptr ? data->entry->getPrototypeObject() : nullptr;
    // The model is searched for the object's own variation, so that a body or light is compared
    // with the one of the same variation and not with whichever comes first in the template.
    const uint32_t variation = object->getVariation();
    auto* body = firstOf<BulletObject>(object, kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_BULLET);
    auto* modelBody = firstOf<BulletObject>(model, kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_BULLET, variation);
    if (body != nullptr && modelBody != nullptr) {
        // Hit points and buoyancy are taken from the root above the body, the same place the
        // physics record is written from.
        BaseObject* root = GameUtils::getRootObject(body);
        const TrackObjectData* rootData = TrackObjectData::of(root != nullptr ? root : object);
        // A change of hit points or buoyancy is enough for a record even when the body itself
        // matches its template.
        choice.physics = bodiesDiffer(body, modelBody) ||
                         (rootData != nullptr && (rootData->defaultHitpoints != ObjectProperty::getDefaultHitpoints(object) ||
                                                  rootData->buoyancy != ObjectProperty::getDefaultBuoyancy(object)));
    }
    auto* light = firstOf<LightObject>(object, kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_LIGHT);
    auto* modelLight = firstOf<LightObject>(model, kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_LIGHT, variation);
    choice.light = light != nullptr && modelLight != nullptr && lightsDiffer(light, modelLight);
    choice.force = data != nullptr && data->objectFactor != 1.0f;
    const kz::Vector3<float>& scale = object->getScale();
    // Types outside the list get no record whatever their scale. A scalable object at scale 1 on
    // each axis gets none either, and at scale 2 it gets one.
    choice.scale =
        isOneOf(type, librarytypes::kScalableTypes) && (scale.x != 1.0f || scale.y != 1.0f || scale.z != 1.0f);
    choice.water = librarytypes::isWater(type);
    return choice;
}

} // namespace track_loader_objects
using namespace track_loader_objects;

// Writes the header table, the transforms, the group's reference if there is one, then the
// sections. loadObjects reads them back by position alone, so any change of order here must be
// matched there. Counts and record indices are 16 bits wide, so indices may hold at most 65535
// objects.
void TrackLoader::writeObjectBody(kz::ByteWriter& body, const ObjectIndexMap& indices, const kz::Vector3<float>* origin) const
{
    const int count = indices.getCount();
    // The choice is made once per object and kept, because each section needs it twice, for its
    // record count and for its records, and the two must agree.
    std::vector<SectionChoice> choices(static_cast<size_t>(count));
    body.u16(static_cast<uint16_t>(count));
    for (int i = 0; i < count; ++i) {
        BaseObject* object = indices.at(i);
        const TrackObjectData* data = TrackObjectData::of(object);
        body.u32(typeIdOf(object)).u32(object->getVariation()).u16(data != nullptr ? data->flags : 0);
        choices[static_cast<size_t>(i)] = chooseSections(object);
    }
    // World places: a track object at the top of its tree has its own transform as its world
    // transform; an object glued to a glue object holds its place under it, and the glue chunk's
    // reader takes the stored places as world places when it glues the objects again.
    std::vector<kz::Vector3<float>> positions(static_cast<size_t>(count));
    std::vector<kz::Quaternion<float>> rotations(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        BaseObject* object = indices.at(i);
        // The matrix of a glued object is brought up to date first, since its world place is read
        // from the transformed values below.
        const bool glued = m_track.glueGroupOfMember(object) != nullptr;
        if (glued)
            object->updateTransformMatrix();
        positions[static_cast<size_t>(i)] = glued ? object->getTransformedPosition() : object->getPosition();
        rotations[static_cast<size_t>(i)] = glued ? object->getTransformedRotation() : object->getRotation();
    }
    // The positions are stored as planes: two objects give x0 x1 y0 y1 z0 z1. For a group each is
    // relative to the origin, so an x of 12 with an origin x of 10 is stored as 2.
    for (int axis = 0; axis < 3; ++axis) {
        const float base = origin != nullptr ? (&origin->x)[axis] : 0.0f;
        for (int i = 0; i < count; ++i)
            body.f32((&positions[static_cast<size_t>(i)].x)[axis] - base);
    }
    for (int i = 0; i < count; ++i) {
        const kz::Quaternion<float> q = rotations[static_cast<size_t>(i)];
        // Stored rotations have unit length: (0, 0, 0, 2) becomes (0, 0, 0, 1). A length near zero
        // cannot be divided by and gives the identity, and so does a length that is not a number,
        // because the comparison then fails.
        const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
        rotations[static_cast<size_t>(i)] = length > 1e-6f
                                                ? kz::Quaternion<float>(q.x / length, q.y / length, q.z / length, q.w / length)
                                                : kz::Quaternion<float>(0.0f, 0.0f, 0.0f, 1.0f);
    }
    for (int component = 0; component < 4; ++component)
        for (int i = 0; i < count; ++i)
            body.f32((&rotations[static_cast<size_t>(i)].x)[component]);
    // An origin means that a group is being saved. Nothing in the body marks the reference as
    // present, so the chunk must be loaded with a group again; loadObjects looks for it at this
    // same place, between the transforms and the sections.
    if (origin != nullptr)
        writeObjectReference(body, indices, m_selection != nullptr ? m_selection->getFirstMember() : nullptr);

    // Writes the record count and then one record for each object that has the flag. A section
    // without records still writes its zero count, which the reader expects. The calls below fix
    // the order of the sections.
    const auto section = [&](bool SectionChoice::*member, auto writeRecord) {
        int records = 0;
        for (const SectionChoice& choice : choices)
            records += choice.*member ? 1 : 0;
        body.u16(static_cast<uint16_t>(records));
        for (int i = 0; i < count; ++i)
            if (choices[static_cast<size_t>(i)].*member)
                writeRecord(static_cast<uint16_t>(i), indices.at(i));
    };
    section(&SectionChoice::colour, [&](uint16_t index, BaseObject* object) {
        ObjectColorList list;
        GameUtils::collectObjectColors(object, list, true);
        // The colours are collected in a buffer because their length byte goes in front of them,
        // and the number is known once the slots have been walked.
        uint8_t bytes[kMaxColourBytes];
        kz::ByteWriter colours(bytes, kMaxColourBytes);
        int written = 0;
        // A colour count the length byte cannot carry is cut to the first 85 colours.
        for (int r = 0; r < list.getCount(); ++r)
            for (uint32_t s = 0; s < list[r].count && written < kMaxColours; ++s, ++written) {
                // The slot's alpha is not stored; three bytes are written per colour.
                const ColorSlot& slot = list[r].slots[s];
                writeColorRGB(colours, kz::Color(slot.r, slot.g, slot.b, 1.0f));
            }
        // The length is in bytes: two colours give 6, the full 85 give 255.
        body.u16(index).u8(static_cast<uint8_t>(written * 3)).bytes(bytes, written * 3);
    });
    section(&SectionChoice::physics, [&](uint16_t index, BaseObject* object) {
        // The body cannot be null here, since the same search found one when chooseSections set
        // the flag.
        auto* bodyObject = firstOf<BulletObject>(object, kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_BULLET);
        const BulletObject::BulletObjectData* shared = bodyObject->getBulletData();
        BaseObject* root = GameUtils::getRootObject(bodyObject);
        const TrackObjectData* data = TrackObjectData::of(root != nullptr ? root : object);
        // After the index come eight floats and two booleans, 34 bytes. applyPhysicsRecord reads
        // them in this order, angular damping before linear, and loadObjects skips that number
        // when it has no object. The booleans are the inverse of the custom flags: true means that
        // the body uses no custom gravity or damping.
        body.u16(index)
            .f32(shared != nullptr ? shared->m_density : bodyObject->getDensity())
            .f32(bodyObject->getFriction())
            .f32(bodyObject->getRestitution())
            .f32(shared != nullptr ? shared->m_angularDamping : 0.0f)
            .f32(shared != nullptr ? shared->m_linearDamping : 0.0f)
            .f32(bodyObject->getGravity().y)
            .boolean((bodyObject->getPhysicsFlags() & BulletObject::CustomGravity) == 0)
            .boolean((bodyObject->getPhysicsFlags() & BulletObject::CustomDamping) == 0)
            .f32(data != nullptr ? data->buoyancy : 1.0f)
            .f32(data != nullptr ? data->defaultHitpoints : 0.0f);
    });
    section(&SectionChoice::light, [&](uint16_t index, BaseObject* object) {
        // The flag was set from this same search, so a light is present.
        auto* light = firstOf<LightObject>(object, kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_LIGHT);
        body.u16(index).boolean(light->isOn()).f32(light->m_intensity);
        writeColorRGB(body, light->getColor(0));
        body.u8(truncatedByte(light->m_cutoff * kRadiansToDegrees))
            .f32(light->getRadius())
            .boolean(light->m_dynamicShadow != 0);
    });
    section(&SectionChoice::force, [&](uint16_t index, BaseObject* object) {
        // The flag is set for objects with track data alone, so the pointer needs no test.
        body.u16(index).f32(TrackObjectData::of(object)->objectFactor);
    });
    // One float stands for the three axes; the reader gives it to each of them.
    section(&SectionChoice::scale, [&](uint16_t index, BaseObject* object) { body.u16(index).f32(object->getScale().x); });
    section(&SectionChoice::water, [&](uint16_t index, BaseObject* object) {
        // One row per entry of kWaterParameters; the single floats use the first column.
        float values[5][4];
        for (int p = 0; p < 5; ++p)
            getWaterParameter(object, p, values[p]);
        body.u16(index);
        writeColorRGB(body, kz::Color(values[0][0], values[0][1], values[0][2], 1.0f));
        // The base colour's alpha follows its three bytes as a float. The substance colour's alpha
        // is not stored, and the reader fills in 1.
        body.f32(values[0][3]);
        writeColorRGB(body, kz::Color(values[1][0], values[1][1], values[1][2], 1.0f));
        body.f32(values[2][0]).f32(values[3][0]).f32(values[4][0]);
    });
}

// ---- Reading ----

BaseObject* TrackLoader::createOrPlaceholder(uint32_t typeId, uint32_t variation)
{
    BaseObject* object = createObject(typeId, variation);
    // The placeholder keeps the indices of the objects after it valid.
    if (object == nullptr)
        object = createObject(librarytypes::kPlaceholder, 1);
    if (object == nullptr)
        KZ_LOG_WARNING("Object chunk: neither object %u nor the placeholder can be created \n", typeId);
    return object;
}

namespace track_loader_objects {

// The header table and transform planes of one chunk.
struct StoredObjects {
    // The five lists run in parallel: the same index in each is one object, in header order.
    std::vector<uint32_t> types;
    std::vector<uint32_t> variations;
    std::vector<uint16_t> flags;
    std::vector<kz::Vector3<float>> positions;
    std::vector<kz::Quaternion<float>> rotations;
};

void readStoredObjects(FloatFields& fields, int count, StoredObjects& stored)
{
    kz::ByteReader& in = fields.in;
    const size_t n = static_cast<size_t>(count);
    stored.types.resize(n);
    stored.variations.resize(n);
    stored.flags.resize(n);
    // Positions and rotations start with their defaults, because each field is handed to the
    // reader as its own fallback below.
    stored.positions.assign(n, kz::Vector3<float>(0.0f, 0.0f, 0.0f));
    stored.rotations.assign(n, kz::Quaternion<float>(0.0f, 0.0f, 0.0f, 1.0f));
    for (size_t i = 0; i < n; ++i) {
        stored.types[i] = in.u32();
        stored.variations[i] = in.u32();
        stored.flags[i] = in.u16();
    }
    for (int axis = 0; axis < 3; ++axis)
        for (size_t i = 0; i < n; ++i) {
            // A component that is not finite is replaced alone: a stored (5, NaN, 7) gives (5, 0,
            // 7).
            float& field = (&stored.positions[i].x)[axis];
            field = fields.read(field);
        }
    for (int component = 0; component < 4; ++component)
        for (size_t i = 0; i < n; ++i) {
            // The identity's parts are the fallbacks, so a bad w becomes 1 and a bad x, y or z
            // becomes 0.
            float& field = (&stored.rotations[i].x)[component];
            field = fields.read(field);
        }
}

// Takes the record after its index. The fields are read completely before anything is changed, so
// a record cut short by the end of the data leaves the object untouched.
void applyPhysicsRecord(BaseObject* object, FloatFields& fields)
{
    kz::ByteReader& in = fields.in;
    kz::ObjectList bodies;
    object->collectObjectsOfKind(bodies, kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_BULLET, false, kz::OBJECT_VARIATION_ALL);
    auto* first = bodies.getCount() > 0 ? static_cast<BulletObject*>(bodies[0]) : nullptr;
    // The first body supplies the fallbacks for the whole record, and the resulting values then go
    // to each body under the object.
    const BulletObject::BulletObjectData* shared = first != nullptr ? first->getBulletData() : nullptr;
    TrackObjectData* data = TrackObjectData::of(object);
    // A value that is not finite keeps what the object has.
    const float mass = fields.read(shared != nullptr ? shared->m_density : 1.0f);
    const float friction = fields.read(first != nullptr ? first->getFriction() : 0.0f);
    const float restitution = fields.read(first != nullptr ? first->getRestitution() : 0.0f);
    const float angularDamping = fields.read(shared != nullptr ? shared->m_angularDamping : 0.0f);
    const float linearDamping = fields.read(shared != nullptr ? shared->m_linearDamping : 0.0f);
    const float gravityY = fields.read(first != nullptr ? first->getGravity().y : 0.0f);
    const bool worldGravity = in.boolean();
    const bool globalDamping = in.boolean();
    const float buoyancy = fields.read(data != nullptr ? data->buoyancy : 1.0f);
    const float hitPoints = fields.read(data != nullptr ? data->defaultHitpoints : 0.0f);
    if (!in.ok())
        return;
    if (data != nullptr) {
        data->buoyancy = buoyancy;
        data->defaultHitpoints = hitPoints;
        // The current hit points are set along with the default, so the object starts at its full
        // stored value.
        data->hitpoints = hitPoints;
    }
    for (int32_t i = 0; i < bodies.getCount(); ++i) {
        auto* body = static_cast<BulletObject*>(bodies[i]);
        const BulletObject::BulletObjectData* own = body->getBulletData();
        // Bodies keep sharing their data until a stored value really differs from it.
        if (own != nullptr &&
            (own->m_density != mass || own->m_angularDamping != angularDamping || own->m_linearDamping != linearDamping)) {
            body->makeDataUnique();
            // The data is fetched again because the pointer taken before makeDataUnique may still
            // lead to the shared copy, and writing there would change the other bodies as well.
            BulletObject::BulletObjectData* unique = body->getBulletData();
            unique->m_density = mass;
            unique->m_angularDamping = angularDamping;
            unique->m_linearDamping = linearDamping;
        }
        body->setDensity(mass);
        body->setFriction(friction);
        body->setRestitution(restitution);
        // The record holds gravity along y alone; x and z become 0.
        body->setGravity(kz::Vector3<float>(0.0f, gravityY, 0.0f));
        // Both bits are cleared before the stored ones are added, so the record can also take a
        // custom flag away. World gravity true with global damping false leaves just CustomDamping
        // set; the other physics flags stay as they are.
        body->removePhysicsFlags(BulletObject::CustomGravity | BulletObject::CustomDamping);
        body->addPhysicsFlags(static_cast<uint8_t>((worldGravity ? 0 : BulletObject::CustomGravity) |
                                                   (globalDamping ? 0 : BulletObject::CustomDamping)));
        // Comes last, after the body has its new values and flags.
        body->applyPhysicsSettings();
    }
}

void applyLightRecord(BaseObject* object, const LightRecord& record, bool setRadius)
{
    kz::ObjectList lights;
    object->collectObjectsOfKind(lights, kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_LIGHT, false, kz::OBJECT_VARIATION_ALL);
    for (int32_t i = 0; i < lights.getCount(); ++i) {
        auto* light = static_cast<LightObject*>(lights[i]);
        if (record.hasIntensity) {
            light->setOn(record.enabled);
            light->m_intensity = record.intensity;
        } else {
            light->m_intensity = record.enabled ? 1.0f : 0.0f;
        }
        light->setColor(0, record.colour);
        // Whole degrees back to radians: 45 becomes about 0.785.
        light->m_cutoff = static_cast<float>(record.cutoffDegrees) * kDegreesToRadians;
        if (setRadius)
            light->setRadius(record.range);
        if (record.hasShadows)
            light->m_dynamicShadow = record.shadows ? 1 : 0;
    }
}

} // namespace track_loader_objects
using namespace track_loader_objects;

// Reads what writeObjectBody writes, with the differences of the older versions. The objects are
// created first and the sections then change them by index. A dry run walks the same bytes and
// checks the types but creates and changes nothing. A group, if given, receives the objects.
int TrackLoader::loadObjects(char version, kz::ByteReader& in, uint32_t size, bool dryRun, ObjectGroup* group)
{
    // Kept to compare the bytes consumed with the chunk's size at the end.
    const int start = in.position();
    FloatFields fields{in};
    const int count = in.u16();
    // Section records name objects by their place in m_loadedObjects, so the list has to start
    // empty for each chunk.
    clearLoadedObjects();
    StoredObjects stored;
    readStoredObjects(fields, count, stored);
    if (!in.ok())
        return kFormatError;
    // The replaced values are reported once with their total instead of one warning for each.
    // Results after this point are returned through it.
    const auto finish = [&](int result) {
        if (fields.replaced > 0)
            KZ_LOG_WARNING("Object chunk: %d stored values were not numbers; their defaults were kept \n",
                           fields.replaced);
        return result;
    };

    // Creation, in header order.
    std::vector<BaseObject*> created;
    auto* library = kz::getService<kz::graphics::engine::ObjectCollection>();
    for (int i = 0; i < count; ++i) {
        const uint32_t type = stored.types[static_cast<size_t>(i)];
        // The dry run is stricter than the load: a type without a library entry fails here, where
        // a real load tries the placeholder.
        if (dryRun) {
            if (library == nullptr || library->findEntry(type, false) == nullptr)
                return finish(kFormatError);
            continue;
        }
        BaseObject* object = createOrPlaceholder(type, stored.variations[static_cast<size_t>(i)]);
        if (object == nullptr)
            return finish(kFormatError);
        object->setPosition(stored.positions[static_cast<size_t>(i)]);
        object->setRotation(stored.rotations[static_cast<size_t>(i)]);
        uint16_t flags = stored.flags[static_cast<size_t>(i)];
        // Set before applyStoredFlags, so that the bodies are switched off as well and not just
        // the bit stored.
        if (version <= 'T' && type == librarytypes::kAreaCondition)
            flags |= TrackObjectData::FlagPhysicsOff;
        applyStoredFlags(m_track, object, flags, version);
        objectLoaded(object);
        if (group != nullptr) {
            // From V on the objects wait until the reference to the group's first member has been
            // read. Older versions have no such reference and add them in header order.
            if (version >= 'V')
                created.push_back(object);
            else
                group->addObject(object);
        }
    }
    if (group != nullptr && version >= 'V') {
        // Also read in a dry run, because the sections start right behind it.
        BaseObject* first = readObjectReference(in, dryRun);
        if (first != nullptr) {
            group->addObject(first);
            // The derived data is computed while the referenced object is the one just added,
            // before the others join. The loop below leaves it out so that it is not added twice.
            group->updateDerivedData();
        }
        for (BaseObject* object : created)
            if (object != first)
                group->addObject(object);
    }

    // The sections. From version S on a record naming no loaded object fails the chunk; before it
    // such a record is passed over.
    const bool strict = version >= 'S';
    // An index past the end of the loaded list gives null, and each section decides with strict
    // whether that fails the chunk.
    const auto target = [&](uint16_t index) -> BaseObject* {
        return index < m_loadedObjects.getCount() ? m_loadedObjects[index] : nullptr;
    };
    bool refused = false;
    // Once a record is refused or the reader has failed, no further record runs. The later
    // sections still read their count, but that has no effect, since the result is already an
    // error.
    const auto section = [&](auto readRecord) {
        const int records = in.u16();
        for (int r = 0; r < records && in.ok() && !refused; ++r)
            readRecord();
    };
    section([&] {
        const uint16_t index = in.u16();
        const int bytes = in.u8();
        BaseObject* object = dryRun ? nullptr : target(index);
        if (object == nullptr) {
            // The colours are skipped by their own length, so a record that is passed over does
            // not disturb the next one.
            in.skip(bytes);
            refused = !dryRun && strict;
            return;
        }
        const int end = in.position() + bytes;
        ObjectColorList list;
        // Collected with the same arguments as in writing, because colours are matched to slots
        // purely by their order. The list also brings the object's present colours, which stay in
        // the slots the record does not reach: 6 bytes on three slots change the first two.
        GameUtils::collectObjectColors(object, list, true);
        // Only whole colours inside the record are read.
        for (int e = 0; e < list.getCount(); ++e)
            for (uint32_t s = 0; s < list[e].count && in.position() + 3 <= end; ++s) {
                const kz::Color colour = readColorRGB(in);
                ColorSlot& slot = list[e].slots[s];
                slot.r = colour.r;
                slot.g = colour.g;
                slot.b = colour.b;
                slot.a = colour.a;
            }
        GameUtils::applyObjectColors(object, list, 1.0f);
        // Skips what is left when the record has more than the object takes or a broken colour at
        // its end: of 7 bytes, two colours use 6 and one is skipped.
        if (in.position() < end)
            in.skip(end - in.position());
    });
    section([&] {
        const uint16_t index = in.u16();
        BaseObject* object = dryRun ? nullptr : target(index);
        if (object == nullptr) {
            // Eight floats and two booleans, the part of the physics record behind its index. The
            // number must follow any change to that record.
            in.skip(34);
            refused = !dryRun && strict;
            return;
        }
        applyPhysicsRecord(object, fields);
    });
    section([&] {
        const uint16_t index = in.u16();
        LightRecord record;
        // The record is read completely before its object is looked up, so the position is right
        // even when there is none.
        record.enabled = in.boolean();
        record.intensity = fields.read(0.0f);
        record.colour = readColorRGB(in);
        record.cutoffDegrees = in.u8();
        record.range = fields.read(0.0f);
        record.shadows = in.boolean();
        BaseObject* object = dryRun ? nullptr : target(index);
        if (object == nullptr) {
            refused = !dryRun && strict;
            return;
        }
        // Up to version R, objects whose entry has the fixed radius flag keep their own radius;
        // from S on the stored one is used for each light.
        const bool setRadius = version >= 'S' || (entryFlags(object) & kKindFixedLightRadius) == 0;
        applyLightRecord(object, record, setRadius);
    });
    section([&] {
        const uint16_t index = in.u16();
        BaseObject* object = dryRun ? nullptr : target(index);
        // Read ahead of the null test so that a record without an object is still consumed. The
        // scale section does the same.
        const float factor = fields.read(1.0f);
        if (object == nullptr) {
            refused = !dryRun && strict;
            return;
        }
        if (TrackObjectData* data = TrackObjectData::of(object))
            data->objectFactor = factor;
    });
    section([&] {
        const uint16_t index = in.u16();
        BaseObject* object = dryRun ? nullptr : target(index);
        const float scale = fields.read(1.0f);
        if (object == nullptr) {
            refused = !dryRun && strict;
            return;
        }
        // In files up to S, a scale stored for a type outside the list is read but not applied.
        if (version <= 'S' && !isOneOf(typeIdOf(object), librarytypes::kScalableTypes))
            return;
        // The present position and rotation are passed back in, so the scale is the one thing the
        // record changes.
        m_track.applyObjectTransform(object, object->getPosition(), object->getRotation(),
                                     kz::Vector3<float>(scale, scale, scale));
    });
    // Version Q has no water section. Reading a count there would take bytes that do not belong to
    // it.
    if (version >= 'R')
        section([&] {
            const uint16_t index = in.u16();
            const kz::Color base = readColorRGB(in);
            // The alpha and the refraction were added in W, which makes the record grow from 16
            // bytes to 24 with its index. For older files the alpha counts as 1.
            const float baseAlpha = version >= 'W' ? fields.read(1.0f) : 1.0f;
            const kz::Color substance = readColorRGB(in);
            const float mul = fields.read(0.0f);
            const float pow = fields.read(0.0f);
            const float refraction = version >= 'W' ? fields.read(1.0f) : 1.0f;
            BaseObject* object = dryRun ? nullptr : target(index);
            if (object == nullptr) {
                refused = !dryRun && strict;
                return;
            }
            const float baseColour[4] = {base.r, base.g, base.b, baseAlpha};
            const float substanceColour[4] = {substance.r, substance.g, substance.b, 1.0f};
            setWaterParameter(object, 0, baseColour);
            setWaterParameter(object, 1, substanceColour);
            setWaterParameter(object, 2, &mul);
            setWaterParameter(object, 3, &pow);
            // W stored a refraction that its readers never used.
            if (version >= 'W') {
                // An X file uses its stored value and a W file always 1. Before W this parameter
                // is not written, so the object keeps its own refraction.
                const float used = version == 'W' ? 1.0f : refraction;
                setWaterParameter(object, 4, &used);
            }
        });
    if (refused || !in.ok())
        return finish(kFormatError);
    const int end = start + static_cast<int>(size);
    // The sections must end exactly at the chunk's size. A remainder is skipped, so the reader
    // stands at the chunk's end, but the result is still an error, as it is when the sections ran
    // past the end.
    if (in.position() != end) {
        if (in.position() < end)
            in.skip(end - in.position());
        return finish(kFormatError);
    }
    return finish(kOk);
}
