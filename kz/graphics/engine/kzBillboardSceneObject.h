#pragma once

#include <cstdint>
#include <vector>

#include "kz/base/kzHashKey.h"
#include "kz/base/kzRef.h"
#include "kz/base/kzVector3.h"
#include "kz/graphics/engine/scene/kzGraphicsObject.h"
#include "kz/graphics/engine/kzParticle.h"

namespace kz::graphics {
class BillboardMeshContainer;
class Material;
} // namespace kz::graphics

namespace kz::graphics::engine {

class BillboardSceneObject;
class ParticleObject;

// One camera-facing quad in a billboard pool, with what the drawing side needs of it beside the
// particle fields (position, size as the width, frame coordinate).
class Billboard : public Particle {
public:
    void release() override { delete this; }
    void update(float) override {}

    float m_pivotX = 0.0f;
    float m_pivotY = 0.0f;
    float m_height = 0.0f;
    // Size factor reached at the far end of a set's level.
    float m_farScale = 0.0f;
    uint32_t m_packedNormal = 0;
    uint32_t m_packedColor = 0;
    uint32_t m_packedMaterial = 0;
    uint32_t m_packedTransmission = 0;
    uint8_t m_meshFlag = 0;
    uint8_t m_lastLevel = 0;
    // Not counted: the object frees its billboards before it goes.
    BillboardSceneObject* m_owner = nullptr;
};

// One of the two shared pools of the billboard particle world (service 41): key 1 holds the single
// billboards, key 2 the billboards of the sets. Not counted against the world's particle limit.
class BillboardPool : public ParticlePool {
public:
    static constexpr int32_t kTypeSimple = 0;
    static constexpr int32_t kTypeMesh = 1;

    BillboardPool();
    // Lets go of the owner.
    ~BillboardPool() override;

    void release() override { delete this; }
    // Billboards do not move on their own.
    void update(float) override {}
    Particle* createParticle() override { return new Billboard(); }

    // Takes a reference to the object, then lets go of the previous one.
    void setOwner(BillboardSceneObject* owner);
    BillboardSceneObject* getOwner() const { return m_owner.get(); }

    // Set when a billboard appeared or disappeared.
    uint8_t m_changed = 0;
    int32_t m_poolType = kTypeSimple;

private:
    Ref<BillboardSceneObject> m_owner;
};

class BillboardPoolFactory : public ParticlePoolFactory {
public:
    ParticlePool* createPool() override { return new BillboardPool(); }
};

// A scene object that does not draw itself: while the billboard visibility pass finds it visible it
// keeps billboards in a shared pool of the billboard particle world, drawn by the billboard
// renderer. Its material's parameters colour them.
class BillboardSceneObject : public GraphicsObject {
public:
    static constexpr int32_t kSinglePoolKey = 1;
    static constexpr int32_t kSetPoolKey = 2;

    // Releases the material; billboards still in the pool are freed first.
    ~BillboardSceneObject() override;

    // Marks the object moved, then the usual update.
    void updateTransformMatrix() override;
    float getBoundingRadius(bool flag) override = 0;

    // The frame's pool work: appear, refresh or disappear by this frame's visibility, then the
    // visibility mark is cleared for the next frame.
    void syncWithPool(ParticleObject* world);
    // The visibility pass marks the objects it found visible this frame.
    void markVisible() { m_visible = true; }
    bool isVisible() const { return m_visible; }
    // Set in the frame the object left the visible set (read by the visibility pass).
    bool hasDisappeared() const { return m_disappeared; }
    virtual bool hasMeshBillboards() const { return false; }

    uint32_t getMaterialId() const { return m_materialId; }
    Material* getMaterial() const { return m_material.get(); }
    // The library material of the name (or of the id the name spells); nothing changes when the
    // library has none.
    void setMaterialByName(const HashKey& name);
    void setMaterialById(uint32_t id);
    // Takes the material (counted) and its parameters; null resets them to the defaults.
    void setMaterial(Material* material);

    bool isMoved() const { return m_moved; }
    int32_t getPoolKey() const { return m_poolKey; }
    const float* getTint() const { return m_tint; }
    const float* getTransmission() const { return m_transmission; }
    int32_t getFrameIndex() const { return m_frameIndex; }
    // The set's position within its current level, 0 to 1 (the drawing side grows its quads by it).
    float getLodFade() const { return m_lodFade; }

    // Channel byte of a value 0 to 1: value x 255, clamped, truncated.
    static uint32_t packChannel(float value);
    static uint32_t packWord(float c0, float c1, float c2, float c3);

protected:
    BillboardSceneObject(uint8_t subType, int32_t poolKey);

    virtual void onDisappear(ParticleObject* world) = 0;
    virtual void p_onAppear(ParticleObject* world) = 0;
    virtual void updateVisible(ParticleObject* world) = 0;

    // The kinds' record after the graphics record: the material as a library id (a hash record
    // without name), a count and that many floats. Reading takes the material by its stored name
    // or id and keeps the first `count` values; further ones are dropped.
    bool writeRecord(OutputStream& out, const float* values, int count);
    bool readRecord(InputStream& in, float* values, int count);
    // The mean of the three components of the world scale: the billboards' size factor.
    float getMeanWorldScale() const;
    // The object's shared pool, made when missing.
    BillboardPool* fetchPool(ParticleObject* world);
    // The material words every billboard of the object carries; u darkens a mesh billboard's
    // colour and spec by its occlusion.
    void packMaterialWords(Billboard& billboard, float u, float alpha) const;
    // The billboard particle world (service 41) while it holds this object's pool, else null: where
    // a departing object frees the billboards it still has.
    ParticleObject* worldHoldingPool() const;

    float m_lodFade = 0.0f;
    float m_tint[3] = {1.0f, 1.0f, 1.0f};
    float m_glossiness = 1.0f;
    float m_spec = 1.0f;
    float m_mask = 0.5f;
    float m_normalStrength = 1.0f;
    float m_transmission[3] = {1.0f, 1.0f, 1.0f};
    float m_ao = 1.0f;
    int32_t m_frameIndex = 0;
    bool m_moved = false;
    bool m_disappeared = false;

private:
    BillboardPoolFactory m_poolFactory;
    int32_t m_poolKey;
    bool m_visible = false;
    bool m_wasVisible = false;
    uint32_t m_materialId = 0;
    Ref<Material> m_material;
};

// A single billboard (kind 20): one quad of its own width and height, drawn from its render
// distance on.
class SingleBillboardSceneObject : public BillboardSceneObject {
public:
    enum Property : int { Width = 0, Height, RenderDistance, PivotX, PivotY, kPropertyCount };
    // Live billboards pool 1 holds at most.
    static constexpr int32_t kMaxBillboards = 10000;

    SingleBillboardSceneObject();
    // Frees its billboard while it has one.
    ~SingleBillboardSceneObject() override;

    BaseObject* clone(bool withChildren, uint32_t variationMask) override;
    // Material (as a library id), then the five properties; further stored values are dropped.
    bool write(OutputStream& out) override;
    bool read(InputStream& in) override;
    bool findProperty(uint32_t nameHash, AnimationValueLink& link, uint32_t objectKey) override;
    // Half the larger of width and height.
    float getBoundingRadius(bool flag) override;
    // From the billboard's render distance to 10000.
    DistanceRange getRenderDistanceRange() const override;

    float getProperty(int index) const { return m_properties[index]; }
    void setProperty(int index, float value) { m_properties[index] = value; }
    Billboard* getBillboard() const { return m_billboard; }

protected:
    void onDisappear(ParticleObject* world) override;
    void p_onAppear(ParticleObject* world) override;
    void updateVisible(ParticleObject* world) override;

private:
    void fill(Billboard& billboard);

    float m_properties[kPropertyCount] = {1.0f, 1.0f, 0.0f, 0.0f, 0.0f};
    Billboard* m_billboard = nullptr;
};

// A billboard set (kind 21): the billboards of a mesh container's distance levels, the level
// chosen by the distance to the viewer.
class BillboardSetObject : public BillboardSceneObject {
public:
    // Live billboards pool 2 holds at most.
    static constexpr int32_t kMaxBillboards = 15000;

    BillboardSetObject();
    // Frees its billboards while it has any, then lets go of the container.
    ~BillboardSetObject() override;

    // The material id, the same container (shared) and the render distances.
    BaseObject* clone(bool withChildren, uint32_t variationMask) override;
    // Material (as a library id), then the two render distances; further stored values are dropped.
    bool write(OutputStream& out) override;
    bool read(InputStream& in) override;
    float getBoundingRadius(bool flag) override;
    // From the first render distance to the container's farthest level (0 without a container).
    DistanceRange getRenderDistanceRange() const override;
    bool hasMeshBillboards() const override { return true; }

    // Takes a reference to the container (null lets the set go without one) and sizes the
    // bounding radius by its box; the levels are added again at the next visible frame.
    void setMeshContainer(BillboardMeshContainer* container);
    BillboardMeshContainer* getMeshContainer() const { return m_meshContainer.get(); }
    // The camera position the visibility pass gives the set for this frame.
    void setViewerPosition(const Vector3<float>& position) { m_viewPoint = position; }
    // The first level (in the container's order) whose range holds the squared distance, or -1.
    int32_t findLevel(float distanceSquared) const;
    // The level with the largest near distance (the later one on ties), or -1 without levels.
    int32_t findFarthestLevel() const;
    int32_t getCurrentLevel() const { return m_currentLevel; }
    const std::vector<Billboard*>& getBillboards() const { return m_billboards; }
    float getRenderDistance(int index) const { return m_renderDistances[index]; }
    void setRenderDistance(int index, float value) { m_renderDistances[index] = value; }

protected:
    void onDisappear(ParticleObject* world) override;
    void p_onAppear(ParticleObject* world) override;
    void updateVisible(ParticleObject* world) override;

private:
    void addParticlesToPool(BillboardPool& pool, int32_t level, bool lastLevel);
    void updateFade(float distanceSquared, int32_t level);
    float viewDistanceSquared() const;

    float m_scale = 1.0f;
    std::vector<Billboard*> m_billboards;
    float m_boundingRadius = -1.0f;
    Vector3<float> m_viewPoint;
    int32_t m_currentLevel = -1;
    kz::Ref<BillboardMeshContainer> m_meshContainer;
    float m_renderDistances[2] = {0.0f, 10000.0f};
};

} // namespace kz::graphics::engine
