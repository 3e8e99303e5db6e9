#pragma once

#include <cstdint>

namespace kz::webm {

// Where a segment writes its bytes: a seekable output the segment patches sizes into.
class Writer {
public:
    virtual ~Writer() = default;
    // 0 when every byte was written (also for length 0); -1 otherwise.
    virtual int32_t write(const void* buffer, uint32_t length) = 0;
    // 0 when the absolute position was reached; -1 otherwise.
    virtual int32_t seek(int64_t position) = 0;
    virtual int64_t position() const = 0;
    virtual bool seekable() const = 0;
    // Told where each top-level element starts.
    virtual void elementStartNotify(uint64_t elementId, int64_t position) = 0;
};

} // namespace kz::webm
