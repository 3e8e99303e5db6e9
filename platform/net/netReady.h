#pragma once

#include <cstdint>

namespace platform::net {

// One descriptor of a readiness wait: what is wanted of it, and what the wait found.
struct ReadyEntry {
    int fd;
    bool wantRead;
    bool wantWrite;
    bool readable;
    bool writable;
};

// Waits up to timeoutMs (negative: without limit) until one of the entries is ready as wanted.
// Answers the number of ready entries, 0 on time-out, or -errno. An interrupted wait counts as a
// time-out.
int waitReady(ReadyEntry* entries, int count, int timeoutMs);

// A descriptor that a readiness wait watches so another thread can end the wait early.
int wakeOpen();
void wakeSignal(int fd);
void wakeDrain(int fd);
void wakeClose(int fd);

} // namespace platform::net
