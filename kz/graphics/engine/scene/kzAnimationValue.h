#pragma once

#include "kz/base/kzReferenceCounted.h"
#include "kz/graphics/engine/scene/kzAnimationValueLink.h"

namespace kz::graphics::engine {

// A named value inside an object that animations write through its link, without blending.
class AnimationValue : public ReferenceCounted {
public:
    AnimationValue() { addRef(); }

    AnimationValue(const AnimationValue&) = delete;
    AnimationValue& operator=(const AnimationValue&) = delete;

    AnimationValueLink& getLink() { return m_link; }
    const AnimationValueLink& getLink() const { return m_link; }
    void setLink(const AnimationValueLink& link) { m_link = link; }

private:
    AnimationValueLink m_link; // all zero until bound
};

} // namespace kz::graphics::engine
