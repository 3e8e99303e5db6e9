#include "kz/thread/kzJob.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace kz::thread {

Job::Job(const char* name) : m_name(name != nullptr ? name : "") {}

Job::~Job() = default;

namespace {

// The job whose execute runs on this thread, innermost first, and whether it asked for another turn.
thread_local Job* t_executing = nullptr;
thread_local bool t_repeat = false;

// The end of a turn is told under a lock that is not the job's own: once waitEnded has seen the
// mark under it, the marking thread touches only this table, never the job an owner may now delete.
struct EndStripe {
    std::mutex lock;
    std::condition_variable ended;
};
constexpr size_t kEndStripes = 16;

EndStripe& endStripeOf(const Job* job)
{
    // Never destroyed: a worker a shut-down program left running may still end a turn at exit.
    static EndStripe* const stripes = new EndStripe[kEndStripes];
    return stripes[(reinterpret_cast<uintptr_t>(job) >> 4) % kEndStripes];
}

} // namespace

void Job::markEnded()
{
    EndStripe& stripe = endStripeOf(this);
    {
        std::lock_guard<std::mutex> hold(stripe.lock);
        m_ended = true;
    }
    stripe.ended.notify_all();
}

void Job::clearEnded()
{
    std::lock_guard<std::mutex> hold(endStripeOf(this).lock);
    m_ended = false;
}

void Job::beginTurn()
{
    m_done.store(false, std::memory_order_relaxed);
    clearEnded();
}

void Job::waitEnded() const
{
    EndStripe& stripe = endStripeOf(this);
    std::unique_lock<std::mutex> hold(stripe.lock);
    stripe.ended.wait(hold, [this] { return m_ended; });
}

void Job::execute()
{
    Job* const outer = t_executing;
    const bool outerRepeat = t_repeat;
    t_executing = this;
    for (;;) {
        t_repeat = false;
        clearEnded();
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
