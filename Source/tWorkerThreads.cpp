#include "Source/tWorkerThreads.h"

#include "platform/os/osSignal.h"
#include "Source/tThreadRoles.h"
#include "kz/base/kzString.h"
#include "kz/debug/kzLogger.h"
#include "kz/thread/kzSemaphore.h"
#include "kz/thread/kzThread.h"
#include "platform/os/osThread.h"

namespace {

struct RowInfo {
    const char* m_name;
    uint32_t m_role;
};

const RowInfo kRows[WorkerRows::kRowCount] = {
    {"main_thread", ThreadRoles::RoleMain},
    {"Menu", ThreadRoles::RoleMenu},
    {"Render", ThreadRoles::RoleRender},
    {"Logic", ThreadRoles::RoleLogic},
    {"Particles", ThreadRoles::RoleParticles},
    {"Culler", ThreadRoles::RoleCuller},
    {"VelbyWin", ThreadRoles::RolePlatformClient},
};

// The order in which the threads are created.
const int32_t kStartOrder[] = {WorkerRows::RowRender,    WorkerRows::RowLogic, WorkerRows::RowParticles,
                               WorkerRows::RowCuller,    WorkerRows::RowMenu,  WorkerRows::RowPlatform};

// How long stop waits for a row to end before it reports it and leaves it.
constexpr int kStopWaitMs = 5000;

bool isWorkerRow(int32_t row)
{
    return row > WorkerRows::RowMain && row < WorkerRows::kRowCount;
}

} // namespace

void RenderMonitor::addSample(uint32_t microseconds)
{
    m_sum += microseconds;
    if (++m_count < kSampleCount)
        return;
    m_slow.store(m_sum / kSampleCount > kSlowAverage, std::memory_order_relaxed);
    m_sum = 0;
    m_count = 0;
}

void RenderMonitor::reset()
{
    m_slow.store(false, std::memory_order_relaxed);
    m_sum = 0;
    m_count = 0;
}

WorkerRows::WorkerRows(WorkerRowWork& work, Clock clock) : m_work(work), m_clock(std::move(clock)) {}

WorkerRows::~WorkerRows()
{
    stop();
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
    m_quit.store(false);
    for (int32_t row = RowMenu; row < kRowCount; ++row) {
        m_start[row] = kz::thread::Semaphore::create(0, kz::thread::Semaphore::kMaximumCount);
        m_done[row] = kz::thread::Semaphore::create(0, kz::thread::Semaphore::kMaximumCount);
    }
    m_frameGate = kz::thread::Semaphore::create(1, kz::thread::Semaphore::kMaximumCount);
    m_started = true;
    bool complete = m_frameGate != nullptr;
    for (int32_t row = RowMenu; row < kRowCount; ++row)
        complete = complete && m_start[row] != nullptr && m_done[row] != nullptr;
    if (!complete) {
        kz::Logger::log(1, 1, 4, __FILE__, "Program::startThreads", __LINE__, "Could not create the worker rows' semaphores\n");
        stop();
        return false;
    }

    ThreadRoles::registerCurrentThread(ThreadRoles::RoleMain);
    for (int32_t row : kStartOrder) {
        switch (row) {
        case RowMenu: m_runnables[row] = new ThreadClassMenu(*this); break;
        case RowRender: m_runnables[row] = new ThreadClassRender(*this); break;
        case RowLogic: m_runnables[row] = new ThreadClassLogic(*this); break;
        case RowParticles: m_runnables[row] = new ThreadClassParticles(*this); break;
        case RowCuller: m_runnables[row] = new ThreadClassCuller(*this); break;
        default: m_runnables[row] = new ThreadClassVelbyWin(*this); break;
        }
        m_threads[row] = kz::thread::createThread(m_runnables[row], kz::String(kRows[row].m_name), true);
        if (m_threads[row] == nullptr) {
            kz::Logger::log(1, 1, 4, __FILE__, "Program::startThreads", __LINE__, "Could not start the thread '%s'\n",
                            kRows[row].m_name);
            stop();
            return false;
        }
    }
    return true;
}

void WorkerRows::stop()
{
    if (!m_started)
        return;
    m_quit.store(true, std::memory_order_release);
    for (int32_t row = RowMenu; row < kRowCount; ++row)
        if (m_start[row] != nullptr)
            m_start[row]->signal();

    for (int32_t row = RowMenu; row < kRowCount; ++row) {
        kz::thread::ThreadRef* ref = m_threads[row];
        if (ref == nullptr || ref->isNull())
            continue;
        int waited = 0;
        while ((*ref)->getState() != kz::thread::Thread::StateFinished && waited < kStopWaitMs) {
            platform::os::sleepMs(1);
            ++waited;
        }
        if ((*ref)->getState() != kz::thread::Thread::StateFinished) {
            // Its runnable and semaphores must then outlive this object: they are left to the process.
            kz::Logger::log(1, 1, 4, __FILE__, "WorkerRows::stop", __LINE__,
                            "Worker thread '%s' did not end; it is left running\n", kRows[row].m_name);
            m_runnables[row] = nullptr;
            m_start[row] = nullptr;
            m_done[row] = nullptr;
            m_frameGate = nullptr;
            continue;
        }
        (*ref)->join();
    }

    for (int32_t row = RowMenu; row < kRowCount; ++row) {
        delete m_runnables[row];
        m_runnables[row] = nullptr;
        m_threads[row] = nullptr;
        delete m_start[row];
        delete m_done[row];
        m_start[row] = nullptr;
        m_done[row] = nullptr;
    }
    delete m_frameGate;
    m_frameGate = nullptr;
    m_started = false;
}

void WorkerRows::signalRow(int32_t row)
{
    if (isWorkerRow(row) && m_start[row] != nullptr)
        m_start[row]->signal();
}

void WorkerRows::waitRow(int32_t row)
{
    if (isWorkerRow(row) && m_done[row] != nullptr)
        m_done[row]->wait();
}

void WorkerRows::waitFrameGate()
{
    if (m_frameGate != nullptr)
        m_frameGate->wait();
}

bool WorkerRows::beginRowWork(int32_t row)
{
    m_start[row]->wait();
    if (m_quit.load(std::memory_order_acquire))
        return false;
    m_workStart[row].store(m_clock(), std::memory_order_relaxed);
    return true;
}

void WorkerRows::endRowWork(int32_t row)
{
    m_done[row]->signal();
}

int64_t WorkerRows::getWorkStartTime(int32_t row) const
{
    return row >= 0 && row < kRowCount ? m_workStart[row].load(std::memory_order_relaxed) : 0;
}

int32_t WorkerRows::runRow(int32_t row)
{
    platform::os::ThreadSignalStack signalStack;
    ThreadRoles::registerCurrentThread(kRows[row].m_role);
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

void WorkerRows::runRenderRow()
{
    const bool evaluate = m_work.isPerformanceEvaluationOn();
    while (beginRowWork(RowRender)) {
        if (m_renderOnlyRequest.exchange(false, std::memory_order_relaxed)) {
            m_work.repeatRenderFrame();
            endRowWork(RowRender);
            continue;
        }
        m_work.doRowWork(RowRender);
        endRowWork(RowRender);
        m_work.doLateRenderWork();
        m_frameGate->signal();
        if (!evaluate)
            continue;
        if (m_work.isRenderFrameSampled())
            m_monitor.addSample(static_cast<uint32_t>(m_clock() - getWorkStartTime(RowRender)));
        else
            m_monitor.skipSample();
    }
}
