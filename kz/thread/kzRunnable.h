#pragma once

#include <cstdint>

namespace kz::thread {

// The code an engine thread runs. Owned by its creator, not by the thread, and kept alive until
// the thread has ended.
class Runnable {
public:
    virtual ~Runnable() = default;
    // The thread's body; its result becomes the thread's exit code.
    virtual int32_t run() = 0;
};

} // namespace kz::thread
