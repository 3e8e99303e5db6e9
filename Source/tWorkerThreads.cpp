/*
 * Runs the frame's worker threads on a pair of semaphores per row. The main loop calls signalRow
 * and waitRow; the row's thread, which enters through its runnable's run into Shared::runRow,
 * waits in beginRowWork, calls the WorkerRowWork object and answers with endRowWork. WorkerRows
 * only guards and forwards to its Shared block, which start fills and stop either empties or, when
 * a row stays busy, leaves behind for a new one.
 */
#include "Source/tWorkerThreads.h"

#include "platform/os/osSignal.h"
#include "Source/GameUtils/tGameUtils.h"
#include "kz/base/kzString.h"
#include "kz/base/kzLogSink.h"
#include "kz/thread/kzSemaphore.h"
#include "kz/thread/kzThread.h"
#include "kz/thread/kzThreadLife.h"
#include "platform/os/osThread.h"

namespace {

struct RowInfo {
    const char* m_name;
    uint32_t m_role;
};

// Indexed by row number, so the entries must stay in the order of WorkerRows::Row. The name is
// also the one the thread is created with.
const RowInfo kRows[WorkerRows::kRowCount] = {
    {"main_thread", GameUtils::ThreadRoleMain},
    {"Menu", GameUtils::ThreadRoleMenu},
    {"Render", GameUtils::ThreadRoleRender},
    {"Logic", GameUtils::ThreadRoleLogic},
    {"Particles", GameUtils::ThreadRoleParticles},
    {"Culler", GameUtils::ThreadRoleCuller},
    {"VelbyWin", GameUtils::ThreadRolePlatformClient},
};

// The order in which the threads are created.
const int32_t kStartOrder[] = {WorkerRows::RowRender,    WorkerRows::RowLogic, WorkerRows::RowParticles,
                               WorkerRows::RowCuller,    WorkerRows::RowMenu,  WorkerRows::RowPlatform};

bool isWorkerRow(int32_t row)
{
    return row > WorkerRows::RowMain && row < WorkerRows::kRowCount;
}

} // namespace

// Judges blocks of 180 samples, not a sliding window: between blocks the flag keeps its last
// value. The division drops the fraction, so a sum of 2916179 averages 16200 and is not slow,
// while 2916180 gives 16201 and is.
void RenderMonitor::addSample(uint32_t microseconds)
{
    std::lock_guard<std::mutex> hold(m_countersLock);
    m_sum += microseconds;
    if (++m_count < kSampleCount)
        return;
    m_slow.store(m_sum / kSampleCount > kSlowAverage, std::memory_order_relaxed);
    m_sum = 0;
    m_count = 0;
}

void RenderMonitor::reset()
{
    std::lock_guard<std::mutex> hold(m_countersLock);
    m_slow.store(false, std::memory_order_relaxed);
    m_sum = 0;
    m_count = 0;
}

uint32_t RenderMonitor::getSampleSum() const
{
    std::lock_guard<std::mutex> hold(m_countersLock);
    return m_sum;
}

uint32_t RenderMonitor::getSampleCount() const
{
    std::lock_guard<std::mutex> hold(m_countersLock);
    return m_count;
}

class WorkerRows::Shared {
public:
    Shared(WorkerRowWork& work, const Clock& clock) : m_work(work), m_clock(clock), m_life(clock) {}
    ~Shared() { release(); }

    // The semaphores of a start; false when one cannot be made.
    bool create();
    // Deletes the runnables and semaphores of joined rows.
    void release();

    bool beginRowWork(int32_t row);
    void endRowWork(int32_t row) { m_done[row]->signal(); }
    int32_t runRow(int32_t row);
    void runRenderRow();

    WorkerRowWork& m_work;
    // A copy, so a block left to a busy row does not depend on the WorkerRows that made it. The
    // work object above is only referenced and must outlive the rows.
    Clock m_clock;
    kz::thread::ThreadLife m_life;
    kz::thread::Semaphore* m_start[kRowCount] = {};
    kz::thread::Semaphore* m_done[kRowCount] = {};
    kz::thread::Semaphore* m_frameGate = nullptr;
    kz::thread::Runnable* m_runnables[kRowCount] = {};
    kz::thread::ThreadRef m_threads[kRowCount];
    std::atomic<int64_t> m_workStart[kRowCount] = {};
    std::atomic<bool> m_renderOnlyRequest{false};
    RenderMonitor m_monitor;
};

bool WorkerRows::Shared::create()
{
    // Starts at RowMenu because the main row has no semaphores; its entries stay null.
    for (int32_t row = RowMenu; row < kRowCount; ++row) {
        m_start[row] = kz::thread::Semaphore::create(0, kz::thread::Semaphore::kMaximumCount);
        m_done[row] = kz::thread::Semaphore::create(0, kz::thread::Semaphore::kMaximumCount);
    }
    // Starts at 1, so the first waitFrameGate passes before a frame has been drawn.
    m_frameGate = kz::thread::Semaphore::create(1, kz::thread::Semaphore::kMaximumCount);
    bool complete = m_frameGate != nullptr;
    for (int32_t row = RowMenu; row < kRowCount; ++row)
        complete = complete && m_start[row] != nullptr && m_done[row] != nullptr;
    return complete;
}

// Pointers are set to null as they are deleted, since this runs again from the destructor after a
// clean stop, and also after a create that made only some of the semaphores.
void WorkerRows::Shared::release()
{
    for (int32_t row = RowMenu; row < kRowCount; ++row) {
        delete m_runnables[row];
        m_runnables[row] = nullptr;
        m_threads[row].reset();
        delete m_start[row];
        delete m_done[row];
        m_start[row] = nullptr;
        m_done[row] = nullptr;
    }
    delete m_frameGate;
    m_frameGate = nullptr;
}

bool WorkerRows::Shared::beginRowWork(int32_t row)
{
    m_start[row]->wait();
    // Checked after the wait because stop wakes the row through this same semaphore. A signal
    // given earlier but not yet taken up is then dropped without its work.
    if (m_life.isStopRequested())
        return false;
    m_workStart[row].store(m_clock(), std::memory_order_relaxed);
    return true;
}

int32_t WorkerRows::Shared::runRow(int32_t row)
{
    platform::os::ThreadSignalStack signalStack;
    GameUtils::registerThreadRole(kRows[row].m_role);
    // Raising needs privileges; without them the row runs at normal priority.
    platform::os::setThreadPriority(row == RowRender ? platform::os::kThreadPriorityAboveNormal
                                                     : platform::os::kThreadPriorityNormal);
    if (row == RowRender) {
        runRenderRow();
        return 0;
    }
    while (beginRowWork(row)) {
        m_work.doRowWork(row);
        endRowWork(row);
    }
    return 0;
}

void WorkerRows::Shared::runRenderRow()
{
    const bool evaluate = m_work.isPerformanceEvaluationOn();
    while (beginRowWork(RowRender)) {
        // The exchange takes the request, so it serves one signal. A repeated frame signals done
        // but does no late work, gives no sample and does not signal the frame gate.
        if (m_renderOnlyRequest.exchange(false, std::memory_order_relaxed)) {
            m_work.repeatRenderFrame();
            endRowWork(RowRender);
            continue;
        }
        m_work.doRowWork(RowRender);
        // Done is signalled before the late work, so waitRow can return while that still runs; the
        // frame gate marks its end.
        endRowWork(RowRender);
        m_work.doLateRenderWork();
        m_frameGate->signal();
        if (!evaluate)
            continue;
        // The time runs from the wake-up noted in beginRowWork to this point, late work included:
        // 8000 microseconds of drawing and 9000 of late work count as 17000.
        if (m_work.isRenderFrameSampled())
            m_monitor.addSample(static_cast<uint32_t>(m_clock() - m_workStart[RowRender].load(std::memory_order_relaxed)));
        else
            m_monitor.skipSample();
    }
}

int32_t WorkerRowRunnable::run()
{
    return m_rows.runRow(m_row);
}

WorkerRows::WorkerRows(WorkerRowWork& work, Clock clock)
    : m_work(work), m_clock(std::move(clock)), m_shared(new Shared(m_work, m_clock))
{
}

// If a row was busy, stop has already put a new block in m_shared, so the delete never hits the
// one still in use.
WorkerRows::~WorkerRows()
{
    stop();
    delete m_shared;
}

const char* WorkerRows::getRowName(int32_t row)
{
    return row >= 0 && row < kRowCount ? kRows[row].m_name : "";
}

uint32_t WorkerRows::getRoleBit(int32_t row)
{
    return row >= 0 && row < kRowCount ? kRows[row].m_role : 0;
}

bool WorkerRows::start()
{
    if (m_started)
        return true;
    Shared& shared = *m_shared;
    // After a clean stop the same block is used again with its stop request still set; uncleared,
    // each row would end at its first signal.
    shared.m_life.clearStop();
    // Set before anything is made, because stop returns at once when it is false and a failed
    // start could not clean up.
    m_started = true;
    if (!shared.create()) {
        KZ_LOG_ERROR("Could not create the worker rows' semaphores\n");
        stop();
        return false;
    }

    // The calling thread takes the main role, so start belongs on the main thread.
    GameUtils::registerThreadRole(GameUtils::ThreadRoleMain);
    for (int32_t row : kStartOrder) {
        switch (row) {
        case RowMenu: shared.m_runnables[row] = new ThreadClassMenu(shared); break;
        case RowRender: shared.m_runnables[row] = new ThreadClassRender(shared); break;
        case RowLogic: shared.m_runnables[row] = new ThreadClassLogic(shared); break;
        case RowParticles: shared.m_runnables[row] = new ThreadClassParticles(shared); break;
        case RowCuller: shared.m_runnables[row] = new ThreadClassCuller(shared); break;
        default: shared.m_runnables[row] = new ThreadClassVelbyWin(shared); break;
        }
        shared.m_threads[row] = kz::thread::createThread(shared.m_runnables[row], kz::String(kRows[row].m_name), true);
        if (!shared.m_threads[row]) {
            KZ_LOG_ERROR("Could not start the thread '%s'\n", kRows[row].m_name);
            stop();
            return false;
        }
    }
    return true;
}

bool WorkerRows::stop()
{
    if (!m_started)
        return true;
    m_started = false;
    Shared& shared = *m_shared;
    // The request must come before the signals: a row woken without it would do a round of work
    // and go back to sleep.
    shared.m_life.requestStop();
    for (int32_t row = RowMenu; row < kRowCount; ++row)
        if (shared.m_start[row] != nullptr)
            shared.m_start[row]->signal();

    bool ended = true;
    // The join stands before the && so that it is called for each row even after one has failed.
    // The deadline applies per row, so six stuck rows can take 30 seconds.
    for (int32_t row = RowMenu; row < kRowCount; ++row)
        ended = shared.m_life.join(shared.m_threads[row], kStopDeadlineMs) && ended;
    if (ended) {
        shared.release();
        return true;
    }
    // A busy row still reads the block and its semaphores, and its work still signals them: the
    // block stays for the rest of the process, and a later start gets a new one.
    kz::thread::ThreadLife::keepAlive(m_shared);
    m_shared = new Shared(m_work, m_clock);
    return false;
}

// Row 0, numbers out of range and rows without semaphores are ignored. Signals are counted: two in
// a row make the worker do two rounds.
void WorkerRows::signalRow(int32_t row)
{
    if (isWorkerRow(row) && m_shared->m_start[row] != nullptr)
        m_shared->m_start[row]->signal();
}

void WorkerRows::waitRow(int32_t row)
{
    if (isWorkerRow(row) && m_shared->m_done[row] != nullptr)
        m_shared->m_done[row]->wait();
}

void WorkerRows::waitFrameGate()
{
    if (m_shared->m_frameGate != nullptr)
        m_shared->m_frameGate->wait();
}

// To be set before signalRow for the Render row, which looks at the request as soon as it wakes.
void WorkerRows::setRenderOnlyRequest()
{
    m_shared->m_renderOnlyRequest.store(true, std::memory_order_relaxed);
}

// False also for a row that has no semaphore, so a false result does not prove that a stop was
// requested.
bool WorkerRows::beginRowWork(int32_t row)
{
    return isWorkerRow(row) && m_shared->m_start[row] != nullptr && m_shared->beginRowWork(row);
}

void WorkerRows::endRowWork(int32_t row)
{
    if (isWorkerRow(row) && m_shared->m_done[row] != nullptr)
        m_shared->endRowWork(row);
}

// The reference belongs to the current block; after a stop that left a row busy it has to be
// fetched again.
RenderMonitor& WorkerRows::getRenderMonitor()
{
    return m_shared->m_monitor;
}

// Gives 0 for the main row and for a row that has not begun any work in this block.
int64_t WorkerRows::getWorkStartTime(int32_t row) const
{
    return row >= 0 && row < kRowCount ? m_shared->m_workStart[row].load(std::memory_order_relaxed) : 0;
}
