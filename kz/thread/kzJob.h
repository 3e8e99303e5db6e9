#pragma once

#include <atomic>
#include <cstdint>

namespace kz::thread {

class WorkPool;

// A unit of background work run on a worker of a WorkManager. The pool neither copies nor deletes
// a job: its owner keeps it alive until it has ended and does not hand it over again while it is
// still queued or running. A job with the default onDone has ended once waitEnded returns; done
// alone is no end (the worker still calls onDone after it). A job that overrides onDone ends there,
// in its own way (it deletes itself, hands itself over again or tells its owner, as its last touch).
class Job {
public:
    // name: by convention the qualified name of the job class's constructor ("Loader::Loader").
    // It is kept as a pointer, so it must outlive the job (a literal does).
    explicit Job(const char* name);
    virtual ~Job();

    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    virtual int32_t run() = 0;
    // Called on the same thread right after run, once done is set; the default marks the job ended.
    // A job that hands itself over again from here must not touch its members after that call.
    virtual void onDone() { markEnded(); }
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

    // Returns once the job's turn has ended, for an owner that deletes a job with the default onDone
    // (or one whose onDone calls markEnded last) after it has run: from then on no worker touches it.
    // Only for a job that has been handed over or executed.
    void waitEnded() const;

    int32_t getResult() const { return m_result.load(std::memory_order_acquire); }
    // Set once run has returned (the result is then readable); cleared when the job is handed over
    // again.
    bool isDone() const { return m_done.load(std::memory_order_acquire); }
    const char* getName() const { return m_name; }
    // The job's place in its pool's history, -1 until it is handed over.
    int32_t getHistoryIndex() const { return m_history.load(std::memory_order_relaxed); }

protected:
    // The last touch of the job in its turn: waitEnded returns once it has been called.
    void markEnded();

private:
    friend class WorkManager;
    friend class WorkPool;

    // A new turn: handed over again, or run.
    void clearEnded();
    // Handed over for a new turn: not done, not ended, until that turn runs.
    void beginTurn();

    std::atomic<int32_t> m_result{0};
    std::atomic<bool> m_done{false};
    // Written and read under the lock of the job's stripe (see kzJob.cpp).
    bool m_ended = false;
    const char* m_name;
    std::atomic<int32_t> m_history{-1};
};

} // namespace kz::thread
