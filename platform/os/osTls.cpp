/*
 * Wraps the POSIX thread-specific keys, with the key number itself serving as the index and the
 * pthread error codes reduced to true or false.
 */
#include "platform/os/osTls.h"

#include <pthread.h>
#include <type_traits>

namespace platform::os {

static_assert(std::is_integral_v<pthread_key_t> && sizeof(pthread_key_t) <= sizeof(TlsIndex),
              "a thread-local key must fit a TlsIndex");

bool tlsAlloc(TlsIndex& index)
{
    pthread_key_t key{};
    // No destructor is registered, so whatever a stored value points to is not released when its
    // thread ends.
    if (pthread_key_create(&key, nullptr) != 0)
        return false;
    index = static_cast<TlsIndex>(key);
    return true;
}

bool tlsFree(TlsIndex index)
{
    return pthread_key_delete(static_cast<pthread_key_t>(index)) == 0;
}

bool tlsSetValue(TlsIndex index, void* value)
{
    return pthread_setspecific(static_cast<pthread_key_t>(index), value) == 0;
}

void* tlsGetValue(TlsIndex index)
{
    return pthread_getspecific(static_cast<pthread_key_t>(index));
}

} // namespace platform::os
