/*
 * Holds a particle emitter's settings as one flat float array, with an optional animation curve
 * beside each value. The property index ties everything together: the name table, the defaults,
 * the saved order and the curve slots all use it. findProperty hands out pointers into both
 * arrays, through which animation reaches the values that emission later reads. A texture name is
 * only stored when set; a flag marks its frame range as unresolved, and resolveFrames looks it up
 * when the emitter next emits.
 */
#include "kz/graphics/engine/kzParticleEmitterObject.h"

#include <algorithm>

#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/graphics/engine/scene/kzAnimationData.h"
#include "kz/graphics/engine/scene/kzAnimationValueLink.h"
#include "kz/graphics/engine/kzLibraryMaterials.h"
#include "kz/graphics/engine/kzParticleObject.h"
#include "kz/graphics/engine/scene/kzPropertyNameTable.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzTexture.h"
#include "kz/system/kzServiceRegistry.h"

namespace kz::graphics::engine {

namespace {

// Saved in the object stream, so the values must stay as they are for stored emitters to load.
enum EmitterStreamTag : uint8_t { EmitterTagEnd = 0, EmitterTagPoolMode = 1, EmitterTagSpawnObject = 2 };

// The position of a name is its property index. An entry inserted in the middle shifts the meaning
// of all later values in saved streams.
constexpr const char* kEmitterPropertyNames[ParticleEmitterObject::kPropertyCount] = {
    "EmitterSizeX", "EmitterSizeY", "EmitterSizeZ", "Limit", "BirthRate", "MassLow", "MassHigh",
    "ResistanceLow", "ResistanceHigh", "VelocityX", "VelocityY", "VelocityZ", "Explosion",
    "GravityX", "GravityY", "GravityZ", "LifeLow", "LifeHigh", "RotationLow", "RotationHigh",
    "VibrationLow", "VibrationHigh", "SizeLow", "SizeHigh", "StretchHigh", "StretchLow",
    "ColorR", "ColorG", "ColorB", "ColorA", "LightingMultiplier",
    "ParticleColorR", "ParticleColorG", "ParticleColorB", "ParticleColorA", "ParticleRotation",
    "ParticleVibration", "ParticleSize", "ParticleStretch", "ParticleResistance", "ParticleMass",
    "ParticleFrame", "ParentMotion", "ParentVelocity", "ParentVelocityScaler", "FrameLow", "FrameHigh"};

// Must stay aligned with the name table. A missing initialiser would not fail to compile: the
// later values would move up and the last would become 0.
constexpr float kEmitterPropertyDefaults[ParticleEmitterObject::kPropertyCount] = {
    2.0f, 2.0f, 2.0f, 100.0f, 10.0f, 1.0f, 1.0f,  // emission ellipsoid, limit, rate, mass
    0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,           // resistance, velocity, explosion
    0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f,     // gravity, life, rotation
    0.0f, 0.0f, 0.1f, 0.2f, 0.0f, 0.0f,           // vibration, size, stretch
    1.0f, 1.0f, 1.0f, 1.0f, 1.0f,                 // colour, lighting multiplier
    1.0f, 1.0f, 1.0f, 1.0f, 1.0f,                 // curve multipliers
    1.0f, 1.0f, 1.0f, 1.0f, 1.0f,
    1.0f, 0.0f, 1.0f, 0.25f, 1.0f, 1.0f};         // parent motion and velocity, frames

} // namespace

ParticleEmitterObject::ParticleEmitterObject() : GraphicsObject(OBJECT_TYPE_PARTICLE_EMITTER)
{
    std::copy_n(kEmitterPropertyDefaults, kPropertyCount, m_properties);
}

ParticleEmitterObject::~ParticleEmitterObject()
{
    // Clones share the curves, so each emitter gives back its own reference and does not delete
    // them.
    for (AnimationData*& track : m_tracks) {
        if (track != nullptr)
            track->release();
        track = nullptr;
    }
}

const char* ParticleEmitterObject::getPropertyName(int index)
{
    return index >= 0 && index < kPropertyCount ? kEmitterPropertyNames[index] : "";
}

BaseObject* ParticleEmitterObject::clone(bool withChildren, uint32_t variationMask)
{
    auto* copy = new ParticleEmitterObject();
    copy->copyFrom(*this);
    copy->m_poolMode = m_poolMode;
    copy->m_frameStart = m_frameStart;
    copy->m_frameRange = m_frameRange;
    copy->m_spawnObjectId = m_spawnObjectId;
    copy->m_rateScale = m_rateScale;
    // Values are copied but curves are shared, each with one more reference for the copy's
    // destructor to release.
    for (int i = 0; i < kPropertyCount; ++i) {
        copy->m_properties[i] = m_properties[i];
        if (m_tracks[i] != nullptr)
            m_tracks[i]->addRef();
        copy->m_tracks[i] = m_tracks[i];
    }
    // Assigned directly because setTextureName would mark the frames unresolved, though the start
    // and range have just been copied.
    copy->m_textureName = m_textureName;
    if (!withChildren)
        return copy;
    copy->copyChildren(*this, variationMask);
    // Instances spawned with this emitter's particles follow them and go with them: a copy of
    // one would stay behind in the clone for good.
    for (int32_t i = copy->getChildrenCount() - 1; i >= 0; --i) {
        // Going backwards keeps the remaining indices right while children are removed.
        if ((copy->getChild(i)->getFlags() & OBJECT_FLAG_NOT_SERIALIZED) != 0)
            copy->removeChild(copy->getChild(i));
    }
    return copy;
}

float ParticleEmitterObject::getRadius() const
{
    // The largest of the three emission sizes, before any scale of the transform.
    return std::max({m_properties[EmitterSizeX], m_properties[EmitterSizeY], m_properties[EmitterSizeZ]});
}

Vector3<float> ParticleEmitterObject::getVector3(int index) const
{
    // Reads three neighbouring slots, so the index must name the first of an x, y, z group; it is
    // not checked.
    return Vector3<float>(m_properties[index], m_properties[index + 1], m_properties[index + 2]);
}

Color ParticleEmitterObject::getColor(int index) const
{
    return Color(m_properties[index], m_properties[index + 1], m_properties[index + 2], m_properties[index + 3]);
}

void ParticleEmitterObject::setTextureName(const HashKey& name)
{
    m_textureName = name;
    // The frame start and range still belong to the former texture until resolveFrames runs.
    addFlag(kFlagFramesUnresolved);
}

bool ParticleEmitterObject::write(OutputStream& stream)
{
    const uint16_t flags = getFlags();
    // The unresolved flag is a run-time state, so it is taken off while the base class writes and
    // put back before the result is tested; a failed write therefore leaves the flags unchanged
    // too.
    removeFlag(kFlagFramesUnresolved);
    const bool written = GraphicsObject::write(stream);
    setFlags(flags);
    if (!written)
        return false;
    ByteWriter out(stream);
    out.u8(kPropertyCount);
    out.f32s(m_properties, kPropertyCount);
    m_textureName.save(out);
    out.u8(EmitterTagPoolMode).u32(m_poolMode);
    out.u8(EmitterTagSpawnObject).u32(m_spawnObjectId);
    out.u8(EmitterTagEnd);
    return out.ok();
}

bool ParticleEmitterObject::read(InputStream& stream)
{
    if (!GraphicsObject::read(stream))
        return false;
    ByteReader in(stream);
    const int count = in.u8();
    if (!in.need(static_cast<long long>(count) * 4))
        return false;
    // The 47 slots are the limit: further stored values are passed over.
    const int kept = std::min(count, static_cast<int>(kPropertyCount));
    // With fewer than 47 stored values the remaining properties keep what they had, which in a new
    // emitter is the defaults.
    for (int i = 0; i < kept; ++i)
        in.readF32(m_properties[i]);
    // Moves past the surplus so that the texture name is read from the right place: a count of 50
    // skips 12 bytes.
    in.skip((count - kept) * 4);
    HashKey name;
    if (!name.load(in))
        return false;
    // Goes through the setter so that a loaded emitter looks up its frames before its first birth.
    setTextureName(name);
    for (;;) {
        const uint8_t tag = in.u8();
        // Tested before the tag is used, so a stream that ends without an end tag fails instead of
        // looping on.
        if (!in.ok())
            return false;
        if (tag == EmitterTagEnd)
            return true;
        if (tag == EmitterTagPoolMode)
            m_poolMode = in.u32();
        else if (tag == EmitterTagSpawnObject)
            m_spawnObjectId = in.u32();
    }
}

bool ParticleEmitterObject::findProperty(uint32_t nameHash, AnimationValueLink& link, uint32_t)
{
    static const PropertyNameTable names(kEmitterPropertyNames);
    const int index = names.find(nameHash);
    link.m_owner = this;
    link.m_property = nameHash;
    // Cleared before the name is tested, so an unknown name leaves the link without a target.
    link.m_data = nullptr;
    if (index < 0)
        return false;
    link.m_valueType = AnimationValueLink::VALUE_TYPE_FLOAT;
    link.m_valueCount = 1;
    link.m_data = &m_properties[index];
    // A curve placed in this slot is the one that emit evaluates for the same property.
    link.m_dataSlot = &m_tracks[index];
    return true;
}

LWParticlePool* ParticleEmitterObject::acquirePool(int keyOffset)
{
    return acquirePool(getService<ParticleWorldSlot>(), keyOffset);
}

LWParticlePool* ParticleEmitterObject::acquirePool(ParticleObject* world, int keyOffset)
{
    if (world == nullptr)
        return nullptr;
    // Each key offset gets its own pool. Keys of different emitters stay apart as long as the
    // offset is not negative and is smaller than the emitter object.
    const intptr_t key = reinterpret_cast<intptr_t>(this) + keyOffset;
    auto* pool = static_cast<LWParticlePool*>(world->getOrCreatePool(key, m_poolFactory));
    // Set on every call, so a pool that already existed under the key also points to this emitter.
    pool->setEmitter(this);
    return pool;
}

void ParticleEmitterObject::resolveFrames()
{
    // Removed before the lookup, so a name without a material or texture is tried once and not on
    // every emission; the former frame values then stay in use until the flag is set again.
    removeFlag(kFlagFramesUnresolved);
    const ObjectCollection::ObjectInfo* entry = librarymaterials::findByName(m_textureName.getHash());
    const Material* material = entry != nullptr ? entry->getMaterial() : nullptr;
    const Texture* texture = material != nullptr ? material->getTexture(0) : nullptr;
    if (texture == nullptr)
        return;
    m_frameStart = static_cast<float>(texture->getFrameIndex());
    m_frameRange = static_cast<float>(texture->getFrameCount());
}

} // namespace kz::graphics::engine
