/*
 * Tints the emitters of placed particle effects, switches their sounds, and saves and loads both
 * settings. Tints start from the prototype's colours, not from the placed object's, so repeated
 * changes do not build up on each other. captureBaseColors therefore has to run before setColor or
 * setAlpha can have an effect. The sound setting has no field: it is read back from the hide flag
 * of the sound objects. For static effects, changes of colour, alpha or place also reset the
 * track's static particles.
 */
#include "Source/gameplay/managers/tParticleEffectManager.h"

#include "Source/GameUtils/tObjectKindChecks.h"
#include "Source/gameplay/Editor/tObjectProperty.h"
#include "Source/gameplay/camera/tCameraRecordObjects.h"
#include "Source/gameplay/managers/tFiniteFieldScope.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "Source/tGameBase.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzDBValue.h"
#include "kz/base/kzHashKey.h"
#include "kz/graphics/engine/kzParticleEmitterObject.h"
#include "kz/soundsystem/kzSoundObject.h"

#include <algorithm>

namespace {

using kz::graphics::engine::ParticleEmitterObject;

bool particleEffectDefinitionStatic(const kz::BaseObject* object)
{
    // The key is built once, on the first call. An object without the property counts as not
    // static.
    static const kz::HashKey key("static");
    const kz::DBValue* value = ObjectProperty::getValueForObject(object, key);
    return value != nullptr && value->getBooleanValue();
}

} // namespace

// ---- Record ----

void ParticleEffectRecord::initDefault()
{
    captureBaseColors();
    m_static = particleEffectDefinitionStatic(m_object);
    // White at alpha 1 is the neutral tint, so the emitters are not written here.
    m_color = kz::Color(1.0f, 1.0f, 1.0f, 1.0f);
    m_alpha = 1.0f;
    setSoundEnabled(true);
}

void ParticleEffectRecord::initCopy(const ParticleEffectRecord& source)
{
    // Base colours and the static mark come from the record's own object; only colour, alpha and
    // sound are taken from the source.
    captureBaseColors();
    m_static = particleEffectDefinitionStatic(m_object);
    setColor(source.m_color.r, source.m_color.g, source.m_color.b);
    setAlpha(source.m_alpha);
    setSoundEnabled(source.isSoundEnabled());
}

void ParticleEffectRecord::setColor(float r, float g, float b)
{
    // The alpha inside m_color stays 1; the effect's real alpha is m_alpha.
    m_color = kz::Color(r, g, b, 1.0f);
    applyColors();
    refreshStatic();
}

void ParticleEffectRecord::setAlpha(float alpha)
{
    m_alpha = alpha;
    applyColors();
    refreshStatic();
}

// The alpha of color is ignored in favour of the separate argument.
kz::Color ParticleEffectRecord::tint(const kz::Color& base, const kz::Color& color, float alpha)
{
    return base.modulate(kz::Color(color.r, color.g, color.b, alpha));
}

void ParticleEffectRecord::captureBaseColors()
{
    m_baseColors.clear();
    const TrackObjectData* data = TrackObjectData::of(m_object);
    // Without a prototype the list stays empty, and applyColors then changes no emitter.
    kz::BaseObject* model = data != nullptr && data->entry != nullptr ? data->entry->getPrototypeObject() : nullptr;
    if (model == nullptr)
        return;
    kz::ObjectList emitters;
    model->collectObjectsOfKind(emitters, kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_PARTICLE_EMITTER, false,
                                m_object->getVariation());
    for (int32_t i = 0; i < emitters.getCount(); ++i) {
        // One shared variation bit is enough: 3 & 2 keeps the emitter, 1 & 2 gives 0 and drops it.
        if ((emitters[i]->getVariation() & m_object->getVariation()) == 0)
            continue;
        if (auto* emitter = dynamic_cast<ParticleEmitterObject*>(emitters[i]))
            m_baseColors.pushBack(emitter->getColor(ParticleEmitterObject::ColorR));
    }
}

void ParticleEffectRecord::applyColors()
{
    kz::ObjectList emitters;
    m_object->collectObjectsOfKind(emitters, kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_PARTICLE_EMITTER, false,
                                   kz::OBJECT_VARIATION_ALL);
    // Colours and emitters are paired by position alone, so the placed object has to list its
    // emitters in the prototype's order. The smaller count keeps the index inside both lists.
    const int32_t count = std::min(emitters.getCount(), static_cast<int32_t>(m_baseColors.getCount()));
    for (int32_t i = 0; i < count; ++i) {
        auto* emitter = dynamic_cast<ParticleEmitterObject*>(emitters[i]);
        if (emitter == nullptr)
            continue;
        const kz::Color colour = tint(m_baseColors[i], m_color, m_alpha);
        const float values[4] = {colour.r, colour.g, colour.b, colour.a};
        // Relies on the four colour properties following ColorR in the order r, g, b, a.
        for (int c = 0; c < 4; ++c)
            emitter->setProperty(ParticleEmitterObject::ColorR + c, values[c]);
    }
}

void ParticleEffectRecord::setSoundEnabled(bool enabled)
{
    objectkinds::forEachInTree(m_object, [enabled](kz::BaseObject* object) {
        if (!objectkinds::isGraphicsKind(object, kz::OBJECT_TYPE_SOUND))
            return;
        const uint16_t flags = object->getFlags();
        // Only the hide bit changes; the object's other flags are kept.
        object->setFlags(enabled ? flags & ~kz::OBJECT_FLAG_HIDE : flags | kz::OBJECT_FLAG_HIDE);
        if (auto* sound = dynamic_cast<kz::graphics::engine::SoundObject*>(object))
            sound->releaseSources();
    });
}

// The first sound object found decides, which is enough because setSoundEnabled gives all of them
// the same state. An effect without sounds reports true.
bool ParticleEffectRecord::isSoundEnabled() const
{
    bool found = false;
    bool enabled = true;
    objectkinds::forEachInTree(m_object, [&](kz::BaseObject* object) {
        // The callback cannot end the walk, so later objects are passed over once one is found.
        if (found || !objectkinds::isGraphicsKind(object, kz::OBJECT_TYPE_SOUND))
            return;
        found = true;
        enabled = (object->getFlags() & kz::OBJECT_FLAG_HIDE) == 0;
    });
    return enabled;
}

// Does nothing for effects that are not static, or while there is no game or track, so the setters
// can call it freely.
void ParticleEffectRecord::refreshStatic()
{
    if (!m_static)
        return;
    GameBase* game = GameBase::getInstance();
    if (game != nullptr && game->m_pTrack != nullptr)
        game->m_pTrack->resetStaticParticles();
}

// The caller passes the sound state because the record keeps no copy of it: it exists only as
// flags on the objects. Colour and alpha come from the record, and the base colours are taken anew
// before they are applied.
void ParticleEffectRecord::reapply(bool soundEnabled)
{
    captureBaseColors();
    setColor(m_color.r, m_color.g, m_color.b);
    setAlpha(m_alpha);
    setSoundEnabled(soundEnabled);
}

// The field order must match read: colour, alpha, sound. Alpha is written on its own because the
// colour goes out as RGB only.
void ParticleEffectRecord::write(kz::ByteWriter& out) const
{
    TrackLoader::writeColorRGB(out, m_color);
    out.f32(m_alpha).boolean(isSoundEnabled());
}

void ParticleEffectRecord::read(kz::ByteReader& in, int32_t version)
{
    const kz::Color color = TrackLoader::readColorRGB(in);
    // Version 0 holds just the colour and gets alpha 1; version 1 adds alpha and version 2 the
    // sound.
    const float alpha = version >= 1 ? in.f32() : 1.0f;
    // For older versions the check on the left stops the read, so no byte is consumed.
    const bool sound = version >= 2 && in.boolean();
    if (!in.ok())
        return;
    // Set directly and before setColor, which applies colour and alpha together; going through
    // setAlpha would write the emitters and reset static particles twice.
    m_alpha = alpha;
    setColor(color.r, color.g, color.b);
    // Older chunks say nothing about sound, so the present state stays.
    if (version >= 2)
        setSoundEnabled(sound);
}

// ---- Manager ----

bool ParticleEffectManager::isEffectObject(const kz::BaseObject* object)
{
    const TrackObjectData* data = TrackObjectData::of(object);
    return data != nullptr && data->entry != nullptr && (data->entry->gameGroupFlags & kEffectDefinition) != 0;
}

ParticleEffectRecord* ParticleEffectManager::addObject(kz::BaseObject* object, kz::BaseObject* source)
{
    if (object == nullptr || !isEffectObject(object))
        return nullptr;
    auto* record = new ParticleEffectRecord(object);
    if (const ParticleEffectRecord* original = source != nullptr ? findParticleEffect(source) : nullptr)
        record->initCopy(*original);
    else
        record->initDefault();
    // Storing comes last: it deletes a record the object already had, which may be the source read
    // above.
    return m_records.store(object, record);
}

void ParticleEffectManager::onObjectMoved(kz::BaseObject* object)
{
    if (ParticleEffectRecord* record = findParticleEffect(object))
        record->refreshStatic();
}

// Records are written without count or owner, so readChunk depends on the same list order.
void ParticleEffectManager::writeChunk(kz::ByteWriter& out, const CameraRecordObjects& objects) const
{
    for (const ParticleEffectRecord* record : m_records)
        if (objects.isSaved(record->getObject()))
            record->write(out);
}

void ParticleEffectManager::readChunk(kz::ByteReader& in, const CameraRecordObjects& objects, int32_t version)
{
    // Lives for the whole loop, and its destructor ends the replacing on the early return as well.
    const FiniteFieldScope finite(in, "PAR");
    for (ParticleEffectRecord* record : m_records) {
        if (!in.ok())
            return;
        // Records of objects from outside this load have no bytes here and must leave the reader
        // where it is.
        if (objects.isLoaded(record->getObject()))
            record->read(in, version);
    }
}
