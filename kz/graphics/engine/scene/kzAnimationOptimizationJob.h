#pragma once

#include "kz/thread/kzJob.h"

namespace kz::thread {
class Mutex;
class Semaphore;
}

namespace kz::graphics::engine {

class Animation;
class AnimationContainer;

// Reduces one animation of a clip on a worker: optimises it, clears the channels left with at
// most one key, and takes the animation out of its clip when no channel is left. Only that last
// step touches what other jobs of the clip share, under the lock.
class AnimationOptimizationJob : public kz::thread::Job {
public:
    // Neither the clip, the animation, the lock nor the semaphore is owned; the semaphore, when
    // given, receives one signal once the job has ended.
    AnimationOptimizationJob(AnimationContainer* container, float tolerance, Animation* animation,
                             kz::thread::Mutex* lock, kz::thread::Semaphore* finished);

    int32_t run() override;
    void onDone() override;

private:
    AnimationContainer* m_container;
    float m_tolerance;
    Animation* m_animation;
    kz::thread::Mutex* m_lock;
    kz::thread::Semaphore* m_finished;
};

} // namespace kz::graphics::engine
