#pragma once

#include "Source/DelayedOperation/tDelayedOperation.h"
#include "kz/base/kzString.h"

// A social task by its text. Nothing queues it yet; running it does nothing.
class DOSnsTask : public DelayedOperation {
public:
    explicit DOSnsTask(const kz::String& task) : m_task(task) {}

    // [call site] Social sharing tasks and the social network: the task queue takes the task.
    void run() override {}

    kz::String m_task;
};
