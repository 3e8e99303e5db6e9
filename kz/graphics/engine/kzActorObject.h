#pragma once

#include "kz/base/kzRef.h"
#include "kz/graphics/engine/scene/kzGraphicsObject.h"

namespace kz::graphics::engine {

class AnimationControl;

// An object tree with an animation player of its own (sub-type OBJECT_TYPE_ACTOR); its animation
// containers travel in the after-record. Copies share the player.
class ActorObject : public GraphicsObject {
public:
    ActorObject();
    ~ActorObject() override;

    // A new actor sharing the player, always with the children the mask keeps.
    BaseObject* clone(bool withChildren, uint32_t variationMask) override;
    // The base and graphics records and a byte 0.
    bool write(OutputStream& out) override;
    bool read(InputStream& in) override;
    // Each container after a byte 1, then two bytes 0.
    bool writeAfter(OutputStream& out) override;
    // Containers until a byte 0, one more byte; the player is then prepared for playing.
    bool readAfter(InputStream& in) override;

    AnimationControl* getAnimationControl() const { return m_animationControl.get(); }

private:
    Ref<AnimationControl> m_animationControl;
};

} // namespace kz::graphics::engine
