#pragma once

#include "kz/base/kzStream.h"

namespace kz::network {

class Stream;

// The write side of a network stream as an output stream, so that a ByteWriter can write a
// message into the stream's current message. Bytes go to Stream::write; there is no seeking.
class StreamOutput : public OutputStream {
public:
    explicit StreamOutput(Stream& stream);

    int write(const void* data, int count) override;
    int getRemaining() override { return m_written; }
    void flush() override {}
    bool isValid() const override { return true; }
    bool setWritePosition(int position) override { return position == m_written; }
    int getWritePosition() override { return m_written; }

private:
    Stream& m_stream;
    int m_written = 0;
};

} // namespace kz::network
