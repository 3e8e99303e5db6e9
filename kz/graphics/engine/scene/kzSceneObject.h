#pragma once

#include <cstdint>

#include "kz/base/kzHashKey.h"
#include "kz/base/kzList.h"
#include "kz/base/kzRef.h"
#include "kz/graphics/engine/scene/kzGraphicsObject.h"

namespace kz::graphics::engine {

class AnimationControl;
class SceneObject;

// What a scene object needs of the physics constraints it owns. The physics module's constraint
// kinds implement it, so this module neither includes nor links the physics library; the physics
// module also registers the reader that builds constraints from after-records.
class SceneConstraint {
public:
    virtual ~SceneConstraint() = default;

    // A copy with the same objects and parameters, not in the world and without names.
    virtual SceneConstraint* clone() = 0;
    virtual void addToWorld() = 0;
    virtual void removeFromWorld() = 0;
    // The kind code stored before the record: 0 spring, 1 ball socket, 2 hinge, 3 generic.
    virtual uint8_t getType() const = 0;
    // The attached object on side 0 or 1, or null.
    virtual BaseObject* getJoinedObject(int index) const = 0;
    // Attaches the object when it is a physics body, else leaves the side empty.
    virtual void joinObject(int index, BaseObject* object) = 0;
    // The kind's record (after the kind code).
    virtual bool write(OutputStream& out, BaseObject* owner) = 0;

    const HashKey& getFirstName() const { return m_firstName; }
    const HashKey& getSecondName() const { return m_secondName; }
    void setNames(const HashKey& first, const HashKey& second)
    {
        m_firstName = first;
        m_secondName = second;
    }

    // The key under which a constraint records and finds an attached object: its identifier, or
    // its name when it has no identifier; 0 for none.
    static uint32_t keyOf(const BaseObject* object);

protected:
    HashKey m_firstName;
    HashKey m_secondName;
};

// The root node of a composite object (sub-type OBJECT_TYPE_SCENE). Besides its children it owns
// the physics constraints among the objects of its tree: they enter and leave the physics world
// with the tree, are cloned with it and are stored after it. It also owns the animation control
// whose clips play onto the objects of its tree; the clips are stored in its after-record.
class SceneObject : public GraphicsObject {
public:
    // Builds the constraint of a kind from its record, resolving objects in the owner's tree.
    // Null with failed clear for a kind it does not know (nothing is read); null with failed set
    // when the record cannot be read.
    using ConstraintReader = SceneConstraint* (*)(uint8_t kind, InputStream& in, SceneObject* owner, bool& failed);

    SceneObject();
    ~SceneObject() override;

    // Children are always copied, filtered by the mask; constraints are copied and re-attached to
    // the matching objects of the copy, not added to the world; clips are copied and bound to the
    // objects of the same names in the copy; its bones bind to its meshes. The copy holds its creator's
    // reference and its world matrices are not updated.
    BaseObject* clone(bool withChildren, uint32_t variationMask) override;
    // Graphics record, then an empty list of former sub-records (one 0 byte).
    bool write(OutputStream& out) override;
    bool read(InputStream& in) override;
    // The clips (each opened by a 1 byte, the list closed by 0), the constraints and the end byte;
    // reading binds the clips to this tree and aligns their rotation tracks.
    bool writeAfter(OutputStream& out) override;
    bool readAfter(InputStream& in) override;
    // The base behaviour, then every constraint enters the world.
    void addToScene(OctreeItem* item) override;
    // Every constraint leaves the world, then the base behaviour.
    void removeFromScene(OctreeItem* item) override;

    // Never null.
    AnimationControl* getAnimationControl() const { return m_animationControl.get(); }

    // The scene object owns the constraint from now on.
    void addConstraint(SceneConstraint* constraint);
    const List<SceneConstraint*>& getConstraints() const { return m_constraints; }
    // The first constraint whose first or second name has the key's hash.
    SceneConstraint* findConstraint(const HashKey& key) const;
    // The first constraint whose first name's kept text contains the text.
    SceneConstraint* findConstraint(const char* text) const;

    // Set by the physics module at start-up; null refuses every constraint list that is not empty.
    static void setConstraintReader(ConstraintReader reader);
    static ConstraintReader getConstraintReader();

private:
    Ref<AnimationControl> m_animationControl;
    List<SceneConstraint*> m_constraints;
};

} // namespace kz::graphics::engine
