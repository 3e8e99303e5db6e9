/*
 * Turns the bytes of an action block into assembler text in two passes. The first walks the
 * records and gathers the jump targets that fall on a record start. The second walks them again,
 * printing a label at each target and a line per record, with a stack of body ends to decide
 * indentation and closing braces. The first pass must finish before the second starts, since a
 * jump is printed by label only if its target is already known. Decoding a record gives its whole
 * text or an empty string, and the printing loop shows raw bytes for an empty one.
 */
#include "kz/swf/asm/disassembler.h"

#include "kz/swf/vm/action_block.h"
#include "kz/swf/vm/opcodes.h"

#include "kz/base/kzByteReader.h"

#include <bit>
#include <charconv>
#include <cstdio>
#include <set>
#include <vector>

namespace gameswf {

namespace {

// Bytes from 0x80 up pass unchanged; the unsigned copy keeps them from comparing as negative and
// being escaped as control characters. A byte 1 becomes \x01. The result holds at least the two
// quotes, so callers can use an empty string to mean failure.
std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (u < 0x20 || u == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof(hex), "\\x%02x", u);
            out += hex;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Gives the shortest digits that read back as the same T, whatever the locale. Keeping a float as
// a float matters: 0.1f prints as 0.1, but widened to double it would print as
// 0.10000000149011612.
template <typename T>
std::string number_text(T value)
{
    char text[64];
    const auto result = std::to_chars(text, text + sizeof(text), value);
    return std::string(text, result.ptr);
}

// Reads up to a zero byte, which is consumed but not stored. The result is false when the data
// runs out before that byte, and callers then drop the partial text.
bool read_text(kz::ByteReader& in, std::string& text)
{
    text.clear();
    for (uint8_t c = in.u8(); in.ok() && c != 0; c = in.u8())
        text.push_back(static_cast<char>(c));
    return in.ok();
}

class block_printer {
public:
    block_printer(const uint8_t* data, int size) : m_data(data), m_size(size) {}

    std::string print()
    {
        find_records();
        int pos = 0;
        // Offsets where the open bodies end, innermost last; its size is the indentation depth. No
        // end lies past the one below it, because open_body refuses such a body.
        std::vector<int> body_ends;
        while (pos < m_size) {
            // Several bodies may end at the same offset, hence the loop. It runs before the label
            // is printed, so a label at that offset comes after the braces.
            while (!body_ends.empty() && pos >= body_ends.back()) {
                body_ends.pop_back();
                line(body_ends.size(), "}");
            }
            if (m_targets.count(pos) != 0)
                m_out += "L" + std::to_string(pos) + ":\n";
            const int end = record_end(pos);
            // Only an End that is the last byte and outside every body is left out. Its label, if
            // it has one, is already written, so a jump to it keeps its target.
            if (m_data[pos] == OP_END && end == m_size && body_ends.empty())
                break;
            int body_end = -1;
            const int limit = body_ends.empty() ? m_size : body_ends.back();
            std::string text = end <= limit ? record_text(pos, end, limit, body_end) : "";
            if (text.empty()) {
                text = raw(pos, std::min(end, m_size));
                body_end = -1;
            }
            line(body_ends.size(), text);
            if (body_end >= 0)
                body_ends.push_back(body_end);
            // The end of a cut record lies past the data; the clamp makes the loop stop there.
            pos = std::min(end, m_size);
        }
        // A body that runs up to the last byte is still open here, since the loop above stops
        // before closing it.
        while (!body_ends.empty()) {
            body_ends.pop_back();
            line(body_ends.size(), "}");
        }
        return m_out;
    }

private:
    // Codes below 0x80 are single bytes; the others carry a 16-bit little-endian payload length. A
    // record at 10 with length bytes 05 00 ends at 10 + 3 + 5 = 18. If the length field itself is
    // cut off, the result is m_size + 1, which is past any limit, so the record is never decoded.
    int record_end(int pos) const
    {
        if (m_data[pos] < 0x80)
            return pos + 1;
        if (pos + 3 > m_size)
            return m_size + 1;
        return pos + 3 + (m_data[pos + 1] | m_data[pos + 2] << 8);
    }

    // Record starts, and the jump targets that fall on one.
    void find_records()
    {
        std::set<int> starts;
        std::vector<int> targets;
        // A body directly follows the record that opens it, so this flat walk visits the records
        // inside bodies too.
        for (int pos = 0; pos < m_size;) {
            starts.insert(pos);
            const int end = record_end(pos);
            // The offset is signed and counts from the record's end: bytes FB FF are -5, which
            // takes a five-byte jump back to its own start.
            if ((m_data[pos] == OP_JUMP || m_data[pos] == OP_IF) && end == pos + 5 && end <= m_size)
                targets.push_back(end + static_cast<int16_t>(m_data[pos + 3] | m_data[pos + 4] << 8));
            pos = end;
        }
        // The filter waits for the full walk, as a forward jump points at a start that was not yet
        // recorded.
        for (const int target : targets) {
            if (starts.count(target) != 0)
                m_targets.insert(target);
        }
    }

    void line(size_t depth, const std::string& text)
    {
        m_out += std::string(depth * 2, ' ') + text + "\n";
    }

    std::string raw(int begin, int end) const
    {
        std::string text = ".bytes";
        char hex[4];
        for (int i = begin; i < end; ++i) {
            std::snprintf(hex, sizeof(hex), " %02x", m_data[i]);
            text += hex;
        }
        return text;
    }

    // The record's text; empty when it does not decode. A record that opens a body gives its end.
    std::string record_text(int pos, int end, int limit, int& body_end)
    {
        const uint8_t op = m_data[pos];
        const char* name = opcode_name(op);
        if (name == nullptr)
            return {};
        std::string text = name;
        if (op < 0x80)
            return text;
        kz::ByteReader in(m_data + pos + 3, end - pos - 3);
        std::string a, b;
        switch (op) {
        case OP_PUSH:
            for (bool first = true; in.remaining() > 0; first = false) {
                const std::string item = push_item(in);
                if (item.empty() || !in.ok())
                    return {};
                text += (first ? " " : ", ") + item;
            }
            return text;
        case OP_JUMP:
        case OP_IF: {
            const int target = end + in.i16();
            // Without an accepted target there would be no label line to refer to, so the jump
            // falls back to raw bytes.
            if (m_targets.count(target) == 0)
                return {};
            return text + " L" + std::to_string(target);
        }
        case OP_CONSTANT_POOL: {
            const int count = in.u16();
            for (int i = 0; i < count; ++i) {
                if (!read_text(in, a))
                    return {};
                text += " " + quoted(a);
            }
            return in.remaining() == 0 ? text : std::string();
        }
        case OP_DEFINE_FUNCTION:
        case OP_DEFINE_FUNCTION2: {
            const bool v2 = op == OP_DEFINE_FUNCTION2;
            if (!read_text(in, a))
                return {};
            text += " " + quoted(a);
            const int count = in.u16();
            if (v2) {
                const int registers = in.u8();
                const unsigned flags = in.u16();
                text += " " + std::to_string(registers) + " " + flag_text(flags);
            }
            for (int i = 0; i < count && in.ok(); ++i) {
                const int reg = v2 ? in.u8() : 0;
                if (!read_text(in, b))
                    return {};
                text += " " + quoted(b) + (v2 ? ":" + std::to_string(reg) : "");
            }
            return open_body(in, text, end, limit, body_end);
        }
        case OP_WITH:
            return open_body(in, text, end, limit, body_end);
        case OP_STORE_REGISTER:
        case OP_GET_URL2:
        case OP_WAIT_FOR_FRAME2:
            text += " " + std::to_string(in.u8());
            break;
        case OP_GOTO_FRAME:
            text += " " + std::to_string(in.u16());
            break;
        case OP_WAIT_FOR_FRAME: {
            const int frame = in.u16();
            text += " " + std::to_string(frame) + " " + std::to_string(in.u8());
            break;
        }
        case OP_GOTO_FRAME2: {
            const int flags = in.u8();
            text += " " + std::to_string(flags);
            if ((flags & 2) != 0)
                text += " " + std::to_string(in.u16());
            break;
        }
        case OP_SET_TARGET:
        case OP_GOTO_LABEL:
            if (!read_text(in, a))
                return {};
            text += " " + quoted(a);
            break;
        case OP_GET_URL:
            if (!read_text(in, a) || !read_text(in, b))
                return {};
            text += " " + quoted(a) + " " + quoted(b);
            break;
        default:
            return {};
        }
        // Leftover payload would be lost from the text, so such a record counts as not decoded.
        return in.ok() && in.remaining() == 0 ? text : std::string();
    }

    // The body size must be the record's last field, and the body starts at `end`. With end 20,
    // size 8 and limit 30 the body runs to 28; a size of 12 would pass the limit and is refused.
    // body_end is written only on success.
    std::string open_body(kz::ByteReader& in, const std::string& text, int end, int limit, int& body_end)
    {
        const int size = in.u16();
        if (!in.ok() || in.remaining() != 0 || end + size > limit)
            return {};
        body_end = end + size;
        return text + " {";
    }

    static std::string flag_text(unsigned flags)
    {
        static const std::pair<const char*, unsigned> names[] = {{"PRELOAD_THIS", PRELOAD_THIS}, {"SUPPRESS_THIS", SUPPRESS_THIS},
            {"PRELOAD_ARGUMENTS", PRELOAD_ARGUMENTS}, {"SUPPRESS_ARGUMENTS", SUPPRESS_ARGUMENTS}, {"PRELOAD_SUPER", PRELOAD_SUPER},
            {"SUPPRESS_SUPER", SUPPRESS_SUPER}, {"PRELOAD_ROOT", PRELOAD_ROOT}, {"PRELOAD_PARENT", PRELOAD_PARENT},
            {"PRELOAD_GLOBAL", PRELOAD_GLOBAL}};
        std::string text;
        for (const auto& entry : names) {
            // Each named bit is cleared once printed, so what remains is the unnamed part, shown
            // as a number. No flags at all gives "0".
            if ((flags & entry.second) != 0) {
                text += (text.empty() ? "" : "|") + std::string(entry.first);
                flags &= ~entry.second;
            }
        }
        if (flags != 0 || text.empty())
            text += (text.empty() ? "" : "|") + std::to_string(flags);
        return text;
    }

    // Reads one type byte and its value. The prefixes f:, d:, r: and c: tell floats, doubles,
    // registers and constant pool indexes from plain 32-bit integers; an unknown type gives an
    // empty string.
    static std::string push_item(kz::ByteReader& in)
    {
        std::string text;
        switch (in.u8()) {
        case 0:
            if (!read_text(in, text))
                return {};
            return quoted(text);
        case 1: return "f:" + number_text(std::bit_cast<float>(in.u32()));
        case 2: return "null";
        case 3: return "undefined";
        case 4: return "r:" + std::to_string(in.u8());
        case 5: return in.u8() != 0 ? "true" : "false";
        case 6: {
            const uint64_t high = in.u32();
            const uint64_t low = in.u32(); // after the high half: stored in that order
            return "d:" + number_text(std::bit_cast<double>(high << 32 | low));
        }
        case 7: return std::to_string(in.i32());
        case 8: return "c:" + std::to_string(in.u8());
        case 9: return "c:" + std::to_string(in.u16());
        default: return {};
        }
    }

    const uint8_t* m_data;
    int m_size;
    std::set<int> m_targets;
    std::string m_out;
};

} // namespace

std::string disassembler::disassemble(const uint8_t* data, int size)
{
    if (data == nullptr || size <= 0)
        return {};
    return block_printer(data, size).print();
}

} // namespace gameswf
