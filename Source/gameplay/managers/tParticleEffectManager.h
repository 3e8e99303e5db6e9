#pragma once

#include "Source/gameplay/managers/tObjectRecordList.h"
#include "kz/base/kzColor.h"
#include "kz/base/kzDynamicArray.h"

#include <cstdint>

class CameraRecordObjects;
class Track;

namespace kz {
class BaseObject;
class ByteReader;
class ByteWriter;
} // namespace kz

// One placed effect object: the tint and alpha of its particle emitters and whether its sounds
// play. The i-th emitter shows base colour i × (r, g, b, alpha).
class ParticleEffectRecord {
public:
    explicit ParticleEffectRecord(kz::BaseObject* object) : m_object(object) {}

    kz::BaseObject* getObject() const { return m_object; }
    const kz::Color& getColor() const { return m_color; }
    float getAlpha() const { return m_alpha; }
    bool isStatic() const { return m_static; }
    const kz::DynamicArray<kz::Color>& getBaseColors() const { return m_baseColors; }

    // A new object: the model's colours stay (white, alpha 1), its sounds play.
    void initDefault();
    // An object copied from another: the source's tint, alpha and sound setting.
    void initCopy(const ParticleEffectRecord& source);

    void setColor(float r, float g, float b);
    void setAlpha(float alpha);
    // Sound objects under the object are shown (enabled) or hidden, and restart.
    void setSoundEnabled(bool enabled);
    // The first sound object is not hidden; true without sound objects.
    bool isSoundEnabled() const;
    // Static effects are simulated again with the current settings.
    void refreshStatic();
    // After the object's model was rebuilt: base colours, tint, alpha and sounds again.
    void reapply(bool soundEnabled);

    // The colour an emitter of the base colour shows under the tint and alpha.
    static kz::Color tint(const kz::Color& base, const kz::Color& color, float alpha);

    void write(kz::ByteWriter& out) const;
    // The fields of the version; a record cut short changes nothing.
    void read(kz::ByteReader& in, int32_t version);

private:
    void captureBaseColors();
    // Every emitter under the object gets its tinted base colour.
    void applyColors();

    kz::BaseObject* m_object;
    kz::Color m_color{1.0f, 1.0f, 1.0f, 1.0f};
    float m_alpha = 1.0f;
    kz::DynamicArray<kz::Color> m_baseColors;
    bool m_static = false;
};

// The track's effect objects: objects whose definition carries the effect flag.
class ParticleEffectManager {
public:
    // The definition flag of effect objects.
    static constexpr uint32_t kEffectDefinition = 0x2000u;
    static constexpr int32_t kChunkVersion = 2;

    ParticleEffectManager() = default;
    ParticleEffectManager(const ParticleEffectManager&) = delete;
    ParticleEffectManager& operator=(const ParticleEffectManager&) = delete;

    ParticleEffectRecord* addObject(kz::BaseObject* object, kz::BaseObject* source);
    void removeObject(kz::BaseObject* object) { m_records.remove(object); }
    ParticleEffectRecord* findParticleEffect(kz::BaseObject* object) const { return m_records.find(object); }
    const kz::List<ParticleEffectRecord*>& getRecords() const { return m_records.list(); }
    void onObjectMoved(kz::BaseObject* object);

    void writeChunk(kz::ByteWriter& out, const CameraRecordObjects& objects) const;
    void readChunk(kz::ByteReader& in, const CameraRecordObjects& objects, int32_t version);

    // Whether the object's definition carries the effect flag.
    static bool isEffectObject(const kz::BaseObject* object);

private:
    ObjectRecordList<ParticleEffectRecord> m_records;
};
