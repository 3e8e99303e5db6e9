#include "kz/graphics/engine/scene/kzAnimationControl.h"

#include "kz/base/kzByteReader.h"
#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzStream.h"
#include "kz/graphics/engine/scene/kzAnimation.h"
#include "kz/graphics/engine/scene/kzAnimationContainer.h"
#include "kz/graphics/engine/scene/kzAnimationObject.h"
#include "kz/graphics/engine/scene/kzAnimationOptimizationJob.h"
#include "kz/graphics/engine/scene/kzAnimationValue.h"
#include "kz/thread/kzMutex.h"
#include "kz/thread/kzSemaphore.h"
#include "kz/thread/kzThreadManager.h"
#include "kz/thread/kzWorkManager.h"

namespace kz::graphics::engine {

namespace {

// Channels of a quaternion track: x, y, z, w.
constexpr int kRotationChannel = 3;
constexpr int kRotationChannels = 4;
constexpr int kTransformChannels = 10;
constexpr float kSampleStep = 0.05f;
constexpr int kOptimizationWorkers = 4;

bool hasRotationTrack(Animation* animation)
{
    return (animation->getFlags() & Animation::AnimationEulerFlag) == 0 &&
           animation->getChannelCount() >= kRotationChannel + kRotationChannels;
}

// The key value at the channel's cached segment; with the channel off in either animation, or
// without keys, the identity's component.
float rotationComponent(Animation* animation, Animation* other, int component)
{
    const int index = kRotationChannel + component;
    AnimationChannel& channel = animation->getChannel(index);
    const float identity = component == kRotationChannels - 1 ? 1.0f : 0.0f;
    if (!channel.isEnabled() || !other->getChannel(index).isEnabled() || channel.getKeyCount() == 0)
        return identity;
    int key = channel.getCachedSegment();
    if (key < 0)
        key = 0;
    if (key >= channel.getKeyCount())
        key = channel.getKeyCount() - 1;
    return channel.getKey(key)->m_value;
}

} // namespace

AnimationControl::~AnimationControl()
{
    // Animations held elsewhere may outlive this control; they must not call back into it.
    for (AnimationContainer* container : m_containers) {
        for (int i = 0; i < container->getAnimationCount(); ++i)
            container->getAnimation(i)->setControl(nullptr);
    }
    while (!m_containers.isEmpty())
        delete m_containers.popFront();
    // The target lists hold one reference per entry by hand: the animations read them as lists of
    // plain pointers, and an animation letting go of a target reads its count first.
    while (!m_objects.isEmpty())
        m_objects.popFront()->release();
    while (!m_values.isEmpty())
        m_values.popFront()->release();
}

AnimationContainer* AnimationControl::addContainer(const HashKey& name)
{
    AnimationContainer* container = new AnimationContainer(this, name);
    m_containers.pushBack(container);
    return container;
}

AnimationContainer* AnimationControl::findContainer(const HashKey& name) const
{
    for (AnimationContainer* container : m_containers) {
        if (container->getName() == name)
            return container;
    }
    return nullptr;
}

AnimationObject* AnimationControl::addObject(int32_t kind, const HashKey& name)
{
    AnimationObject* target = new AnimationObject(kind, name);
    m_objects.pushBack(target);
    return target;
}

AnimationValue* AnimationControl::addValue()
{
    AnimationValue* target = new AnimationValue();
    m_values.pushBack(target);
    return target;
}

void AnimationControl::removeObject(AnimationObject* target)
{
    if (m_objects.removeValue(target))
        target->release();
}

void AnimationControl::removeValue(AnimationValue* target)
{
    if (m_values.removeValue(target))
        target->release();
}

void AnimationControl::alignRotations()
{
    // Clips read from records hold a target of their own per animation: targets bound to one
    // object count as one, so that the clips of that object are aligned together.
    DynamicArray<BaseObject*> aligned;
    for (AnimationObject* target : m_objects) {
        BaseObject* object = target->getObject();
        if (object != nullptr) {
            bool seen = false;
            for (BaseObject* done : aligned)
                seen = seen || done == object;
            if (seen)
                continue;
            aligned.pushBack(object);
        }
        DynamicArray<Animation*> driving;
        for (AnimationContainer* container : m_containers) {
            for (int i = 0; i < container->getAnimationCount(); ++i) {
                Animation* animation = container->getAnimation(i);
                const AnimationObject* own = animation->getObjectTarget();
                if (own == target || (object != nullptr && own != nullptr && own->getObject() == object))
                    driving.pushBack(animation);
            }
        }
        if (driving.getCount() < 2)
            continue;

        Animation* reference = nullptr;
        for (Animation* animation : driving) {
            if (hasRotationTrack(animation)) {
                reference = animation;
                break;
            }
        }
        for (Animation* animation : driving) {
            if ((animation->getFlags() & Animation::AnimationEulerFlag) != 0)
                continue;
            if (animation != reference && reference != nullptr && hasRotationTrack(animation)) {
                float dot = 0.0f;
                for (int c = 0; c < kRotationChannels; ++c)
                    dot += rotationComponent(animation, reference, c) * rotationComponent(reference, animation, c);
                if (dot < 0.0f) {
                    for (int c = 0; c < kRotationChannels; ++c)
                        animation->getChannel(kRotationChannel + c).negateKeys();
                }
            }
            const int channels = animation->getChannelCount() < kTransformChannels ? animation->getChannelCount()
                                                                                   : kTransformChannels;
            for (int i = 0; i < channels; ++i)
                animation->getChannel(i).resample(kSampleStep);
        }
    }
}

void AnimationControl::optimize(float tolerance)
{
    for (AnimationContainer* container : m_containers)
        optimizeContainer(container, tolerance);
}

void AnimationControl::optimizeContainer(AnimationContainer* container, float tolerance)
{
    if (container == nullptr || container->getAnimationCount() == 0)
        return;
    kz::thread::Mutex* lock = kz::thread::Mutex::create(kz::thread::Mutex::TypeRecursive);
    kz::thread::Semaphore* finished = kz::thread::Semaphore::create(0, kz::thread::Semaphore::kMaximumCount);
    // Without threads (or without the objects to wait on them) the jobs run here, one by one.
    kz::thread::WorkManager* pool = nullptr;
    if (lock != nullptr && finished != nullptr && kz::thread::ThreadManager::getInstance() != nullptr)
        pool = kz::thread::WorkManager::create(kOptimizationWorkers);

    // Jobs take emptied animations out of the clip while later ones are still being handed over:
    // the list is taken first.
    DynamicArray<Animation*> animations(container->getAnimationCount());
    for (int i = 0; i < container->getAnimationCount(); ++i)
        animations.pushBack(container->getAnimation(i));
    DynamicArray<AnimationOptimizationJob*> jobs(animations.getCount());
    for (Animation* animation : animations)
        jobs.pushBack(new AnimationOptimizationJob(container, tolerance, animation, lock, pool ? finished : nullptr));
    for (AnimationOptimizationJob* job : jobs)
        kz::thread::WorkManager::submit(pool, job, true);
    if (pool != nullptr) {
        for (int i = 0; i < jobs.getCount(); ++i)
            finished->wait();
    }
    // Joins the workers: no job is still on its way out of onDone.
    delete pool;
    for (AnimationOptimizationJob* job : jobs)
        delete job;
    delete finished;
    delete lock;
}

bool AnimationControl::writeContainers(OutputStream& out, BaseObject* owner)
{
    for (AnimationContainer* container : m_containers) {
        const int before = out.getWritePosition();
        out.writeUInt8(1);
        if (out.getWritePosition() - before != 1 || !container->write(out, owner))
            return false;
    }
    return true;
}

bool AnimationControl::readContainers(ByteReader& in, BaseObject* owner)
{
    for (;;) {
        if (!in.need(1))
            return false;
        if (in.u8() == 0)
            return true;
        AnimationContainer* container = addContainer(HashKey());
        // Clip records read themselves from the stream, brought up to date here.
        if (!container->read(*in.stream(), owner)) {
            delete container;
            return false;
        }
    }
}

} // namespace kz::graphics::engine
