#pragma once

// The video site's texts: the XML escaping of an upload's metadata, and the pair scanner that reads
// the title-managed metadata file in the site's spaced layout.

#include <cstddef>
#include <cstdint>
#include <string>

namespace SnsGraph {

// The text as XML character data or attribute value: "&", "<", ">", quotes and apostrophes as
// entities; tab, line feed, carriage return and every byte above 127 as a one-byte reference
// "&#xHH;" (a multi-byte character thus arrives as several references); the other control bytes,
// which XML can't carry, as "&#xFFFD;". A reference "&#x" + hex digits + ";" already in the text
// is kept when it names a character XML allows; any other "&" is escaped, so the result is always
// well-formed.
std::string escapeXml(const std::string& text);

// Reads (name, value) pairs of a JSON text in order, names and string values with their quotes, a
// number as its digits. A member reads only when white space separates its name from its colon
// (the spaced layout); a name written against its colon runs on and yields nothing. Arrays get no
// special treatment and nested objects are flattened. Names and values hold at most 254 bytes.
class JsonPairScanner {
public:
    // text must stay alive and NUL-terminated while the scanner reads it.
    explicit JsonPairScanner(const char* text) : m_cursor(text != nullptr ? text : "") {}

    // The next pair; false once the scan is over.
    bool next(std::string& name, std::string& value);

    // A string value's text: after its opening quote up to the next quote or the end; escapes are
    // not decoded.
    static std::string stringValue(const std::string& value);
    // The decimal number at the start of the value (0 without one), held to 32 bits.
    static int32_t numberValue(const std::string& value);

private:
    static constexpr size_t kFieldBytes = 255;

    void append(char c);
    void endField();

    const char* m_cursor;
    int32_t m_mode = 0; // 0 reading a name, 1 name complete, 2 reading a value
    bool m_inQuotes = false;
    char m_name[kFieldBytes] = {};
    size_t m_nameLength = 0;
    char m_value[kFieldBytes] = {};
    size_t m_valueLength = 0;
};

} // namespace SnsGraph
