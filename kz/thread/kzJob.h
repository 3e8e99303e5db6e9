#pragma once

#include <atomic>
#include <cstdint>

namespace kz::thread {

class WorkPool;

// A unit of background work run on a worker of a WorkManager. The pool neither copies nor deletes
// a job: its owner keeps it alive until it has ended (isDone, or onDone has been called) and does
// not hand it over again while it is still queued or running.
class Job {
public:
    // name: by convention the qualified name of the job class's constructor ("Loader::Loader").
    // It is kept as a pointer, so it must outlive the job (a literal does).
    explicit Job(const char* name);
    virtual ~Job();

    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    virtual int32_t run() = 0;
    // Called on the same thread right after run, once done is set. A job that hands itself over
    // again from here must not touch its members after that call.
    virtual void onDone() {}
    // Higher runs first.
    virtual int32_t getPriority() { return 0; }

    // run, store its result, set done, then onDone: what every worker does with a job, and what a
    // caller without a pool does itself. A job that hands itself over again from its own onDone
    // on this thread without a pool runs its next turn in this same call, never one level deeper.
    void execute();

    // Whether the job is inside execute on the calling thread: handing it over again from there
    // must not run it inline, or every turn would add to the stack.
    bool isExecutingHere() const;
    // Asks the execute call in progress on this thread to run the job once more after this turn.
    void repeatAfterThisTurn();

    int32_t getResult() const { return m_result.load(std::memory_order_acquire); }
    // Set once run has returned (the result is then readable); cleared when the job is handed over
    // again.
    bool isDone() const { return m_done.load(std::memory_order_acquire); }
    const char* getName() const { return m_name; }
    // The job's place in its pool's history, -1 until it is handed over.
    int32_t getHistoryIndex() const { return m_history.load(std::memory_order_relaxed); }

private:
    friend class WorkPool;

    std::atomic<int32_t> m_result{0};
    std::atomic<bool> m_done{false};
    const char* m_name;
    std::atomic<int32_t> m_history{-1};
};

} // namespace kz::thread
