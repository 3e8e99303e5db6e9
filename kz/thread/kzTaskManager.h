#pragma once

#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzSettings.h"
#include "kz/base/kzSingleton.h"
#include "kz/thread/kzTask.h"
#include "kz/thread/kzThreadLife.h"

#include <cstdint>

namespace kz::thread {

class TaskProcessor;

// Keeps small tasks in queues and runs them on task processors. In this system the manager
// accepts no task: addTask refuses every one, and the processors are created but not started.
class TaskManager : public kz::Singleton<TaskManager> {
public:
    // The "taskmanager" section of the engine configuration.
    class Settings : public kz::SettingsOf<Settings> {
    public:
        KZ_SETTING_ENUM(Option, OptionNone, OptionNumConcurrentProcessors, OptionNumSerialProcessors,
                        OptionMaxNumTasks, OptionMaxTaskSize);

        kz::SettingArray<kz::SettingNumber> m_options;

        static const kz::SettingsSchema& schema();
    };

    static constexpr const char* kSectionName = "taskmanager";

    // The clock measures the processors' join deadlines (the engine clock unless a test injects
    // one).
    explicit TaskManager(ThreadLife::Clock clock = ThreadLife::Clock());
    // Stops the processors, joins each within its deadline and deletes them. A processor left
    // running past its deadline keeps the queues for the rest of the process.
    ~TaskManager() override;

    TaskManager(const TaskManager&) = delete;
    TaskManager& operator=(const TaskManager&) = delete;

    // Hands the settings to a configuration loader under the section "taskmanager"; the loader's
    // answer is returned.
    template <typename Loader>
    bool registerSettings(Loader& loader)
    {
        return loader.loadSettings(kSectionName, &m_settings);
    }

    // Makes the number of processors that OptionNumConcurrentProcessors asks for, bound to the
    // concurrent queue; processors made by an earlier call count towards it. Not started.
    void createProcessors();
    void startProcessors();
    void stopProcessors();

    // Refuses the task, with a warning: the manager's pool has no room for tasks. The task is
    // neither kept nor run.
    bool addTask(Task* task);

    Settings& getSettings() { return m_settings; }
    int getProcessorCount() const { return m_processors.getCount(); }
    TaskProcessor* getProcessor(int index) const { return m_processors[index]; }
    TaskQueue& getConcurrentQueue() { return m_queues->m_concurrent; }
    TaskQueue& getSerialQueue() { return m_queues->m_serial; }

private:
    // Apart from the manager: a processor's thread takes from them.
    struct Queues {
        Queues(int serialCapacity, int concurrentCapacity)
            : m_serial(serialCapacity), m_concurrent(concurrentCapacity)
        {
        }
        TaskQueue m_serial;
        TaskQueue m_concurrent;
    };

    ThreadLife::Clock m_clock;
    Queues* m_queues;
    DynamicArray<TaskProcessor*> m_processors;
    Settings m_settings;
};

} // namespace kz::thread
