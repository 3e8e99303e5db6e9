#include "kz/base/kzXMLTokenizer.h"

#include "kz/base/kzStream.h"
#include "kz/base/kzXMLEntity.h"
#include "kz/base/kzLogSink.h"

#include <array>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <cstdint>
#include <cstring>

namespace kz {

namespace {

// What each byte means to the scanners, as bits.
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

// The index of the first byte from k on (before limit) in one of the classes; limit when none.
inline int skipPlain(const unsigned char* bytes, int k, int limit, uint8_t classes)
{
    while (k < limit && (kByteClasses[bytes[k]] & classes) == 0)
        ++k;
    return k;
}

// skipPlain for the bytes that end or mark a quoted value ('"', '\\', '&', NUL and line feed),
// sixteen bytes at a time where the processor has the instructions.
inline int skipQuotedPlain(const unsigned char* bytes, int k, int limit)
{
#ifdef __SSE2__
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i lineFeed = _mm_set1_epi8('\n');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i ampersand = _mm_set1_epi8('&');
    const __m128i zero = _mm_setzero_si128();
    while (limit - k >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + k));
        const __m128i hits =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, lineFeed)),
                         _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, backslash), _mm_cmpeq_epi8(v, ampersand)),
                                      _mm_cmpeq_epi8(v, zero)));
        const int mask = _mm_movemask_epi8(hits);
        if (mask != 0)
            return k + __builtin_ctz(static_cast<unsigned>(mask));
        k += 16;
    }
#endif
    return skipPlain(bytes, k, limit, kDecoded | kLineFeed);
}

// The index of the first byte from k on (before limit) that is not white space; lines counts the
// line feeds passed.
inline int skipSpaceIn(const unsigned char* bytes, int k, int limit, int& lines)
{
    while (k < limit && (kByteClasses[bytes[k]] & kSpace) != 0) {
        if (bytes[k] == '\n')
            ++lines;
        ++k;
    }
    return k;
}

int powerOfTwoAtLeast(int count)
{
    int size = XMLTokenizer::kInitialRingSize;
    while (size < count)
        size *= 2;
    return size;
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
    delete[] m_ring;
    delete[] m_text;
    delete[] m_tokens;
}

void XMLTokenizer::reset(InputStream* source)
{
    if (m_ringSize != kInitialRingSize) {
        delete[] m_ring;
        m_ring = new char[kInitialRingSize];
        m_ringSize = kInitialRingSize;
    }
    std::memset(m_ring, 0, static_cast<size_t>(m_ringSize));
    m_source = source;
    m_ringStart = 0;
    m_ringCount = 0;
    m_sourceEnded = source == nullptr;
    m_sourceBytes = 0;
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
    return m_ringCount > 0 || ensure(1);
}

// Scanning inlined whole into the one place that asks for it: the per-token calls cost more
// than the work of a short token.
[[gnu::flatten]] const XMLTokenizer::Token* XMLTokenizer::tokenAt(int i)
{
    if (i < 0)
        return nullptr;
    while (m_queueCount <= i && hasMore())
        scanToken();
    if (m_failed || i >= m_queueCount)
        return nullptr;
    return &m_tokens[m_queueStart + i];
}

int XMLTokenizer::scanType(int i)
{
    // The next token, when nothing is queued, most often lies whole in the ring.
    if (i == 0 && m_queueCount == 0 && !m_failed && !m_dataEnded && scanInPlace())
        return m_tokens[m_queueStart].m_type;
    return scanQueuedType(i);
}

int XMLTokenizer::scanQueuedType(int i)
{
    const Token* token = tokenAt(i);
    if (m_failed)
        return TokenInvalid;
    return token != nullptr ? token->m_type : TokenEnd;
}

const char* XMLTokenizer::scanText(int i)
{
    const Token* token = tokenAt(i);
    if (m_failed)
        return nullptr;
    if (token == nullptr)
        return "";
    return token->m_textOffset >= 0 ? m_text + token->m_textOffset : keepText(static_cast<int>(token - m_tokens));
}

int XMLTokenizer::scanLength(int i)
{
    const Token* token = tokenAt(i);
    return token != nullptr && !m_failed ? token->m_length : 0;
}

int XMLTokenizer::scanLine(int i)
{
    const Token* token = tokenAt(i);
    if (m_failed)
        return -1;
    return token != nullptr ? token->m_line : m_line;
}

void XMLTokenizer::scanToken()
{
    if (scanInPlace())
        return;
    for (;;) {
        if (m_ringCount == 0 || (kByteClasses[static_cast<unsigned char>(m_ring[m_ringStart])] & kSpace) != 0)
            skipSpace();
        const int line = m_line;
        const int c0 = peek(0);
        if (c0 <= 0) {
            endOfData(line);
            return;
        }
        const int c1 = peek(1);
        if (c0 == '/' && c1 == '>') {
            pushToken(TokenEmptyClose, line, 0, 2, false);
            return;
        }
        if (c0 == '<') {
            if (c1 == '/') {
                pushToken(TokenEndOpen, line, 0, 2, false);
            } else if (c1 == '?') {
                pushToken(TokenPIOpen, line, 0, 2, false);
            } else if (c1 == '!' && peek(2) == '-' && peek(3) == '-') {
                consume(4);
                if (!skipComment()) {
                    // An unterminated comment ends the data.
                    endOfData(m_line);
                    return;
                }
                continue;
            } else {
                pushToken(TokenOpen, line, 0, 1, false);
            }
            return;
        }
        if (c0 == '=') {
            pushToken(TokenEquals, line, 0, 1, false);
            return;
        }
        if (c0 == '>') {
            pushToken(TokenClose, line, 0, 1, false);
            return;
        }
        if (c0 == '?' && c1 == '>') {
            pushToken(TokenPIClose, line, 0, 2, false);
            return;
        }
        bool decode = false;
        const int length = c0 == '"' ? measureQuoted(decode) : measureText(decode);
        if (length < 0) {
            fail();
            return;
        }
        if (c0 == '"') {
            pushToken(TokenText, line, 1, length, decode);
            consume(1); // the closing quote
        } else {
            pushToken(TokenText, line, 0, length, decode);
        }
        return;
    }
}

[[gnu::always_inline]] inline bool XMLTokenizer::scanInPlace()
{
    const int start = m_ringStart;
    const int held = m_ringCount < m_ringSize - start ? m_ringCount : m_ringSize - start;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(m_ring + start);
    int skipped = 0;
    while (skipped < held && (kByteClasses[bytes[skipped]] & kSpace) != 0) {
        if (bytes[skipped] == '\n')
            ++m_line;
        ++skipped;
    }
    if (skipped > 0) {
        consume(skipped);
        bytes += skipped;
    }
    // Bytes looked at here; the general scan takes over at the limit, where it refills the ring,
    // meets the end of the data or checks the token's length.
    const int available = held - skipped;
    const int limit = available < kMaxTokenLength ? available : kMaxTokenLength;
    if (limit < 2)
        return false;
    const int c0 = bytes[0];
    const int c1 = bytes[1];
    int type = TokenText;
    int offset = 0; // of the text in the token's bytes
    int length = -1;
    bool decode = false;
    switch (c0) {
    case 0:
        return false;
    case '<':
        if (c1 == '!')
            return false;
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
        for (int k = 1;; ++k) {
            k = skipQuotedPlain(bytes, k, limit);
            if (k >= limit || bytes[k] == '\n')
                return false;
            if (bytes[k] == '"') {
                length = k - 1;
                break;
            }
            decode = true;
        }
        break;
    default:
        if (c1 == '>' && (c0 == '/' || c0 == '?')) {
            type = c0 == '/' ? TokenEmptyClose : TokenPIClose;
            length = 2;
            break;
        }
        length = measureInPlace(bytes, limit, decode);
        if (length < 0)
            return false;
        break;
    }
    // A quoted value's closing quote goes with it. Texts read from the ring follow pushToken's
    // rule: an empty text gets a terminator of its own.
    const int consumed = length + 2 * offset;
    if (decode || length == 0 || length > kMaxRingText) {
        pushToken(type, m_line, offset, length, decode);
        consume(consumed - offset - length);
        return true;
    }
    if (m_queueStart + m_queueCount == m_tokenCapacity)
        makeQueueRoom();
    m_tokens[m_queueStart + m_queueCount] = {reinterpret_cast<const char*>(bytes + offset), -1, length, type, m_line};
    ++m_queueCount;
    consume(consumed);
    return true;
}

[[gnu::always_inline]] inline int XMLTokenizer::measureInPlace(const unsigned char* bytes, int limit, bool& decode) const
{
    // As measureText, up to limit bytes.
    const uint8_t stops = m_contentMode ? kEndsText : kEndsText | kSpace | kBeforeClose;
    const uint8_t watched = stops | kDecoded;
    for (int k = 0;; ++k) {
        k = skipPlain(bytes, k, limit, watched);
        if (k >= limit)
            return -1;
        const uint8_t classes = kByteClasses[bytes[k]] & watched;
        if ((classes & (kEndsText | kSpace)) != 0)
            return k;
        if ((classes & kDecoded) != 0)
            decode = true;
        if ((classes & kBeforeClose) != 0) {
            if (k + 1 >= limit)
                return -1;
            if (bytes[k + 1] == '>')
                return k;
        }
    }
}

inline int XMLTokenizer::measurePlainText(const unsigned char* bytes, int limit) const
{
    // The bytes that begin another token, or a text that needs decoding.
    if ((kByteClasses[bytes[0]] & (kEndsText | kDecoded)) != 0)
        return 0;
    if (limit > kMaxRingText + 1)
        limit = kMaxRingText + 1;
    bool decode = false;
    const int length = measureInPlace(bytes, limit, decode);
    return length > 0 && !decode ? length : 0;
}

inline int XMLTokenizer::bytesToTake(const unsigned char*& bytes) const
{
    if (m_queueCount != 0 || m_contentMode || m_failed || m_dataEnded)
        return 0;
    const int start = m_ringStart;
    bytes = reinterpret_cast<const unsigned char*>(m_ring + start);
    return m_ringCount < m_ringSize - start ? m_ringCount : m_ringSize - start;
}

bool XMLTokenizer::takeText(Text& text)
{
    const unsigned char* bytes = nullptr;
    const int held = bytesToTake(bytes);
    int lines = 0;
    const int k = skipSpaceIn(bytes, 0, held, lines);
    if (k >= held)
        return false;
    const int length = measurePlainText(bytes + k, held - k);
    if (length == 0)
        return false;
    text = {reinterpret_cast<const char*>(bytes + k), length, m_line + lines};
    m_line += lines;
    consume(k + length);
    return true;
}

bool XMLTokenizer::takeAttribute(Attribute& attribute)
{
    const unsigned char* bytes = nullptr;
    const int held = bytesToTake(bytes);
    int lines = 0;
    // The name, as scanInPlace measures a text in tag mode ("/>" and "?>" give no text here).
    int k = skipSpaceIn(bytes, 0, held, lines);
    if (k >= held)
        return false;
    const int nameAt = k;
    attribute.m_lines[0] = m_line + lines;
    const int nameLength = measurePlainText(bytes + k, held - k);
    if (nameLength == 0)
        return false;
    k = skipSpaceIn(bytes, k + nameLength, held, lines);
    if (k >= held || bytes[k] != '=')
        return false;
    attribute.m_lines[1] = m_line + lines;
    k = skipSpaceIn(bytes, k + 1, held, lines);
    if (k >= held)
        return false;
    // The value: quoted (the quotes dropped, up to the next one on the same line) or a text.
    int valueAt = k;
    int valueLength = 0;
    attribute.m_lines[2] = m_line + lines;
    if (bytes[k] == '"') {
        const int limit = held - k < kMaxRingText + 2 ? held : k + kMaxRingText + 2;
        const int end = skipQuotedPlain(bytes, k + 1, limit);
        if (end >= limit || bytes[end] != '"')
            return false;
        valueAt = k + 1;
        valueLength = end - valueAt;
        k = end + 1;
    } else {
        valueLength = measurePlainText(bytes + k, held - k);
        if (valueLength == 0)
            return false;
        k += valueLength;
    }
    attribute.m_name = reinterpret_cast<const char*>(bytes + nameAt);
    attribute.m_nameLength = nameLength;
    // An empty value is read as the empty text, as its token's would be.
    attribute.m_value = valueLength > 0 ? reinterpret_cast<const char*>(bytes + valueAt) : "";
    attribute.m_valueLength = valueLength;
    m_line += lines;
    consume(k);
    return true;
}

void XMLTokenizer::skipSpace()
{
    for (;;) {
        const unsigned char* bytes = nullptr;
        const int count = span(0, bytes);
        int skipped = 0;
        while (skipped < count && (kByteClasses[bytes[skipped]] & kSpace) != 0) {
            if (bytes[skipped] == '\n')
                ++m_line;
            ++skipped;
        }
        consume(skipped);
        if (skipped < count || count == 0)
            return;
    }
}

bool XMLTokenizer::skipComment()
{
    for (;;) {
        const int c = peek(0);
        if (c < 0)
            return false;
        if (c == '-' && peek(1) == '-' && peek(2) == '>') {
            consume(3);
            return true;
        }
        if (c == '\n')
            ++m_line;
        consume(1);
    }
}

int XMLTokenizer::measureText(bool& decode)
{
    // Bytes that need a closer look; the others only go into the text.
    const uint8_t stops = m_contentMode ? kEndsText : kEndsText | kSpace | kBeforeClose;
    const uint8_t watched = stops | kDecoded;
    int k = 0;
    for (;;) {
        const unsigned char* bytes = nullptr;
        const int count = span(k, bytes);
        if (count == 0)
            return k;
        for (int j = 0; j < count; ++j, ++k) {
            const uint8_t classes = kByteClasses[bytes[j]] & watched;
            if (classes != 0) {
                if ((classes & (kEndsText | kSpace)) != 0)
                    return k;
                if ((classes & kDecoded) != 0)
                    decode = true;
                // "?>" also ends a name, so that an instruction whose last word is not quoted ends.
                if ((classes & kBeforeClose) != 0) {
                    // Looking past the piece may refill or move the ring: start a new piece after.
                    const int next = j + 1 < count ? bytes[j + 1] : peek(k + 1);
                    if (next == '>')
                        return k;
                    if (j + 1 >= count) {
                        if (!checkTokenLength(k))
                            return -1;
                        ++k;
                        break;
                    }
                }
            }
            if (k >= kMaxTokenLength && !checkTokenLength(k))
                return -1;
        }
    }
}

int XMLTokenizer::measureQuoted(bool& decode)
{
    int k = 1;
    for (;;) {
        const unsigned char* bytes = nullptr;
        const int count = span(k, bytes);
        if (count == 0)
            return -1;
        for (int j = 0; j < count; ++j, ++k) {
            const int c = bytes[j];
            if (c == '\n')
                return -1;
            if (c == '"')
                return k - 1;
            if ((kByteClasses[c] & kDecoded) != 0)
                decode = true;
            if (k > kMaxTokenLength) {
                KZ_LOG_WARNING("Quoted value longer than %d bytes at line %d\n", kMaxTokenLength, m_line);
                return -1;
            }
        }
    }
}

bool XMLTokenizer::checkTokenLength(int k)
{
    if (k < kMaxTokenLength)
        return true;
    KZ_LOG_WARNING("Token longer than %d bytes at line %d\n", kMaxTokenLength, m_line);
    return false;
}

void XMLTokenizer::pushToken(int type, int line, int rawOffset, int rawLength, bool decode)
{
    const int first = (m_ringStart + rawOffset) & (m_ringSize - 1);
    const int head = rawLength < m_ringSize - first ? rawLength : m_ringSize - first;
    Token token{nullptr, -1, rawLength, type, line};
    if (!decode && head == rawLength && rawLength > 0 && rawLength <= kMaxRingText) {
        // Read where it lies until the ring is written again (keepRingTexts).
        token.m_bytes = m_ring + first;
    } else {
        char* text =
            m_textUsed + rawLength + 1 <= m_textCapacity ? m_text + m_textUsed : reserveText(rawLength + 1);
        if (head > 0) {
            std::memcpy(text, m_ring + first, static_cast<size_t>(head));
            if (rawLength > head)
                std::memcpy(text + head, m_ring, static_cast<size_t>(rawLength - head));
        }
        const int length = decode ? decodeText(text, rawLength) : rawLength;
        text[length] = 0;
        token.m_textOffset = static_cast<int>(text - m_text);
        token.m_length = length;
        m_textUsed += length + 1;
    }
    consume(rawOffset + rawLength);

    if (m_queueStart + m_queueCount == m_tokenCapacity)
        makeQueueRoom();
    m_tokens[m_queueStart + m_queueCount] = token;
    ++m_queueCount;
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

const char* XMLTokenizer::keepText(int slot)
{
    const int length = m_tokens[slot].m_length;
    char* text = reserveText(length + 1);
    std::memcpy(text, m_tokens[slot].m_bytes, static_cast<size_t>(length));
    text[length] = 0;
    m_tokens[slot].m_bytes = nullptr;
    m_tokens[slot].m_textOffset = static_cast<int>(text - m_text);
    m_textUsed += length + 1;
    return text;
}

void XMLTokenizer::keepRingTexts()
{
    for (int slot = m_queueStart; slot < m_queueStart + m_queueCount; ++slot)
        if (m_tokens[slot].m_textOffset < 0)
            keepText(slot);
}

int XMLTokenizer::liveTextStart() const
{
    // Texts are kept in scanning order, except those copied out of the ring later, which follow
    // every older one: the earliest offset begins the live texts.
    int start = m_textUsed;
    for (int slot = m_queueStart; slot < m_queueStart + m_queueCount; ++slot)
        if (m_tokens[slot].m_textOffset >= 0 && m_tokens[slot].m_textOffset < start)
            start = m_tokens[slot].m_textOffset;
    return start;
}

void XMLTokenizer::endOfData(int line)
{
    m_dataEnded = true;
    pushToken(TokenEnd, line, 0, 0, false);
}

void XMLTokenizer::fail()
{
    m_failed = true;
    m_queueStart = 0;
    m_queueCount = 0;
    m_textUsed = 0;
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

int XMLTokenizer::span(int k, const unsigned char*& bytes)
{
    if (k >= m_ringCount && !ensure(k + 1))
        return 0;
    const int at = (m_ringStart + k) & (m_ringSize - 1);
    const int contiguous = m_ringSize - at;
    const int held = m_ringCount - k;
    bytes = reinterpret_cast<const unsigned char*>(m_ring + at);
    return held < contiguous ? held : contiguous;
}

bool XMLTokenizer::ensure(int count)
{
    if (count <= m_ringCount)
        return true;
    if (count > m_ringSize || !m_sourceEnded)
        keepRingTexts();
    if (count > m_ringSize)
        growRing(count);
    else if (m_ringSize < kReadRingSize && m_sourceBytes >= m_ringSize && !m_sourceEnded)
        growRing(m_ringSize * 4);
    while (m_ringCount < count && !m_sourceEnded) {
        const int write = (m_ringStart + m_ringCount) & (m_ringSize - 1);
        const int free = m_ringSize - m_ringCount;
        const int room = free < m_ringSize - write ? free : m_ringSize - write;
        const int got = m_source->read(m_ring + write, room);
        if (got <= 0) {
            m_sourceEnded = true;
            break;
        }
        m_ringCount += got < room ? got : room;
        if (m_sourceBytes < m_ringSize)
            m_sourceBytes += got < room ? got : room;
    }
    return m_ringCount >= count;
}

void XMLTokenizer::growRing(int count)
{
    const int size = powerOfTwoAtLeast(count);
    char* ring = new char[size]();
    const int head = m_ringCount < m_ringSize - m_ringStart ? m_ringCount : m_ringSize - m_ringStart;
    if (m_ringCount > 0) {
        std::memcpy(ring, m_ring + m_ringStart, static_cast<size_t>(head));
        std::memcpy(ring + head, m_ring, static_cast<size_t>(m_ringCount - head));
    }
    delete[] m_ring;
    m_ring = ring;
    m_ringSize = size;
    m_ringStart = 0;
}

void XMLTokenizer::consume(int count)
{
    m_ringStart = (m_ringStart + count) & (m_ringSize - 1);
    m_ringCount -= count;
}

} // namespace kz
