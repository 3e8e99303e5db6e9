#pragma once

#include <cstdint>

// Thread-local storage: an index allocated once, naming one pointer-sized value per thread.
namespace platform::os {

using TlsIndex = std::uint32_t;

// False when the process has no free index left.
bool tlsAlloc(TlsIndex& index);
bool tlsFree(TlsIndex index);

// Stores the value for the calling thread.
bool tlsSetValue(TlsIndex index, void* value);

// The calling thread's value; null when this thread stored nothing.
void* tlsGetValue(TlsIndex index);

} // namespace platform::os
