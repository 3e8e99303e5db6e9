#include "kz/thread/kzJob.h"

namespace kz::thread {

Job::Job(const char* name) : m_name(name != nullptr ? name : "") {}

Job::~Job() = default;

void Job::execute()
{
    m_result.store(run(), std::memory_order_relaxed);
    m_done.store(true, std::memory_order_release);
    onDone();
}

} // namespace kz::thread
