#pragma once

namespace kz {

class InputStream;

// Cuts a character stream into XML tokens for the reader. Characters pass through a buffer
// refilled from the source, in which each token is scanned where it lies; tokens are scanned on
// demand and queued, so callers may look ahead.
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

    static constexpr int kInitialBufferSize = 1024;
    // Each time the source has filled the buffer, the buffer grows four times, up to this size,
    // so that a long document is read in large blocks.
    static constexpr int kReadBufferSize = 64 * 1024;
    static constexpr int kInitialQueueSize = 8;
    // The longest token, in source bytes; a longer one makes the tokenizer fail. The bound keeps
    // the look-ahead finite and covers the escaped form of the longest text a String holds.
    static constexpr int kMaxTokenLength = 1 << 20;
    // Texts up to this many bytes that need no decoding are read from the buffer where they lie
    // rather than copied out of it first.
    static constexpr int kMaxBufferText = 4096;

    XMLTokenizer() = default;
    ~XMLTokenizer();

    XMLTokenizer(const XMLTokenizer&) = delete;
    XMLTokenizer& operator=(const XMLTokenizer&) = delete;

    // Starts over on a new source (not owned): empty buffer of 1024 bytes, empty queue, line 1.
    // The buffer grows beyond that only while the source's bytes are read (kReadBufferSize) and
    // for a token longer than the buffer.
    void reset(InputStream* source);

    // The token i places ahead of the queue start, scanned as needed. After a failure: type 0,
    // null text and line -1. When the data ends first: type 6, empty text, the current line.
    // A text stays valid until the next token is scanned.
    int getType(int i)
    {
        const Token* token = tokenAt(i);
        return token != nullptr ? token->m_type : m_failed ? TokenInvalid : TokenEnd;
    }
    const char* getText(int i)
    {
        const Token* token = tokenAt(i);
        if (token == nullptr)
            return m_failed ? nullptr : "";
        return token->m_textOffset >= 0 ? m_text + token->m_textOffset : keepText(static_cast<int>(token - m_tokens));
    }
    // The same text's getLength(i) bytes, for a caller that copies them at once: they may sit in
    // the buffer without a terminator behind them, except for an empty text or one longer than
    // kMaxBufferText. Valid as long as getText(i) would be.
    const char* getBytes(int i)
    {
        const Token* token = tokenAt(i);
        if (token == nullptr)
            return m_failed ? nullptr : "";
        return token->m_textOffset >= 0 ? m_text + token->m_textOffset : token->m_bytes;
    }
    // The length of getText(i), without its terminator.
    int getLength(int i)
    {
        const Token* token = tokenAt(i);
        return token != nullptr ? token->m_length : 0;
    }
    int getLine(int i)
    {
        const Token* token = tokenAt(i);
        return token != nullptr ? token->m_line : m_failed ? -1 : m_line;
    }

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
    // True while the source or the buffer can still deliver characters.
    bool hasMore();

    // Content mode: text runs up to '<', '=' or '>', spaces included. Tag mode: text also ends at
    // white space, "/>" and "?>".
    void setContentMode(bool content) { m_contentMode = content; }
    bool getContentMode() const { return m_contentMode; }

    bool hasFailed() const { return m_failed; }

private:
    struct Token {
        const char* m_bytes; // the text in the buffer while m_textOffset is -1
        int m_textOffset;    // into m_text, or -1
        int m_length;        // of the text
        int m_type;
        int m_line;
    };

    // The queued token i, scanned as needed; null after a failure or when the data ends first.
    const Token* tokenAt(int i)
    {
        if (static_cast<unsigned>(i) < static_cast<unsigned>(m_queueCount))
            return &m_tokens[m_queueStart + i];
        return scanTo(i);
    }
    // tokenAt for a token not queued yet.
    const Token* scanTo(int i);
    // Queues the next token, or the end of the data, or fails. Keeps room for one more token at
    // the queue's end.
    void scanToken();
    // Skips a comment after its "<!--"; false when the data ends inside it.
    bool skipComment();
    // Room for one more token at the queue's end.
    void makeQueueRoom();
    // Copies the text of token slot (read from the buffer so far) behind the live texts, decoded
    // when asked and ended with a NUL, and returns it.
    const char* keepText(int slot, bool decode = false);
    // Copies every queued text still read from the buffer out of it, before its bytes move.
    void keepBufferTexts();
    // Where the texts kept in m_text begin.
    int liveTextStart() const;
    // Room for count more bytes of token text behind the live texts.
    char* reserveText(int count);
    void fail();

    // Reads more of the source behind the bytes held, moving them to the buffer's start and
    // growing the buffer when they fill it or the source has filled it; false when the source
    // has ended.
    bool readMore();
    void consume(int count) { m_start += count; }

    InputStream* m_source = nullptr;
    // The bytes not consumed yet are m_buffer[m_start, m_end).
    char* m_buffer = nullptr;
    int m_bufferSize = 0;
    int m_start = 0;
    int m_end = 0;
    bool m_sourceEnded = true; // until reset() gives a source

    // Texts of the queued tokens not read from the buffer, each NUL-terminated.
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
    // The end token is queued: the source ended, or a NUL byte or an unterminated comment ended
    // the data before it did. Until reset() gives a source, there is no data.
    bool m_dataEnded = true;
};

} // namespace kz
