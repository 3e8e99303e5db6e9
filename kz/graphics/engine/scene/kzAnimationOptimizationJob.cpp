/*
 * Reduces a single animation as a pool job. run() optimises it, clears the enabled channels left
 * with one key or none and, when no other enabled channel remains, takes the animation out of its
 * clip under the shared lock. onDone() then gives the waiter its one signal.
 */
#include "kz/graphics/engine/scene/kzAnimationOptimizationJob.h"

#include "kz/base/kzLogSink.h"
#include "kz/graphics/engine/scene/kzAnimation.h"
#include "kz/graphics/engine/scene/kzAnimationContainer.h"
#include "kz/thread/kzMutex.h"
#include "kz/thread/kzSemaphore.h"

namespace kz::graphics::engine {

AnimationOptimizationJob::AnimationOptimizationJob(AnimationContainer* container, float tolerance,
                                                   Animation* animation, kz::thread::Mutex* lock,
                                                   kz::thread::Semaphore* finished)
    : Job("AnimationOptimizationJob::AnimationOptimizationJob"), m_container(container), m_tolerance(tolerance),
      m_animation(animation), m_lock(lock), m_finished(finished)
{
}

int32_t AnimationOptimizationJob::run()
{
    m_animation->optimize(m_tolerance);
    bool anyEnabled = false;
    for (int i = 0; i < m_animation->getChannelCount(); ++i) {
        AnimationChannel& channel = m_animation->getChannel(i);
        // A disabled channel neither keeps the animation alive nor needs clearing.
        if (!channel.isEnabled())
            continue;
        if (channel.getKeyCount() <= 1) {
            m_animation->clearChannel(i);
            KZ_LOG_INFO("Removed channel %i!\r\n", i);
        } else {
            anyEnabled = true;
        }
    }
    // One channel with two or more keys is enough to keep the animation; the clip and its lock are
    // left alone.
    if (anyEnabled)
        return 0;
    KZ_LOG_INFO("Removed animation!\r\n");
    if (m_lock != nullptr)
        m_lock->lock();
    // The clip's reference may be the last: the animation is gone after this.
    m_container->removeAnimation(m_animation);
    m_animation = nullptr;
    if (m_lock != nullptr)
        m_lock->unlock();
    // 1 tells that the animation left the clip, 0 that it stayed.
    return 1;
}

void AnimationOptimizationJob::onDone()
{
    // The waiter may delete this job once it has the signal: nothing is touched after it.
    kz::thread::Semaphore* finished = m_finished;
    if (finished != nullptr)
        finished->signal();
}

} // namespace kz::graphics::engine
