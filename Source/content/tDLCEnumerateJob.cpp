#include "Source/content/tDLCEnumerateJob.h"

#include "kz/system/kzServiceRegistry.h"
#include "kz/thread/kzWorkManager.h"

DLCEnumerateJob::DLCEnumerateJob() : kz::thread::Job("DLCEnumerateJob::DLCEnumerateJob") {}

DLCEnumerateJob::~DLCEnumerateJob() { waitUntilIdle(); }

void DLCEnumerateJob::start()
{
    bool idle = false;
    if (!m_running.compare_exchange_strong(idle, true, std::memory_order_acq_rel))
        return;
    kz::thread::WorkManager::submit(kz::getServiceAs<kz::thread::WorkManager>(kz::ServiceWorkManager), this, false);
}

void DLCEnumerateJob::waitUntilIdle() const { m_running.wait(true, std::memory_order_acquire); }

int32_t DLCEnumerateJob::run()
{
    enumerateInternal();
    return 0;
}

void DLCEnumerateJob::onDone()
{
    m_running.store(false, std::memory_order_release);
    m_running.notify_all();
}
