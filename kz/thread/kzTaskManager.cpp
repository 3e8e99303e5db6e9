/*
 * Owns two task queues and the processors, which are bound to the concurrent queue. The settings
 * have to be loaded before createProcessors, which reads the wanted number from them, and
 * startProcessors reaches only processors that already exist. Destruction requests the stop,
 * joins, and only then decides what happens to the queues.
 */
#include "kz/thread/kzTaskManager.h"

#include "kz/base/kzLogSink.h"
#include "kz/thread/kzTaskProcessor.h"
#include "kz/thread/kzThreadLife.h"

#include <utility>

namespace kz::thread {

namespace {

constexpr int kSerialCapacity = 4;
constexpr int kConcurrentCapacity = 8;
constexpr int kInitialProcessors = 2;

} // namespace

const kz::SettingsSchema& TaskManager::Settings::schema()
{
    using S = TaskManager::Settings;
    static const kz::SettingsSchema schema = kz::SettingsSchema::of<S>().table<&S::m_options>(S::kOptionNames);
    return schema;
}

TaskManager::TaskManager(ThreadLife::Clock clock)
    : m_clock(std::move(clock)), m_queues(new Queues(kSerialCapacity, kConcurrentCapacity)),
      m_processors(kInitialProcessors)
{
}

TaskManager::~TaskManager()
{
    // Every processor is asked first, so that they end together.
    stopProcessors();
    bool ended = true;
    for (TaskProcessor* processor : m_processors) {
        // The join stands to the left of && so that it still runs for each processor after an
        // earlier one has failed to end.
        ended = processor->stopAndJoin() && ended;
        delete processor;
    }
    m_processors.clear();
    // A processor left running still takes from the queues.
    if (ended)
        delete m_queues;
    else
        ThreadLife::keepAlive(m_queues);
}

void TaskManager::createProcessors()
{
    const int32_t wanted =
        kz::Settings::optionAt(m_settings.m_options, Settings::OptionNumConcurrentProcessors).value;
    // Only the shortfall is made: with 1 present and 3 wanted, two are added. A smaller wanted
    // number removes none.
    while (m_processors.getCount() < wanted)
        m_processors.pushBack(new TaskProcessor(&m_queues->m_concurrent, m_clock));
}

void TaskManager::startProcessors()
{
    for (TaskProcessor* processor : m_processors)
        processor->start();
}

void TaskManager::stopProcessors()
{
    for (TaskProcessor* processor : m_processors)
        processor->stop();
}

bool TaskManager::addTask(Task* task)
{
    (void)task;
    KZ_LOG_WARNING("Task pool exhausted -- could not create concurrent task\n");
    return false;
}

} // namespace kz::thread
