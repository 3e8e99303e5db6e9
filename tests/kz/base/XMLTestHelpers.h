#pragma once

#include "kz/base/kzMemoryStream.h"
#include "kz/base/kzStream.h"
#include "kz/base/kzXMLDocument.h"

#include <algorithm>
#include <memory>
#include <string>

namespace xmltest {

// A memory stream holding the bytes of text (also when text is empty: the stream stays valid).
inline std::unique_ptr<kz::MemoryStream> streamOf(const std::string& text)
{
    auto stream = std::make_unique<kz::MemoryStream>();
    if (!text.empty())
        stream->write(text.data(), static_cast<int>(text.size()));
    return stream;
}

// Delivers at most `chunk` bytes per read, so that every refill path of a reader is taken.
class TrickleStream : public kz::InputStream {
public:
    TrickleStream(std::string text, int chunk) : BaseStream(0), m_text(std::move(text)), m_chunk(chunk) {}

    int getRemaining() override { return static_cast<int>(m_text.size() - m_position); }
    void flush() override {}
    bool isValid() const override { return true; }
    int read(void* target, int count) override
    {
        const int n = std::min({count, m_chunk, getRemaining()});
        if (n <= 0)
            return 0;
        std::copy_n(m_text.data() + m_position, n, static_cast<char*>(target));
        m_position += static_cast<size_t>(n);
        return n;
    }
    bool setReadPosition(int position) override
    {
        if (position < 0 || static_cast<size_t>(position) > m_text.size())
            return false;
        m_position = static_cast<size_t>(position);
        return true;
    }
    int getReadPosition() override { return static_cast<int>(m_position); }
    bool peek(int& byte) override
    {
        byte = m_position < m_text.size() ? static_cast<unsigned char>(m_text[m_position]) : -1;
        return byte >= 0;
    }

private:
    std::string m_text;
    int m_chunk;
    size_t m_position = 0;
};

// Loads text into a new document; the load's result goes to result when given.
inline std::unique_ptr<kz::XMLDocument> load(const std::string& text, int* result = nullptr)
{
    auto document = std::make_unique<kz::XMLDocument>();
    auto stream = streamOf(text);
    const int code = document->load(stream.get());
    if (result != nullptr)
        *result = code;
    return document;
}

// Everything written to a memory stream, NUL bytes included.
inline std::string bytesOf(kz::MemoryStream& stream)
{
    return std::string(reinterpret_cast<const char*>(stream.getData()),
                       static_cast<size_t>(stream.getSize()));
}

inline std::string save(const kz::XMLDocument& document, bool declaration, bool indent)
{
    kz::MemoryStream out;
    document.save(&out, declaration, indent);
    return bytesOf(out);
}

} // namespace xmltest
