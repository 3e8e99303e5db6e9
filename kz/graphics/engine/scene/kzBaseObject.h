#pragma once

#include <cstdint>

#include "kz/base/kzHashKey.h"
#include "kz/base/kzList.h"
#include "kz/base/kzMatrix.h"
#include "kz/base/kzQuaternion.h"
#include "kz/base/kzReferenceCounted.h"
#include "kz/base/kzString.h"
#include "kz/base/kzVector3.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/scene/kzObjectList.h"

namespace kz {

class InputStream;
class OutputStream;
class OctreeItem;

namespace graphics::engine {
struct AnimationAccumulator;
struct AnimationValueLink;
} // namespace graphics::engine

// The node of every scene tree. Children are counted references, the parent is not. The local
// transform lives in a counted ObjectData record that objects share until one of them writes to
// it; world matrices are rebuilt only by updateTransformMatrix, run from a tree's root.
//
// Like every counted object, a BaseObject is born holding one reference: its creator's.
class BaseObject : public ReferenceCounted {
public:
    // The shared transform record. Copies are made by makeDataUnique only.
    class ObjectData : public ReferenceCounted {
    public:
        ObjectData();
        ~ObjectData() override;

        Vector3<float> m_position;
        Quaternion<float> m_rotation;
        Vector3<float> m_scale{1.0f, 1.0f, 1.0f};
        HashKey m_name;
        Vector3<float> m_eulerAngles;                        // radians
        graphics::engine::AnimationAccumulator* m_accumulator = nullptr; // owned
        Matrix<float> m_matrix;  // local matrix; for a root also its world matrix
        float m_boundingRadius = 0.0f; // valid while the owner has OBJECT_FLAG_BOUNDS_VALID

        // A new record (count 1) with this one's transform, name, angles and cached radius; no
        // accumulator and a zero matrix.
        ObjectData* copy() const;
        // The accumulator, created from the current transform on first use.
        graphics::engine::AnimationAccumulator* getAccumulator();

        // The record every object starts with; the process keeps one reference on it.
        static ObjectData* getDefault();

    private:
        ObjectData(const ObjectData&) = delete;
        ObjectData& operator=(const ObjectData&) = delete;
    };

    // Scene event types sent to an octree's listener.
    static constexpr uint32_t kSceneEventEntered = 0;
    static constexpr uint32_t kSceneEventLeft = 1;

    BaseObject(uint8_t type, uint8_t subType);
    ~BaseObject() override;

    BaseObject(const BaseObject&) = delete;
    BaseObject& operator=(const BaseObject&) = delete;

    // ---- Virtual operations, in the order of the object model ----

    // A copy of the same class (count 1); null in the base. The mask filters the children.
    virtual BaseObject* clone(bool withChildren, uint32_t variationMask);
    virtual void updateTransformMatrix();
    virtual void setPosition(const Vector3<float>& position);
    // Translation row of the world matrix.
    virtual Vector3<float> getTransformedPosition() const;
    virtual void setRotationScaleTranslate(const Quaternion<float>& rotation, const Vector3<float>& scale,
                                           const Vector3<float>& position);
    virtual void setScale(const Vector3<float>& scale);
    virtual void setRotation(const Quaternion<float>& rotation);
    // Sets OBJECT_FLAG_EULER_ROTATION; the next updateTransformMatrix rebuilds the rotation.
    virtual void setEulerRotation(const Vector3<float>& radians);
    virtual void setRadius(float radius);
    virtual float getRadius() const;
    virtual float getRadiusWithoutScale() const;
    // Own and children's extent in world scale; cached in an unshared record, except on a thread
    // that holds a BoundsCacheHold.
    virtual float getBoundingRadius(bool flag);
    virtual void addChild(BaseObject* child);
    virtual void removeChild(BaseObject* child);
    virtual void removeChildren();
    // The object record of object streams. False when the record cannot be written or read
    // whole (a stream that ends inside a record, lengths beyond what remains); after a failed
    // read the object holds what arrived and must be dropped.
    virtual bool write(OutputStream& out);
    virtual bool read(InputStream& in);
    // The after-record, written after the whole tree; nothing in the base.
    virtual bool writeAfter(OutputStream& out);
    virtual bool readAfter(InputStream& in);
    virtual void releaseViewData(uint32_t viewKey);
    // Scene membership: children are announced entering before their parent, and leaving after it.
    virtual void addToScene(OctreeItem* item);
    virtual void removeFromScene(OctreeItem* item);
    virtual void octreeItemFlagsChanged(OctreeItem* item);
    virtual void update(float seconds);
    // Property binding by name hash; see kzPropertyBlock.cpp.
    virtual bool findProperty(uint32_t nameHash, graphics::engine::AnimationValueLink& link, uint32_t objectKey);
    virtual void listProperties(List<String>& list);
    virtual void setVariation(uint32_t mask);
    virtual void setPropertyData(graphics::engine::AnimationValueLink& link, const void* source, int32_t byteCount);
    virtual void updateChildren(float seconds);
    // Binds a skinning bone to the meshes of the object's subtree that it deforms; a copied tree
    // rebinds its bones through this. Every other kind has nothing to bind.
    virtual void bindToMeshes(BaseObject* /*object*/) {}
    // Flags 0, the shared default record, no parent. Children, identifier and radius stay.
    virtual void reset();
    virtual uint8_t getSubType() const;

    // ---- Record and transform ----

    uint8_t getType() const { return m_type; }
    // The sub-type the object was made with, as records store it; getSubType may report another.
    uint8_t getSubTypeByte() const { return m_subType; }
    const Vector3<float>& getPosition() const { return m_data->m_position; }
    const Quaternion<float>& getRotation() const { return m_data->m_rotation; }
    const Vector3<float>& getScale() const { return m_data->m_scale; }
    // The accessors above and getName hand out the record's own fields, which may be shared with
    // other objects: write only through the setters.
    const HashKey& getName() const { return m_data->m_name; }
    void setName(const HashKey& name);
    ObjectData* getData() const { return m_data; }
    // Gives this object a record of its own when the current one is shared.
    void makeDataUnique();

    const HashKey& getIdentifier() const { return m_identifier; }
    void setIdentifier(const HashKey& identifier) { m_identifier = identifier; }

    uint16_t getFlags() const { return m_flags; }
    void addFlag(uint16_t bits) { m_flags = static_cast<uint16_t>(m_flags | bits); }
    void removeFlag(uint16_t bits) { m_flags = static_cast<uint16_t>(m_flags & ~bits); }
    // Only the low 16 bits of a stored flag value.
    void setFlags(uint16_t flags) { m_flags = flags; }

    uint32_t getVariation() const { return m_variation; }
    float getUserValue() const { return m_userValue; }
    void setUserValue(float value) { m_userValue = value; }
    // The game's record of the object (a placed track object's data), or null. The object does
    // not own it and copies do not carry it.
    void* getGameData() const { return m_gameData; }
    void setGameData(void* data) { m_gameData = data; }

    OctreeItem* getOctreeItem() const { return m_octreeItem; }
    void setOctreeItem(OctreeItem* item) { m_octreeItem = item; }

    // The game tick of the object's last water splash; 0 until one happens. Copies start at 0.
    uint32_t getLastSplashTick() const { return m_lastSplashTick; }
    void setLastSplashTick(uint32_t tick) { m_lastSplashTick = tick; }

    // ---- Tree ----

    BaseObject* getParent() const { return m_parent; }
    // The pointer only: no reference, no child entry.
    void setParent(BaseObject* parent) { m_parent = parent; }
    int32_t getChildrenCount() const { return m_childCount; }
    BaseObject* getChild(int32_t index) const { return m_children[index]; }
    BaseObject* getFirstChild() const { return m_childCount > 0 ? m_children[0] : nullptr; }
    // The sibling after this object, or null.
    BaseObject* getNext() const;

    // World matrix: the own one once updated under a parent, else the record's matrix.
    const Matrix<float>& getTransformMatrix() const
    {
        return m_ownWorldMatrix != nullptr ? *m_ownWorldMatrix : m_data->m_matrix;
    }
    Quaternion<float> getTransformedRotation() const;
    Vector3<float> getTransformedScale() const;
    Vector3<float> getEulerRotation() const;
    float getChildrenBoundingRadius(bool flag, float scale);
    void updateChildrenTransformation();

    // Clears OBJECT_FLAG_BOUNDS_VALID on this object and every ancestor.
    void invalidateBounds();

    // ---- Queries and copies (kzObjectQueries.cpp) ----

    // This object, then each child's subtree (pre-order). Stops with a warning when the list is full.
    void collectObjects(ObjectList& list);
    // Matches of type and sub-type in pre-order; subtrees outside the variation mask (other than
    // the starting object) are skipped; a matching serialized object narrows the mask to its own
    // variation below it. Stops with a warning when the list is full.
    void collectObjectsOfKind(ObjectList& list, uint8_t type, uint8_t subType, bool useSubTypeOperation,
                              uint32_t variationMask);
    // The same into a caller's array of `capacity` pointers; returns the number written.
    int32_t collectObjectsOfKind(BaseObject** objects, int32_t capacity, uint8_t type, uint8_t subType,
                                 bool useSubTypeOperation, uint32_t variationMask);
    // First object of the subtree, this one first, whose identifier or name has the key's hash.
    BaseObject* findObject(const HashKey& key);
    BaseObject* findObject(uint32_t hash);
    // First direct child whose name or identifier has the key's hash, and its index; (null,
    // child count) when none.
    BaseObject* findChild(const HashKey& key, int32_t& index) const;
    // Variation, shared record, radius, identifier and flags of the source.
    void copyFrom(const BaseObject& source);
    // Clones of the source's children that the mask keeps, appended to this object.
    void copyChildren(const BaseObject& source, uint32_t variationMask);

    // ---- Properties (kzPropertyBlock.cpp) ----

    // A new link (the caller deletes it) when this object has the property, else null.
    graphics::engine::AnimationValueLink* getValueLink(uint32_t nameHash);
    // Reads one property block. False when the stream ends inside it.
    bool readProperties(InputStream& in, bool keyed);

    // Told when an object flagged OBJECT_FLAG_MANAGED is destroyed (the object-file cache).
    using ManagedObjectHook = void (*)(BaseObject* object);
    static void setManagedObjectHook(ManagedObjectHook hook);
    // Told of every object's destruction, at its start (script references clear their cells).
    using DestroyedHook = void (*)(BaseObject* object);
    static void setDestroyedHook(DestroyedHook hook);

protected:
    // The shared part of the transform update variants.
    struct TransformRules {
        bool testDoNotTransform;     // honour OBJECT_FLAG_DO_NOT_TRANSFORM
        bool eulerAnimatedRotation;  // animated rotation from the Euler sums when the flag is set
        bool clearEulerAfterAnimation;
        // Clear OBJECT_FLAG_EULER_ROTATION once the angles became the rotation.
        bool clearEulerAfterConversion = false;
        // Build the local matrix with the object's scale.
        bool withScale = true;
        // When set, the local matrix turns by (record rotation x this rotation) instead of the
        // record rotation alone; the record keeps its own rotation.
        const Quaternion<float>* extraRotation = nullptr;
    };
    void updateTransformWith(const TransformRules& rules);
    // Steps of the update: resolve the accumulator; rebuild the local and world matrices.
    void resolveAnimation(const TransformRules& rules);
    void rebuildMatrices(bool withScale = true, const Quaternion<float>* extraRotation = nullptr);
    void transformChildren();

    // Reads/writes the base record (fields, names and tagged sections).
    bool readBaseRecord(InputStream& in);
    bool writeBaseRecord(OutputStream& out);

    uint8_t m_type;
    uint8_t m_subType;
    uint16_t m_flags = 0;
    int32_t m_childCount = 0;
    int32_t m_childCapacity = 0;
    // One reference per child, held by hand: the tree's walks read the array itself, and a child
    // is released where it is cut out of it.
    BaseObject** m_children = nullptr;
    BaseObject* m_parent = nullptr; // view
    uint32_t m_variation = OBJECT_VARIATION_ALL;
    float m_radius = 0.0f;
    // The shared record, one reference held by hand: copied on write by its count, and swapped for
    // the default record while the destructor tells the listeners.
    ObjectData* m_data = nullptr;
    Matrix<float>* m_ownWorldMatrix = nullptr;
    OctreeItem* m_octreeItem = nullptr;
    HashKey m_identifier;
    float m_userValue = 0.0f;
    void* m_gameData = nullptr;
    uint32_t m_lastSplashTick = 0;

private:
    void appendChild(BaseObject* child);
    bool collectInto(BaseObject** objects, int32_t capacity, int32_t& count);
    bool collectKindInto(BaseObject** objects, int32_t capacity, int32_t& count, uint8_t type,
                         uint8_t subType, bool useSubTypeOperation, uint32_t variationMask);
};

// While one lives on a thread, the bounding radii found there are not cached: a cached radius is
// still used, but neither the record nor the object's flags are written. For a row that measures
// objects that another row walks at the same time (the editor's scans on the Logic row while the
// Culler reads the same objects' flags). Holds nest.
class BoundsCacheHold {
public:
    BoundsCacheHold();
    ~BoundsCacheHold();
    BoundsCacheHold(const BoundsCacheHold&) = delete;
    BoundsCacheHold& operator=(const BoundsCacheHold&) = delete;

    // Whether the calling thread holds one.
    static bool isHeld();
};

// Delivers a scene event (BaseObject::kSceneEventEntered / kSceneEventLeft) for the object to the
// listener of the octree the item is in; nothing when the item is not in an octree or that octree
// has no listener. Defined with the scene events (kzSceneEvent.cpp).
void sendSceneEvent(OctreeItem* item, uint32_t type, BaseObject* object);

} // namespace kz
