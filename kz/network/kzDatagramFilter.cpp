#include "kz/network/kzDatagramFilter.h"

#include "kz/base/kzLogSink.h"
#include "kz/io/kzIOSubSystem.h"

#include <mutex>

namespace kz::network {

namespace {

// Set by the online services and read on the I/O thread; the pair is read together so that a
// reader never sees one filter with another's context.
struct Hook {
    std::mutex mutex;
    DatagramFilterFunction filter = nullptr;
    void* context = nullptr;
};

Hook& hook()
{
    static Hook h;
    return h;
}

} // namespace

bool DatagramFilter::set(DatagramFilterFunction filter, void* context)
{
    // Offers run on the I/O thread: once the change has happened there, no offer is still using
    // the old context, which its owner may then free.
    const bool changed = io::IOSubSystem::callOnIOThread([filter, context] {
        Hook& h = hook();
        std::lock_guard<std::mutex> lock(h.mutex);
        h.filter = filter;
        h.context = context;
    });
    if (!changed)
        KZ_LOG_ERROR("The datagram filter was not changed: the I/O thread did not take the change\n");
    return changed;
}

bool DatagramFilter::offer(const uint8_t* data, uint32_t length, uint32_t address, uint16_t port)
{
    Hook& h = hook();
    DatagramFilterFunction filter = nullptr;
    void* context = nullptr;
    {
        std::lock_guard<std::mutex> lock(h.mutex);
        filter = h.filter;
        context = h.context;
    }
    return filter != nullptr && filter(context, data, length, address, port);
}

} // namespace kz::network
