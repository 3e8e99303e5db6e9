#pragma once

namespace kz {

class InputStream;

// Cuts a character stream into XML tokens for the reader. Characters pass through a ring buffer
// refilled from the source; tokens are scanned on demand and queued, so callers may look ahead.
//
// Bytes are taken as they are (no character-set conversion). In text tokens a double quote is
// dropped, a backslash and an 'n' become a line feed, a NUL ends the text, and the entities the
// XML writer emits become their characters again.
class XMLTokenizer {
public:
    enum TokenType {
        TokenInvalid = 0,    // a quoted value meeting a line feed or the end; an over-long token
        TokenOpen = 1,       // "<"
        TokenClose = 2,      // ">"
        TokenEndOpen = 3,    // "</"
        TokenEmptyClose = 4, // "/>"
        TokenEquals = 5,     // "="
        TokenEnd = 6,        // end of the data
        TokenText = 7,       // a name, a value or character data
        TokenPIOpen = 8,     // "<?"
        TokenPIClose = 9,    // "?>"
        TokenComment = 10,   // "<!--" to "-->"; skipped, never delivered
    };

    static constexpr int kInitialRingSize = 1024;
    // Each time a source has given a whole ring of bytes, the ring grows four times, up to this
    // size, so that a long document is read in large blocks.
    static constexpr int kReadRingSize = 64 * 1024;
    static constexpr int kInitialQueueSize = 8;
    // The longest token, in source bytes; a longer one makes the tokenizer fail. The bound keeps
    // the look-ahead finite and covers the escaped form of the longest text a String holds.
    static constexpr int kMaxTokenLength = 1 << 20;
    // Texts up to this many bytes that need no decoding are read from the ring where they lie
    // rather than copied out of it first.
    static constexpr int kMaxRingText = 4096;

    XMLTokenizer() = default;
    ~XMLTokenizer();

    XMLTokenizer(const XMLTokenizer&) = delete;
    XMLTokenizer& operator=(const XMLTokenizer&) = delete;

    // Starts over on a new source (not owned): empty ring of 1024 bytes, empty queue, line 1.
    // The ring grows beyond that only while the source's bytes are read (kReadRingSize) and for
    // a token longer than the ring.
    void reset(InputStream* source);

    // The token i places ahead of the queue start, scanned as needed. After a failure: type 0,
    // null text and line -1. When the data ends first: type 6, empty text, the current line.
    // A text stays valid until the next token is scanned.
    int getType(int i)
    {
        if (static_cast<unsigned>(i) < static_cast<unsigned>(m_queueCount))
            return m_tokens[m_queueStart + i].m_type;
        return scanType(i);
    }
    const char* getText(int i)
    {
        if (static_cast<unsigned>(i) < static_cast<unsigned>(m_queueCount)) {
            const Token& token = m_tokens[m_queueStart + i];
            return token.m_textOffset >= 0 ? m_text + token.m_textOffset : keepText(m_queueStart + i);
        }
        return scanText(i);
    }
    // The same text's getLength(i) bytes, for a caller that copies them at once: they may sit in
    // the ring without a terminator behind them, except for an empty text or one longer than
    // kMaxRingText. Valid as long as getText(i) would be.
    const char* getBytes(int i)
    {
        if (static_cast<unsigned>(i) < static_cast<unsigned>(m_queueCount)) {
            const Token& token = m_tokens[m_queueStart + i];
            return token.m_textOffset >= 0 ? m_text + token.m_textOffset : token.m_bytes;
        }
        return scanText(i);
    }
    // The length of getText(i), without its terminator.
    int getLength(int i)
    {
        if (static_cast<unsigned>(i) < static_cast<unsigned>(m_queueCount))
            return m_tokens[m_queueStart + i].m_length;
        return scanLength(i);
    }
    int getLine(int i)
    {
        if (static_cast<unsigned>(i) < static_cast<unsigned>(m_queueCount))
            return m_tokens[m_queueStart + i].m_line;
        return scanLine(i);
    }

    // A text token as getBytes, getLength and getLine give it.
    struct Text {
        const char* m_bytes;
        int m_length;
        int m_line;
    };
    // In tag mode with nothing queued: when the next token is a text, not quoted, that lies whole
    // in the ring and needs no decoding, consumes it and gives it as getBytes, getLength and
    // getLine would, valid until the next token is scanned. Otherwise false, with nothing
    // consumed.
    bool takeText(Text& text);

    // An attribute's three tokens: a name, "=" and a value.
    struct Attribute {
        const char* m_name;
        int m_nameLength;
        const char* m_value;
        int m_valueLength;
        int m_lines[3]; // of the name, the "=" and the value
    };
    // In tag mode with nothing queued: when the next tokens are a text, "=" and a text that lie
    // whole in the ring and need no decoding, consumes the three and gives the two texts and the
    // three lines as getBytes, getLength and getLine would, the texts valid until the next token
    // is scanned. Otherwise false, with nothing consumed: the caller goes on token by token, which
    // gives the same tokens.
    bool takeAttribute(Attribute& attribute);

    // Consumes the first queued token.
    void advance()
    {
        if (m_queueCount == 0)
            return;
        ++m_queueStart;
        if (--m_queueCount == 0) {
            // Nothing queued refers to the texts any more.
            m_queueStart = 0;
            m_textUsed = 0;
        }
    }
    // True while the source or the ring can still deliver characters.
    bool hasMore();

    // Content mode: text runs up to '<', '=' or '>', spaces included. Tag mode: text also ends at
    // white space, "/>" and "?>".
    void setContentMode(bool content) { m_contentMode = content; }
    bool getContentMode() const { return m_contentMode; }

    bool hasFailed() const { return m_failed; }

private:
    struct Token {
        const char* m_bytes; // the text in the ring while m_textOffset is -1
        int m_textOffset;    // into m_text, or -1
        int m_length;     // of the text
        int m_type;
        int m_line;
    };

    // The accessors for a token not queued yet (or after a failure).
    int scanType(int i);
    int scanQueuedType(int i);
    const char* scanText(int i);
    int scanLength(int i);
    int scanLine(int i);
    // Scans the queued token i, or returns null when there is none.
    const Token* tokenAt(int i);
    void scanToken();
    // Scans the next token when it lies whole in the ring's bytes that follow one another in
    // memory; false, with only white space before it consumed, when the general scan must look
    // further (the ring wraps or runs out, a comment, a NUL, an over-long token).
    bool scanInPlace();
    // The length of the text at bytes as measureText finds it, looking at most limit bytes
    // ahead; -1 when that is not enough to tell.
    int measureInPlace(const unsigned char* bytes, int limit, bool& decode) const;
    // The ring's bytes that follow one another from its start, for takeText and takeAttribute:
    // none unless in tag mode with nothing queued.
    int bytesToTake(const unsigned char*& bytes) const;
    // The length of the text token at bytes that takeAttribute reads where it lies (no decoding,
    // at most kMaxRingText bytes, looking at most limit bytes ahead); 0 for any other.
    int measurePlainText(const unsigned char* bytes, int limit) const;
    // Room for one more token at the queue's end.
    void makeQueueRoom();
    void skipSpace();
    // Skips a comment after its "<!--"; false when the data ends inside it.
    bool skipComment();
    // Length of the text token at the ring's start; -1 when it exceeds kMaxTokenLength. Sets
    // decode when the text holds a byte that decoding changes.
    int measureText(bool& decode);
    // Length between the quotes of the quoted value at the ring's start; -1 when it is invalid.
    int measureQuoted(bool& decode);
    // False, with a warning, when a text token reaches k bytes without ending.
    bool checkTokenLength(int k);
    void pushToken(int type, int line, int rawOffset, int rawLength, bool decode);
    // Copies the text of token slot (read from the ring so far) behind the live texts, ended
    // with a NUL, and returns it.
    const char* keepText(int slot);
    // Copies every queued text still read from the ring out of it, before the ring is written.
    void keepRingTexts();
    // Where the texts kept in m_text begin.
    int liveTextStart() const;
    void endOfData(int line);
    void fail();

    // Byte k ahead in the ring (0-255), filling the ring as needed; -1 past the end of the data.
    int peek(int k)
    {
        if (k < m_ringCount)
            return static_cast<unsigned char>(m_ring[(m_ringStart + k) & (m_ringSize - 1)]);
        return ensure(k + 1) ? static_cast<unsigned char>(m_ring[(m_ringStart + k) & (m_ringSize - 1)]) : -1;
    }
    // The bytes held in one piece from k ahead, filling the ring as needed; 0 past the end of the
    // data. The pointer stays valid until the ring is filled or consumed.
    int span(int k, const unsigned char*& bytes);
    bool ensure(int count);
    void growRing(int count);
    void consume(int count);
    // Room for count more bytes of token text behind the live texts.
    char* reserveText(int count);

    InputStream* m_source = nullptr;
    char* m_ring = nullptr;
    int m_ringSize = 0;
    int m_ringStart = 0;
    int m_ringCount = 0;
    bool m_sourceEnded = true; // until reset() gives a source
    // Bytes the source has given since reset(), counted up to the ring's size.
    int m_sourceBytes = 0;

    // Texts of the queued tokens not read from the ring, each NUL-terminated.
    char* m_text = nullptr;
    int m_textCapacity = 0;
    int m_textUsed = 0;

    Token* m_tokens = nullptr;
    int m_tokenCapacity = 0;
    int m_queueStart = 0;
    int m_queueCount = 0;

    int m_line = 1;
    bool m_contentMode = true;
    bool m_failed = false;
    // A NUL byte or an unterminated comment ended the data before the source did.
    bool m_dataEnded = false;
};

} // namespace kz
