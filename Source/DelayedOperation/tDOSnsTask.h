#pragma once

#include "Source/DelayedOperation/tDelayedOperation.h"
#include "kz/base/kzString.h"

// A social task by its text. Nothing queues it: the menus' requests reach the social services'
// queues directly on the main thread (SnsGraph::getFacebookGraph), so running it does nothing.
class DOSnsTask : public DelayedOperation {
public:
    explicit DOSnsTask(const kz::String& task) : m_task(task) {}

    void run() override {}

    kz::String m_task;
};
