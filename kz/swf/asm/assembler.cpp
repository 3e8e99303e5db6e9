/*
 * Turns the text form of an action block into its bytes in one pass over the lines, then resolves
 * the jumps. assembler::assemble() feeds each line to one block_writer, which splits it into
 * tokens, finds the opcode and appends a record to m_out. Numbers not yet known are written as
 * zero and patched later: record lengths when the record ends, body sizes at the closing brace,
 * jump distances in finish(). So the lines must arrive in source order, and finish() must come
 * last, as it moves the bytes out.
 */
#include "kz/swf/asm/assembler.h"

#include "kz/swf/as_value.h"
#include "kz/swf/vm/action_block.h"
#include "kz/swf/vm/opcodes.h"

#include "kz/base/kzByteWriter.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>

namespace gameswf {

namespace {

// The two vectors run in parallel, one entry per token. The quoted flag is what keeps the text
// "null" apart from the bare word null once the quote marks are gone.
struct token_list {
    std::vector<std::string> tokens;
    std::vector<bool> quoted;
};

// A blank or comment-only line succeeds with no tokens; only an unclosed quote fails. An empty
// text in quotes still counts as a token, so an unnamed function can be written with "".
bool tokenize(std::string_view line, token_list& out, std::string& error)
{
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ';')
            break;
        // Commas separate just as blanks do, so `Push 1, 2` and `Push 1 2` are the same. Skipping
        // '\r' lets sources with CRLF line ends through.
        if (c == ' ' || c == '\t' || c == ',' || c == '\r') {
            ++i;
            continue;
        }
        std::string token;
        bool quoted = false;
        if (c == '"') {
            quoted = true;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char d = line[i++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                // The character after the backslash is consumed here, so an escaped quote does not
                // close the text. Characters without a meaning of their own, such as the quote and
                // the backslash, stand for themselves through the last branch.
                if (d == '\\' && i < line.size()) {
                    const char e = line[i++];
                    if (e == 'n') {
                        d = '\n';
                    } else if (e == 't') {
                        d = '\t';
                    } else if (e == 'x' && i + 2 <= line.size()) {
                        unsigned value = 0;
                        std::from_chars(line.data() + i, line.data() + i + 2, value, 16);
                        d = static_cast<char>(value);
                        i += 2;
                    } else {
                        d = e;
                    }
                }
                token.push_back(d);
            }
            if (!closed) {
                error = "unterminated text";
                return false;
            }
            // A text glued to ":n" (a DefineFunction2 parameter's register).
            if (i < line.size() && line[i] == ':') {
                size_t j = i + 1;
                while (j < line.size() && line[j] >= '0' && line[j] <= '9')
                    ++j;
                // The register stays in the same token behind a NUL: `"a":1` becomes a, NUL, 1.
                // function() splits it there; without the mark it would look the same as a
                // parameter named a1.
                token += '\0';
                token += std::string(line.substr(i + 1, j - i - 1));
                i = j;
            }
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != ',' && line[i] != ';' && line[i] != '\r')
                token.push_back(line[i++]);
        }
        out.tokens.push_back(std::move(token));
        out.quoted.push_back(quoted);
    }
    return true;
}

// Folds ASCII letters only, so the result does not depend on the locale.
bool equals_folded(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// Tries all 256 opcode values, skipping those without a name, and gives -1 when none matches. Case
// is ignored, so `push` finds the same action as `Push`.
int find_opcode(std::string_view name)
{
    for (int op = 0; op < 256; ++op) {
        const char* known = opcode_name(static_cast<uint8_t>(op));
        if (known != nullptr && equals_folded(known, name))
            return op;
    }
    return -1;
}

// Succeeds only when the whole text is used up: "1.5" stops at the point and fails, which is how
// push_item() comes to treat it as a float. `value` may have changed even on failure (here to 1).
// An empty text and a leading plus sign are refused.
bool parse_int(std::string_view text, long long& value)
{
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return result.ec == std::errc() && result.ptr == text.data() + text.size() && !text.empty();
}

// Like parse_int(), the whole text must be a number. One beyond the range of a double, such as
// 1e400, is refused and does not turn into Infinity.
bool parse_double(std::string_view text, double& value)
{
    if (text == "nan" || text == "NaN") {
        value = NAN;
        return true;
    }
    if (text == "inf" || text == "Infinity" || text == "-inf" || text == "-Infinity") {
        value = text[0] == '-' ? -INFINITY : INFINITY;
        return true;
    }
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size() && !text.empty();
}

// Collects one block. Positions are kept as offsets into m_out, since the vector may move its
// storage as it grows. A failed line() can leave half a record behind, so a writer must not be
// used further after an error.
class block_writer {
public:
    bool line(std::string_view text, int number, std::string& error);
    bool finish(std::vector<uint8_t>& bytes, std::string& error);

private:
    struct open_body {
        size_t size_field; // where the u16 body size goes
        // Offset of the first body byte, right behind the header record; the body size is counted
        // from here.
        size_t start;
    };
    struct label_use {
        size_t field; // the s16 of the record
        // Offset just past the jump record, from which the jump distance is measured.
        size_t record_end;
        std::string label;
        int line;
    };

    void u8(unsigned v) { m_out.push_back(static_cast<uint8_t>(v)); }
    // Grows the buffer first and then patches the new bytes, so appended and patched values share
    // one byte order.
    void u16(unsigned v)
    {
        m_out.resize(m_out.size() + 2);
        patch16(m_out.size() - 2, v);
    }
    void u32(uint32_t v)
    {
        m_out.resize(m_out.size() + 4);
        kz::ByteWriter(&m_out[m_out.size() - 4], 4).u32(v);
    }
    // Overwrites two bytes that must already exist at `at`; nothing is appended.
    void patch16(size_t at, unsigned v) { kz::ByteWriter(&m_out[at], 2).u16(static_cast<uint16_t>(v)); }
    void text(const std::string& s)
    {
        m_out.insert(m_out.end(), s.begin(), s.end());
        u8(0);
    }
    // Starts a record with a length field; end_record() fills it.
    size_t begin_record(int op)
    {
        u8(static_cast<unsigned>(op));
        const size_t field = m_out.size();
        u16(0);
        return field;
    }
    // The length leaves out the opcode and the length field itself. For `Push 7` at offset 0 the
    // field is at 1 and the item takes 5 bytes, so the buffer ends at 8 and the length is 8 - 1 -
    // 2 = 5.
    bool end_record(size_t field, std::string& error)
    {
        const size_t length = m_out.size() - field - 2;
        if (length > 0xFFFF) {
            error = "record longer than 65535 bytes";
            return false;
        }
        patch16(field, static_cast<unsigned>(length));
        return true;
    }
    bool push_item(const std::string& token, bool quoted, std::string& error);
    bool function(const token_list& t, bool v2, std::string& error);

    std::vector<uint8_t> m_out;
    // A stack: bodies nest, and a closing brace belongs to the one opened last.
    std::vector<open_body> m_bodies;
    // Label name to the offset of the action after it. There is one map for the whole block, so a
    // name cannot be used again in another function body.
    std::map<std::string, size_t> m_labels;
    std::vector<label_use> m_uses;
};

// Appends one item, a type byte followed by its payload, inside the Push record the caller has
// open. Quoted tokens are handled first, so a text that spells a keyword or a number stays a text.
bool block_writer::push_item(const std::string& token, bool quoted, std::string& error)
{
    if (quoted) {
        u8(0);
        text(token);
        return true;
    }
    if (token == "null")
        return u8(2), true;
    if (token == "undefined")
        return u8(3), true;
    if (token == "true" || token == "false") {
        u8(5);
        u8(token == "true" ? 1 : 0);
        return true;
    }
    const size_t colon = token.find(':');
    const std::string prefix = colon == std::string::npos ? "" : token.substr(0, colon);
    const std::string body = colon == std::string::npos ? token : token.substr(colon + 1);
    long long integer = 0;
    double number = 0;
    if (prefix == "r" || prefix == "c") {
        if (!parse_int(body, integer) || integer < 0 || integer > 0xFFFF) {
            error = "bad push item '" + token + "'";
            return false;
        }
        // A constant index below 256 takes the short form with one byte (type 8), a larger one the
        // form with two (type 9): c:255 is written as 8 and 255, c:256 as 9 and a u16.
        if (prefix == "r" || integer < 256) {
            u8(prefix == "r" ? 4 : 8);
            u8(static_cast<unsigned>(integer & 0xFF));
        } else {
            u8(9);
            u16(static_cast<unsigned>(integer));
        }
        return true;
    }
    // Bare whole numbers become int32 items. A bare 3000000000 parses as an integer and is refused
    // for its range; it has to be written with f: or d:.
    if (prefix == "i" || (prefix.empty() && parse_int(body, integer))) {
        if (!parse_int(body, integer) || integer < INT32_MIN || integer > INT32_MAX) {
            error = "bad push item '" + token + "'";
            return false;
        }
        u8(7);
        u32(static_cast<uint32_t>(static_cast<int32_t>(integer)));
        return true;
    }
    if ((prefix.empty() || prefix == "f" || prefix == "d") && parse_double(body, number)) {
        if (prefix == "d") {
            // A double goes out as two 32-bit halves, the high half first.
            const uint64_t bits = std::bit_cast<uint64_t>(number);
            u8(6);
            u32(static_cast<uint32_t>(bits >> 32));
            u32(static_cast<uint32_t>(bits));
        } else {
            u8(1);
            // Goes through double_to_float() because a number may fit a double but not a float:
            // 1e39 becomes Infinity, where a plain cast would be undefined.
            u32(std::bit_cast<uint32_t>(double_to_float(number)));
        }
        return true;
    }
    error = "bad push item '" + token + "'";
    return false;
}

// Writes the header record of a function and opens its body; the lines up to the matching brace
// then land behind it. The shortest form has three tokens: the action, the quoted name and the
// opening brace.
bool block_writer::function(const token_list& t, bool v2, std::string& error)
{
    if (t.tokens.size() < 3 || !t.quoted[1] || t.tokens.back() != "{") {
        error = "expected: DefineFunction \"name\" ... {";
        return false;
    }
    const size_t field = begin_record(v2 ? OP_DEFINE_FUNCTION2 : OP_DEFINE_FUNCTION);
    text(t.tokens[1]);
    size_t first_param = 2;
    long long registers = 0;
    long long flags = 0;
    if (v2) {
        // The size check comes first: the register count and flags are required here, and the
        // parameter count below would wrap around without them.
        if (t.tokens.size() < 5 || !parse_int(t.tokens[2], registers) || registers < 0 || registers > 255) {
            error = "expected: DefineFunction2 \"name\" registers flags ... {";
            return false;
        }
        static const std::pair<const char*, int> names[] = {
            {"PRELOAD_THIS", PRELOAD_THIS}, {"SUPPRESS_THIS", SUPPRESS_THIS}, {"PRELOAD_ARGUMENTS", PRELOAD_ARGUMENTS},
            {"SUPPRESS_ARGUMENTS", SUPPRESS_ARGUMENTS}, {"PRELOAD_SUPER", PRELOAD_SUPER}, {"SUPPRESS_SUPER", SUPPRESS_SUPER},
            {"PRELOAD_ROOT", PRELOAD_ROOT}, {"PRELOAD_PARENT", PRELOAD_PARENT}, {"PRELOAD_GLOBAL", PRELOAD_GLOBAL}};
        std::string_view rest = t.tokens[3];
        while (!rest.empty()) {
            const size_t bar = rest.find('|');
            const std::string_view part = rest.substr(0, bar);
            long long value = 0;
            // Each part between bars may be a number or a flag name, and a matching name replaces
            // whatever parse_int() left in `value`.
            bool known = parse_int(part, value);
            for (const auto& entry : names) {
                if (equals_folded(part, entry.first)) {
                    value = entry.second;
                    known = true;
                }
            }
            if (!known) {
                error = "unknown function flag '" + std::string(part) + "'";
                return false;
            }
            flags |= value;
            rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
        }
        first_param = 4;
    }
    // Takes off the closing `{` and everything before the parameters. `DefineFunction "f" "a" "b"
    // {` has 5 tokens, so 5 - 1 - 2 = 2 parameters.
    const size_t count = t.tokens.size() - 1 - first_param;
    u16(static_cast<unsigned>(count));
    if (v2) {
        u8(static_cast<unsigned>(registers));
        u16(static_cast<unsigned>(flags));
    }
    for (size_t i = first_param; i + 1 < t.tokens.size(); ++i) {
        const std::string& param = t.tokens[i];
        if (v2) {
            // A parameter written without a register has no NUL and gets register 0; substr() then
            // takes the whole token as its name.
            const size_t nul = param.find('\0');
            long long reg = 0;
            if (nul != std::string::npos && (!parse_int(param.substr(nul + 1), reg) || reg < 0 || reg > 255)) {
                error = "bad parameter register in '" + param.substr(0, nul) + "'";
                return false;
            }
            u8(static_cast<unsigned>(reg));
            text(param.substr(0, nul));
        } else {
            text(param);
        }
    }
    // The body size is the last field of the record, and the body starts right after it. The
    // record length therefore covers the header only, not the body.
    const size_t size_field = m_out.size();
    u16(0);
    if (!end_record(field, error))
        return false;
    m_bodies.push_back(open_body{size_field, m_out.size()});
    return true;
}

// Handles one source line: a label, a closing brace, raw bytes or an action, tried in that order.
// `number` is kept for jumps, whose labels can only be checked at the end.
bool block_writer::line(std::string_view source, int number, std::string& error)
{
    token_list t;
    if (!tokenize(source, t, error))
        return false;
    if (t.tokens.empty())
        return true;
    const std::string& head = t.tokens[0];
    // A label must stand alone on its line, though a comment may follow. It writes no bytes and
    // just records where the next action will start.
    if (t.tokens.size() == 1 && !t.quoted[0] && head.size() > 1 && head.back() == ':') {
        const std::string label = head.substr(0, head.size() - 1);
        if (!m_labels.emplace(label, m_out.size()).second) {
            error = "label '" + label + "' defined twice";
            return false;
        }
        return true;
    }
    if (head == "}") {
        if (m_bodies.empty()) {
            error = "'}' without an open body";
            return false;
        }
        // The size is whatever was written since the body opened, nested functions with their
        // bodies included. No End action is added to a body.
        const open_body body = m_bodies.back();
        m_bodies.pop_back();
        const size_t size = m_out.size() - body.start;
        if (size > 0xFFFF) {
            error = "body longer than 65535 bytes";
            return false;
        }
        patch16(body.size_field, static_cast<unsigned>(size));
        return true;
    }
    if (head == ".bytes") {
        for (size_t i = 1; i < t.tokens.size(); ++i) {
            long long value = 0;
            // The added prefix makes parse_int() read the token as hex: "96" gives 150, while
            // "100" gives 256 and is refused.
            if (!parse_int("0x" + t.tokens[i], value) || value > 0xFF) {
                error = "bad byte '" + t.tokens[i] + "'";
                return false;
            }
            u8(static_cast<unsigned>(value));
        }
        return true;
    }
    const int op = find_opcode(head);
    if (op < 0) {
        error = "unknown action '" + head + "'";
        return false;
    }
    // Counts the tokens after the action name. It has to run before integer(), which indexes the
    // tokens without checking that they exist.
    auto need = [&](size_t count) {
        if (t.tokens.size() - 1 == count)
            return true;
        error = std::string(opcode_name(static_cast<uint8_t>(op))) + " takes " + std::to_string(count) + " operand(s)";
        return false;
    };
    auto integer = [&](size_t index, long long low, long long high, long long& value) {
        if (parse_int(t.tokens[index], value) && value >= low && value <= high)
            return true;
        error = "bad operand '" + t.tokens[index] + "'";
        return false;
    };
    long long a = 0, b = 0;
    switch (op) {
    case OP_PUSH: {
        const size_t field = begin_record(op);
        for (size_t i = 1; i < t.tokens.size(); ++i) {
            if (!push_item(t.tokens[i], t.quoted[i], error))
                return false;
        }
        return end_record(field, error);
    }
    case OP_JUMP:
    case OP_IF: {
        if (!need(1))
            return false;
        const size_t field = begin_record(op);
        u16(0);
        end_record(field, error);
        // The distance sits behind the two length bytes, hence field + 2. It stays zero until
        // finish(), as the label may come later in the source. The result of end_record() needs no
        // check above, the length being 2.
        m_uses.push_back(label_use{field + 2, m_out.size(), t.tokens[1], number});
        return true;
    }
    case OP_CONSTANT_POOL: {
        const size_t field = begin_record(op);
        // The count cannot wrap unnoticed: each text takes at least its closing NUL, so more than
        // 65535 of them also overrun the record length and end_record() fails.
        u16(static_cast<unsigned>(t.tokens.size() - 1));
        for (size_t i = 1; i < t.tokens.size(); ++i)
            text(t.tokens[i]);
        return end_record(field, error);
    }
    case OP_DEFINE_FUNCTION:
    case OP_DEFINE_FUNCTION2:
        return function(t, op == OP_DEFINE_FUNCTION2, error);
    case OP_WITH: {
        if (t.tokens.size() != 2 || t.tokens[1] != "{") {
            error = "expected: With {";
            return false;
        }
        // The record holds nothing but the body size, so its length is 2 and end_record() cannot
        // fail.
        const size_t field = begin_record(op);
        const size_t size_field = m_out.size();
        u16(0);
        end_record(field, error);
        m_bodies.push_back(open_body{size_field, m_out.size()});
        return true;
    }
    case OP_STORE_REGISTER:
    case OP_GET_URL2:
    case OP_WAIT_FOR_FRAME2: {
        if (!need(1) || !integer(1, 0, 255, a))
            return false;
        const size_t field = begin_record(op);
        u8(static_cast<unsigned>(a));
        return end_record(field, error);
    }
    case OP_GOTO_FRAME: {
        if (!need(1) || !integer(1, 0, 0xFFFF, a))
            return false;
        const size_t field = begin_record(op);
        u16(static_cast<unsigned>(a));
        return end_record(field, error);
    }
    case OP_WAIT_FOR_FRAME: {
        if (!need(2) || !integer(1, 0, 0xFFFF, a) || !integer(2, 0, 255, b))
            return false;
        const size_t field = begin_record(op);
        u16(static_cast<unsigned>(a));
        u8(static_cast<unsigned>(b));
        return end_record(field, error);
    }
    case OP_GOTO_FRAME2: {
        if (t.tokens.size() < 2 || !integer(1, 0, 255, a))
            return false;
        const size_t field = begin_record(op);
        u8(static_cast<unsigned>(a));
        // Bit 1 of the flags says that a 16-bit bias follows: `GotoFrame2 3 10` writes 3 and then
        // 10, a record of length 3.
        if ((a & 2) != 0) {
            if (t.tokens.size() != 3 || !integer(2, 0, 0xFFFF, b))
                return false;
            u16(static_cast<unsigned>(b));
        }
        return end_record(field, error);
    }
    case OP_SET_TARGET:
    case OP_GOTO_LABEL: {
        if (!need(1))
            return false;
        const size_t field = begin_record(op);
        text(t.tokens[1]);
        return end_record(field, error);
    }
    case OP_GET_URL: {
        if (!need(2))
            return false;
        const size_t field = begin_record(op);
        text(t.tokens[1]);
        text(t.tokens[2]);
        return end_record(field, error);
    }
    default:
        if (op >= 0x80) {
            // Records the assembler has no operand form for (Try): written empty.
            const size_t field = begin_record(op);
            return end_record(field, error);
        }
        if (!need(0))
            return false;
        u8(static_cast<unsigned>(op));
        return true;
    }
}

// Fills in the jumps now that all labels are known, and adds the End action. `bytes` is assigned
// only on success. Jump errors name their own line, since assemble() adds a line number only to
// errors from line().
bool block_writer::finish(std::vector<uint8_t>& bytes, std::string& error)
{
    if (!m_bodies.empty()) {
        error = "a body is not closed with '}'";
        return false;
    }
    for (const label_use& use : m_uses) {
        const auto it = m_labels.find(use.label);
        if (it == m_labels.end()) {
            error = "line " + std::to_string(use.line) + ": unknown label '" + use.label + "'";
            return false;
        }
        // Negative for a jump backwards. With `loop:` at offset 0 and `If loop` right after it,
        // the record takes 5 bytes and the distance is 0 - 5 = -5, stored as 0xFFFB.
        const long long delta = static_cast<long long>(it->second) - static_cast<long long>(use.record_end);
        if (delta < INT16_MIN || delta > INT16_MAX) {
            error = "line " + std::to_string(use.line) + ": jump too far";
            return false;
        }
        patch16(use.field, static_cast<unsigned>(delta & 0xFFFF));
    }
    // Comes after the last line's bytes, so a label at the very end of the source points at this
    // End.
    u8(OP_END);
    bytes = std::move(m_out);
    return true;
}

} // namespace

bool assembler::assemble(std::string_view source, std::vector<uint8_t>& bytes, std::string& error)
{
    block_writer writer;
    int number = 0;
    size_t start = 0;
    // With `<=`, the empty piece after a final newline is still passed on as a line, which writes
    // nothing. An empty source gives a block of just End.
    while (start <= source.size()) {
        size_t stop = source.find('\n', start);
        if (stop == std::string_view::npos)
            stop = source.size();
        ++number;
        std::string message;
        if (!writer.line(source.substr(start, stop - start), number, message)) {
            error = "line " + std::to_string(number) + ": " + message;
            return false;
        }
        start = stop + 1;
    }
    return writer.finish(bytes, error);
}

} // namespace gameswf
