#pragma once

#include "kz/graphics/engine/kzGraphicsObject.h"

namespace kz::graphics::engine {

class AnimationControl;

// The root node of a composite object (sub-type OBJECT_TYPE_SCENE). Besides its children it is
// to own an animation control and the physics constraints among the objects of its tree; both
// join later (animation control and containers; the constraint list with its part of clone,
// scene membership and the after-record). Until then the control is null, and an after-record
// that holds containers or constraints fails its read.
class SceneObject : public GraphicsObject {
public:
    SceneObject();
    ~SceneObject() override;

    // Children are always copied, filtered by the mask; the copy holds its creator's reference
    // and its world matrices are not updated.
    BaseObject* clone(bool withChildren, uint32_t variationMask) override;
    // Graphics record, then an empty list of former sub-records (one 0 byte).
    bool write(OutputStream& out) override;
    bool read(InputStream& in) override;
    // Containers (none yet), constraint count (0) and the end byte.
    bool writeAfter(OutputStream& out) override;
    bool readAfter(InputStream& in) override;

    AnimationControl* getAnimationControl() const { return m_animationControl; }

private:
    AnimationControl* m_animationControl = nullptr;
};

} // namespace kz::graphics::engine
