#include "kz/base/kzXMLTokenizer.h"

#include "kz/base/kzStream.h"
#include "kz/base/kzXMLEntity.h"
#include "kz/base/kzLogSink.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace kz {

namespace {

// What each byte means to the scanner, as bits.
constexpr uint8_t kEndsText = 1;    // '<', '=' and '>' end a text in both modes
constexpr uint8_t kSpace = 2;       // skipped before a token; ends a text in tag mode
constexpr uint8_t kBeforeClose = 4; // '/' and '?' end a text in tag mode when a '>' follows
constexpr uint8_t kDecoded = 8;     // changed or ended by decoding: '"', '\\', '&' and NUL
constexpr uint8_t kLineFeed = 16;   // ends a quoted value in error

constexpr std::array<uint8_t, 256> makeByteClasses()
{
    std::array<uint8_t, 256> classes{};
    classes['<'] = classes['='] = classes['>'] = kEndsText;
    classes[' '] = classes['\t'] = classes['\r'] = kSpace;
    classes['\n'] = kSpace | kLineFeed;
    classes['/'] = classes['?'] = kBeforeClose;
    classes['"'] = classes['\\'] = classes['&'] = classes[0] = kDecoded;
    return classes;
}

constexpr std::array<uint8_t, 256> kByteClasses = makeByteClasses();

// What a measure below gives instead of a length when the buffer must hold more bytes to tell, or
// when the token exceeds XMLTokenizer::kMaxTokenLength. Other failures give -1.
constexpr int kNeedMore = -2;
constexpr int kTooLong = -3;

// The index of the first byte from k on (before end) that is not white space; lines counts the
// line feeds passed.
int skipSpace(const unsigned char* bytes, int k, int end, int& lines)
{
    while (k < end && (kByteClasses[bytes[k]] & kSpace) != 0) {
        if (bytes[k] == '\n')
            ++lines;
        ++k;
    }
    return k;
}

// The length of the text token at bytes, of which held are in the buffer (all there are once the
// source has ended). Sets decode when the text holds a byte that decoding changes.
int measureText(const unsigned char* bytes, int held, bool sourceEnded, bool contentMode, bool& decode)
{
    // Bytes that need a closer look; the others only go into the text.
    const uint8_t stops = contentMode ? kEndsText : kEndsText | kSpace | kBeforeClose;
    const uint8_t watched = stops | kDecoded;
    const int plainLimit = held < XMLTokenizer::kMaxTokenLength ? held : XMLTokenizer::kMaxTokenLength;
    for (int k = 0;; ++k) {
        while (k < plainLimit && (kByteClasses[bytes[k]] & watched) == 0)
            ++k;
        if (k >= held)
            return sourceEnded ? k : kNeedMore;
        const uint8_t classes = kByteClasses[bytes[k]] & watched;
        if ((classes & (kEndsText | kSpace)) != 0)
            return k;
        if ((classes & kDecoded) != 0)
            decode = true;
        // "?>" also ends a name, so that an instruction whose last word is not quoted ends.
        if ((classes & kBeforeClose) != 0) {
            if (k + 1 >= held && !sourceEnded)
                return kNeedMore;
            if (k + 1 < held && bytes[k + 1] == '>')
                return k;
        }
        if (k >= XMLTokenizer::kMaxTokenLength)
            return kTooLong;
    }
}

// The length between the quotes of the quoted value at bytes, as measureText measures a text; -1
// when a line feed or the end of the data comes first.
int measureQuoted(const unsigned char* bytes, int held, bool sourceEnded, bool& decode)
{
    const int plainLimit = held < XMLTokenizer::kMaxTokenLength + 1 ? held : XMLTokenizer::kMaxTokenLength + 1;
    for (int k = 1;; ++k) {
        while (k < plainLimit && (kByteClasses[bytes[k]] & (kDecoded | kLineFeed)) == 0)
            ++k;
        if (k >= held)
            return sourceEnded ? -1 : kNeedMore;
        const int c = bytes[k];
        if (c == '\n')
            return -1;
        if (c == '"')
            return k - 1;
        if ((kByteClasses[c] & kDecoded) != 0)
            decode = true;
        if (k > XMLTokenizer::kMaxTokenLength)
            return kTooLong;
    }
}

// Drops double quotes, turns a backslash and an 'n' into a line feed and the writer's entities
// into their characters, and stops at a NUL. Works in place (the result is never longer); returns
// the new length.
int decodeText(char* text, int length)
{
    int read = 0;
    int write = 0;
    while (read < length) {
        const char c = text[read];
        if (c == 0)
            break;
        if (c == '"') {
            ++read;
            continue;
        }
        if (c == '\\' && read + 1 < length && text[read + 1] == 'n') {
            text[write++] = '\n';
            read += 2;
            continue;
        }
        if (c == '&') {
            char decoded = 0;
            const int used = xml::decodeEntity(text + read, length - read, decoded);
            if (used > 0) {
                text[write++] = decoded;
                read += used;
                continue;
            }
        }
        text[write++] = c;
        ++read;
    }
    return write;
}

} // namespace

XMLTokenizer::~XMLTokenizer()
{
    delete[] m_buffer;
    delete[] m_text;
    delete[] m_tokens;
}

void XMLTokenizer::reset(InputStream* source)
{
    if (m_bufferSize != kInitialBufferSize) {
        delete[] m_buffer;
        m_buffer = new char[kInitialBufferSize];
        m_bufferSize = kInitialBufferSize;
    }
    if (m_tokenCapacity == 0)
        makeQueueRoom();
    m_source = source;
    m_start = 0;
    m_end = 0;
    m_sourceEnded = source == nullptr;
    m_textUsed = 0;
    m_queueStart = 0;
    m_queueCount = 0;
    m_line = 1;
    m_failed = false;
    m_dataEnded = false;
}

bool XMLTokenizer::hasMore()
{
    if (m_failed || m_dataEnded)
        return false;
    return m_end > m_start || readMore();
}

const XMLTokenizer::Token* XMLTokenizer::scanTo(int i)
{
    if (i < 0)
        return nullptr;
    while (m_queueCount <= i && !m_failed && !m_dataEnded)
        scanToken();
    return i < m_queueCount ? &m_tokens[m_queueStart + i] : nullptr;
}

void XMLTokenizer::scanToken()
{
    // A token that runs past the bytes held is scanned again from its start once more are read.
    for (;;) {
        int lines = 0;
        m_start = skipSpace(reinterpret_cast<const unsigned char*>(m_buffer), m_start, m_end, lines);
        m_line += lines;
        const int held = m_end - m_start;
        // Four bytes tell every mark ("<!--" the longest) from a text.
        if (held < 4 && readMore())
            continue;
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(m_buffer + m_start);
        const int c0 = held > 0 ? bytes[0] : 0;
        const int c1 = held > 1 ? bytes[1] : -1;
        int type = TokenText;
        int offset = 0; // of the text in the token's bytes: 1 in a quoted value
        int length = 0;
        bool decode = false;
        switch (c0) {
        case 0:
            // The data ends, or a NUL byte ends it.
            type = TokenEnd;
            break;
        case '<':
            if (c1 == '!' && held > 3 && bytes[2] == '-' && bytes[3] == '-') {
                consume(4);
                if (skipComment())
                    continue;
                // An unterminated comment ends the data.
                type = TokenEnd;
                break;
            }
            type = c1 == '/' ? TokenEndOpen : c1 == '?' ? TokenPIOpen : TokenOpen;
            length = type == TokenOpen ? 1 : 2;
            break;
        case '=':
            type = TokenEquals;
            length = 1;
            break;
        case '>':
            type = TokenClose;
            length = 1;
            break;
        case '"':
            offset = 1;
            length = measureQuoted(bytes, held, m_sourceEnded, decode);
            if (length == kTooLong)
                KZ_LOG_WARNING("Quoted value longer than %d bytes at line %d\n", kMaxTokenLength, m_line);
            break;
        default:
            if (c1 == '>' && (c0 == '/' || c0 == '?')) {
                type = c0 == '/' ? TokenEmptyClose : TokenPIClose;
                length = 2;
                break;
            }
            length = measureText(bytes, held, m_sourceEnded, m_contentMode, decode);
            if (length == kTooLong)
                KZ_LOG_WARNING("Token longer than %d bytes at line %d\n", kMaxTokenLength, m_line);
            break;
        }
        if (length == kNeedMore) {
            readMore();
            continue;
        }
        if (length < 0) {
            fail();
            return;
        }
        if (type == TokenEnd)
            m_dataEnded = true;
        // The text is read where it lies until the buffer's bytes move (keepBufferTexts).
        const int slot = m_queueStart + m_queueCount++;
        m_tokens[slot] = {m_buffer + m_start + offset, -1, length, type, m_line};
        consume(length + 2 * offset);
        if (decode || length == 0 || length > kMaxBufferText)
            keepText(slot, decode);
        if (m_queueStart + m_queueCount == m_tokenCapacity)
            makeQueueRoom();
        return;
    }
}

bool XMLTokenizer::skipComment()
{
    for (;;) {
        for (; m_end - m_start >= 3; ++m_start) {
            const char* at = m_buffer + m_start;
            if (at[0] == '-' && at[1] == '-' && at[2] == '>') {
                consume(3);
                return true;
            }
            if (at[0] == '\n')
                ++m_line;
        }
        if (!readMore()) {
            for (; m_start < m_end; ++m_start)
                if (m_buffer[m_start] == '\n')
                    ++m_line;
            return false;
        }
    }
}

void XMLTokenizer::makeQueueRoom()
{
    if (m_queueStart > 0) {
        std::memmove(m_tokens, m_tokens + m_queueStart, static_cast<size_t>(m_queueCount) * sizeof(Token));
        m_queueStart = 0;
        return;
    }
    const int capacity = m_tokenCapacity > 0 ? m_tokenCapacity * 2 : kInitialQueueSize;
    Token* tokens = new Token[capacity];
    if (m_queueCount > 0)
        std::memcpy(tokens, m_tokens, static_cast<size_t>(m_queueCount) * sizeof(Token));
    delete[] m_tokens;
    m_tokens = tokens;
    m_tokenCapacity = capacity;
}

const char* XMLTokenizer::keepText(int slot, bool decode)
{
    Token& token = m_tokens[slot];
    char* text = reserveText(token.m_length + 1);
    if (token.m_length > 0)
        std::memcpy(text, token.m_bytes, static_cast<size_t>(token.m_length));
    const int length = decode ? decodeText(text, token.m_length) : token.m_length;
    text[length] = 0;
    token.m_bytes = nullptr;
    token.m_textOffset = static_cast<int>(text - m_text);
    token.m_length = length;
    m_textUsed += length + 1;
    return text;
}

void XMLTokenizer::keepBufferTexts()
{
    for (int slot = m_queueStart; slot < m_queueStart + m_queueCount; ++slot)
        if (m_tokens[slot].m_textOffset < 0)
            keepText(slot);
}

int XMLTokenizer::liveTextStart() const
{
    // Texts are kept in scanning order, except those copied out of the buffer later, which follow
    // every older one: the earliest offset begins the live texts.
    int start = m_textUsed;
    for (int slot = m_queueStart; slot < m_queueStart + m_queueCount; ++slot)
        if (m_tokens[slot].m_textOffset >= 0 && m_tokens[slot].m_textOffset < start)
            start = m_tokens[slot].m_textOffset;
    return start;
}

char* XMLTokenizer::reserveText(int count)
{
    if (m_textUsed + count <= m_textCapacity)
        return m_text + m_textUsed;
    const int liveStart = liveTextStart();
    const int live = m_textUsed - liveStart;
    char* target = m_text;
    if (live + count > m_textCapacity) {
        const int wanted = 2 * (live + count);
        m_textCapacity = wanted > 64 ? wanted : 64;
        target = new char[m_textCapacity];
    }
    if (live > 0)
        std::memmove(target, m_text + liveStart, static_cast<size_t>(live));
    if (target != m_text) {
        delete[] m_text;
        m_text = target;
    }
    for (int i = 0; i < m_queueCount; ++i)
        if (m_tokens[m_queueStart + i].m_textOffset >= 0)
            m_tokens[m_queueStart + i].m_textOffset -= liveStart;
    m_textUsed = live;
    return m_text + m_textUsed;
}

void XMLTokenizer::fail()
{
    m_failed = true;
    m_queueStart = 0;
    m_queueCount = 0;
    m_textUsed = 0;
}

bool XMLTokenizer::readMore()
{
    if (m_sourceEnded)
        return false;
    keepBufferTexts();
    const int held = m_end - m_start;
    int size = m_bufferSize;
    if (held == size)
        size *= 2; // a token longer than the buffer
    else if (m_end == size && size < kReadBufferSize)
        size *= 4; // the source filled the buffer: a long document is read in larger blocks
    if (size != m_bufferSize) {
        char* buffer = new char[size];
        std::memcpy(buffer, m_buffer + m_start, static_cast<size_t>(held));
        delete[] m_buffer;
        m_buffer = buffer;
        m_bufferSize = size;
    } else if (held > 0 && m_start > 0) {
        std::memmove(m_buffer, m_buffer + m_start, static_cast<size_t>(held));
    }
    m_start = 0;
    m_end = held;
    // At least as many bytes again as are held, so that scanning a token again from its start
    // costs no more than reading it; each read asks for all the room there is.
    const int wanted = 2 * held > 1 ? 2 * held : 1;
    const int until = wanted < m_bufferSize ? wanted : m_bufferSize;
    while (m_end < until) {
        const int room = m_bufferSize - m_end;
        const int got = m_source->read(m_buffer + m_end, room);
        if (got <= 0) {
            m_sourceEnded = true;
            break;
        }
        m_end += got < room ? got : room;
    }
    return m_end > held;
}

} // namespace kz
