#pragma once

#include "kz/base/kzStream.h"

namespace kz {

// Text output to the process's standard output through the C library's buffered stream, so that
// it interleaves with other C-library output in order. Positioning is not supported.
class StandardOutputStream : public OutputStream {
public:
    StandardOutputStream() : BaseStream(0) {}
    ~StandardOutputStream() override = default;

    // BaseStream
    int getRemaining() override { return 0; }
    void flush() override;
    bool isValid() const override { return true; }

    // OutputStream
    // Returns the number of bytes the C library took.
    int write(const void* data, int count) override;
    // Formats straight into standard output, without an intermediate buffer.
    int vprintf(const char* format, va_list args) override __attribute__((format(printf, 2, 0)));
    bool setWritePosition(int) override { return false; }
    int getWritePosition() override { return 0; }
};

} // namespace kz
