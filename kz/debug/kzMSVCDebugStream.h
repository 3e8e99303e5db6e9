#pragma once

#include "kz/base/kzStream.h"

namespace kz {

// The debugger's output window. Here there is no such window: the text goes to the process's
// standard error, which a debugger or the terminal shows. Positioning and formatted output are
// not supported.
class MSVCDebugStream : public OutputStream {
public:
    MSVCDebugStream() : BaseStream(0) {}
    ~MSVCDebugStream() override = default;

    // BaseStream
    int getRemaining() override { return 0; }
    // Standard error is unbuffered.
    void flush() override {}
    bool isValid() const override { return true; }

    // OutputStream
    // Writes the text up to its terminator or count bytes, whichever comes first; returns count.
    int write(const void* data, int count) override;
    // Writes nothing and returns -1.
    int vprintf(const char* format, va_list args) override __attribute__((format(printf, 2, 0)));
    bool setWritePosition(int) override { return false; }
    int getWritePosition() override { return 0; }
};

} // namespace kz
