#pragma once

namespace kz::thread {

// One pointer-sized value per thread (the engine thread number). The operating system's
// thread-local index is allocated by the first store. False, with a log line, when no index can
// be allocated or the value cannot be stored.
bool setThreadSlot(void* value);

// The calling thread's value; null when no thread ever stored one or this thread stored nothing.
void* getThreadSlot();

} // namespace kz::thread
