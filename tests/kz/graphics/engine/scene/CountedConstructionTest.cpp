#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "kz/base/kzRef.h"
#include "kz/graphics/engine/scene/kzAnimation.h"
#include "kz/graphics/engine/scene/kzAnimationContainer.h"
#include "kz/graphics/engine/scene/kzAnimationControl.h"
#include "kz/graphics/engine/scene/kzAnimationObject.h"
#include "kz/graphics/engine/scene/kzAnimationValue.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/scene/kzSceneObject.h"

namespace {

using kz::Ref;
using kz::graphics::engine::Animation;
using kz::graphics::engine::AnimationContainer;
using kz::graphics::engine::AnimationControl;
using kz::graphics::engine::AnimationData;
using kz::graphics::engine::AnimationObject;
using kz::graphics::engine::AnimationValue;
using kz::graphics::engine::DummyObject;
using kz::graphics::engine::SceneObject;
using BaseObjectData = kz::BaseObject::ObjectData;

// Every counted class of the scene core, made the way its owners make it: a new object holds its
// creator's reference and nothing more, and the one release its creator gives back frees it
// (LeakSanitizer sees any reference left over).
TEST(CountedConstruction, SceneObjectsAreBornWithTheirCreatorsReference)
{
    Ref<SceneObject> scene = Ref<SceneObject>::adopt(new SceneObject());
    AnimationControl* control = scene->getAnimationControl();
    AnimationContainer* clip = control->addContainer(kz::HashKey("clip", true));
    Animation* animation = clip->createAnimation(kz::HashKey("walk", true));
    Ref<Animation> copy = Ref<Animation>::adopt(animation->clone());
    Ref<DummyObject> dummy = Ref<DummyObject>::adopt(new DummyObject());
    Ref<BaseObjectData> data = Ref<BaseObjectData>::adopt(dummy->getData()->copy());
    Ref<AnimationControl> control2 = kz::makeRef<AnimationControl>();
    Ref<AnimationData> channels = kz::makeRef<AnimationData>();

    const std::vector<std::pair<std::string, const kz::ReferenceCounted*>> made = {
        {"AnimationControl, the scene's", control},
        {"AnimationControl, a new one", control2.get()},
        {"AnimationData, a new one", channels.get()},
        {"Animation, the clip's", animation},
        {"Animation, a clone", copy.get()},
        {"AnimationObject, the control's", control->addObject(0, kz::HashKey("target", true))},
        {"AnimationValue, the control's", control->addValue()},
        {"BaseObject", dummy.get()},
        {"BaseObject::ObjectData, a copy", data.get()},
        {"SceneObject", scene.get()},
    };
    for (const auto& [name, object] : made) {
        SCOPED_TRACE(name);
        EXPECT_EQ(object->getReferenceCount(), 1);
    }
    // The data a clone shares is held by both animations and nothing else.
    EXPECT_EQ(copy->getData(), animation->getData());
    EXPECT_EQ(animation->getData()->getReferenceCount(), 2);
}

} // namespace
