#pragma once

#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/logic/tTriggerObjectFilter.h"
#include "Source/gameplay/managers/tObjectRecordList.h"
#include "kz/base/kzOrderedMap.h"
#include "kz/base/kzVector3.h"

#include <cstdint>

class CameraRecordObjects;
class Track;
class GuideLineSink;

namespace kz {
class BaseObject;
class ByteReader;
class ByteWriter;
namespace graphics::engine {
class ParticleEffectorObject;
}
} // namespace kz

// Which objects an area force acts on.
enum AreaForceListType : uint32_t {
    AreaForceListInclude = 0, // only the matching objects
    AreaForceListExclude = 1, // every object but the matching ones
};

// One placed area force: the effector under its object holds the force's settings; the force adds
// the object filter and the editor state. Without an effector the effector's settings read as 0
// and are not kept.
class AreaForceObject {
public:
    using Effector = kz::graphics::engine::ParticleEffectorObject;
    using Filter = TriggerSystem::TriggerObjectFilter;
    // The contact classes of the four category toggles, in toggle order.
    static constexpr uint8_t kCategoryBits[4] = {0x01, 0x40, 0x08, 0x20};
    static constexpr uint8_t kDefaultCategoryMask = 0x69;

    AreaForceObject(Track& track, kz::BaseObject* object);

    kz::BaseObject* getObject() const { return m_object; }
    Effector* getEffector() const { return m_effector; }
    // The first effector under the object becomes the force's.
    void bindEffector();

    // A new force's settings.
    void initDefault();
    // The settings and lists of another force.
    void initCopy(const AreaForceObject& source);

    // ---- Object lists ----
    void assignInstances(const Filter::Instances& instances) { m_filter.assignInstances(instances); }
    void setInstances(const Filter::ObjectList& objects) { m_filter.setInstances(objects); }
    void removeInstance(kz::BaseObject* object) { m_filter.removeInstance(object); }
    bool isInstance(kz::BaseObject* object) const { return m_filter.hasInstance(object); }
    const Filter::Instances& getInstances() const { return m_filter.getInstances(); }
    void assignTypes(const Filter::Types& types) { m_filter.assignTypes(types); }
    void setTypes(const Filter::ObjectList& objects) { m_filter.setTypes(objects); }
    void addTypeObject(kz::BaseObject* object) { m_filter.addType(object); }
    void removeTypeObject(kz::BaseObject* object) { m_filter.removeTypeEntriesOf(object); }
    bool hasTypeObject(kz::BaseObject* object) const { return m_filter.hasTypeEntryOf(object); }
    const Filter::Types& getTypes() const { return m_filter.getTypes(); }
    // The type keys computed afresh (glue groups may have changed).
    void rekeyTypes() { m_filter.rekeyTypes(); }

    // ---- Settings ----
    bool isEnabled() const;
    void setEnabled(bool enabled);
    bool isInverted() const;
    void setInverted(bool inverted);
    float getEffectFade() const;
    void setEffectFade(float fade);
    float getDamping() const;
    void setDamping(float damping);
    float getReject() const;
    void setReject(float reject);
    bool getApplyDamage() const;
    void setApplyDamage(bool on);
    // The push along the effector's Y axis; the arrow marker shows it.
    void setAmount(float amount);
    float getAmount() const;
    // The size object's and the visualisation's scale.
    void setSize(float size);
    float getSize() const;
    // 0 sphere, 1 box: the object is rebuilt as the other variation, its settings kept.
    void setShape(float shape);
    float getShape() const;
    uint8_t getCategoryMask() const { return static_cast<uint8_t>(m_filter.getClassMask()); }
    void setCategoryMask(uint8_t mask) { m_filter.setClassMask(mask); }
    uint32_t getListType() const { return m_filter.getListType(); }
    // The editor's value: 1 or more excludes, anything else includes.
    void setListType(int32_t value) { m_filter.setListType(value >= 1 ? AreaForceListExclude : AreaForceListInclude); }
    bool getShowVisualization() const { return m_showVisualization != 0; }
    void setShowVisualization(bool on) { m_showVisualization = on ? 1 : 0; }

    // Whether the force leaves the body alone: its own object's bodies always, others by the list.
    bool excludes(kz::BaseObject* body) const;

    // Where the size object stands, and its offset from the force object in the object's frame.
    kz::Vector3<float> getInnerPosition() const;
    kz::Vector3<float> getInnerOffset() const;
    void setVisualizationVisible(bool visible);
    // Editor: a line from the force to every object of its lists, blue to the instances and cyan
    // to the types' example objects.
    void drawLinks(GuideLineSink& lines) const;

    void write(kz::ByteWriter& out, const CameraRecordObjects& objects) const;
    // The fields of the version; a record cut short changes nothing.
    void read(kz::ByteReader& in, const CameraRecordObjects& objects, int32_t version);

private:
    // Child i of the holder: 0 the size object, 1 the arrow marker, 2 the visualisation.
    kz::BaseObject* holderChild(int index) const;
    // The effector's velocity as (0, amount, 0).
    void setUpright(float amount);

    Track& m_track;
    kz::BaseObject* m_object;
    Effector* m_effector = nullptr;
    Filter m_filter{kDefaultCategoryMask};
    uint8_t m_showVisualization = 0;
};

// The track's area forces, found by their object or by their effector.
class AreaForceManager {
public:
    // The library type of an area force; variation 1 is the sphere, 2 the box.
    static constexpr int32_t kChunkVersion = 7;

    explicit AreaForceManager(Track& track) : m_track(track) {}
    AreaForceManager(const AreaForceManager&) = delete;
    AreaForceManager& operator=(const AreaForceManager&) = delete;

    AreaForceObject* addObject(kz::BaseObject* object, kz::BaseObject* source);
    // The object leaves every force's lists; its own force goes.
    void removeObject(kz::BaseObject* object);
    AreaForceObject* findAreaForce(kz::BaseObject* object) const { return m_forces.find(object); }
    AreaForceObject* findByEffector(const kz::BaseObject* effector) const;
    const kz::List<AreaForceObject*>& getForces() const { return m_forces.list(); }
    // The force's effector entry follows a rebuilt model.
    void renewEffector(AreaForceObject& force);

    void reset();
    // Visualisations shown in visibility modes 2 and 4.
    void onVisibilityModeChanged(int32_t mode);
    void updateVisualization();
    // Editor: every force's lines; nothing without a renderer.
    void drawLinks() const;

    void writeChunk(kz::ByteWriter& out, const CameraRecordObjects& objects) const;
    void readChunk(kz::ByteReader& in, const CameraRecordObjects& objects, int32_t version);

private:
    bool editorStateShowsVisuals() const;

    Track& m_track;
    ObjectRecordList<AreaForceObject> m_forces;
    kz::OrderedMap<const kz::BaseObject*, AreaForceObject*> m_byEffector;
};

// The area force of an object on the track; null without a track, its manager or a force.
const AreaForceObject* findTrackAreaForce(const Track* track, kz::BaseObject* object);
