#include "kz/thread/kzTaskManager.h"

#include "kz/base/kzLogSink.h"
#include "kz/thread/kzTaskProcessor.h"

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

TaskManager::TaskManager()
    : m_serialQueue(kSerialCapacity), m_concurrentQueue(kConcurrentCapacity), m_processors(kInitialProcessors)
{
}

TaskManager::~TaskManager()
{
    for (TaskProcessor* processor : m_processors)
        delete processor;
    m_processors.clear();
}

void TaskManager::createProcessors()
{
    const int32_t wanted =
        kz::Settings::optionAt(m_settings.m_options, Settings::OptionNumConcurrentProcessors).value;
    while (m_processors.getCount() < wanted)
        m_processors.pushBack(new TaskProcessor(&m_concurrentQueue));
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
