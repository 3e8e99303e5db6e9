#include "kz/thread/kzJob.h"

namespace kz::thread {

Job::Job(const char* name) : m_name(name != nullptr ? name : "") {}

Job::~Job() = default;

namespace {

// The job whose execute runs on this thread, innermost first, and whether it asked for another turn.
thread_local Job* t_executing = nullptr;
thread_local bool t_repeat = false;

} // namespace

void Job::execute()
{
    Job* const outer = t_executing;
    const bool outerRepeat = t_repeat;
    t_executing = this;
    for (;;) {
        t_repeat = false;
        m_result.store(run(), std::memory_order_relaxed);
        m_done.store(true, std::memory_order_release);
        onDone();
        // Without another turn the job may already be gone: nothing of it is touched.
        if (!t_repeat)
            break;
        m_done.store(false, std::memory_order_relaxed);
    }
    t_executing = outer;
    t_repeat = outerRepeat;
}

bool Job::isExecutingHere() const
{
    return t_executing == this;
}

void Job::repeatAfterThisTurn()
{
    t_repeat = true;
}

} // namespace kz::thread
