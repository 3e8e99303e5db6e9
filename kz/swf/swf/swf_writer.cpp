/*
 * Builds a movie file from the inside out: a record is filled in a byte_buffer of its own, and
 * tag() then measures it and adds it to its parent behind a header, so a length is known before it
 * is written. Sprites and the main timeline share write_frames(), and the file header is made last
 * because it states the body's length. A refusal sticks to its buffer and tag() hands it up to the
 * parent, so write() has to test only the body before it returns a file.
 */
#include "kz/swf/swf/swf_writer.h"

#include "kz/base/kzByteWriter.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzMemoryStream.h"

#include <zlib.h>

#include <climits>
#include <string>

namespace gameswf {

namespace {

// One growing byte buffer written through the engine's writer.
class byte_buffer {
public:
    byte_buffer() : m_out(m_stream) {}

    kz::ByteWriter& out() { return m_out; }
    bool ok() const { return m_ok && m_out.ok(); }
    void refuse() { m_ok = false; }

    // Zero ends a string in the file, so a name that holds one would be cut short on reading. An
    // empty name is allowed and takes a single zero byte.
    void text(const std::string& value)
    {
        if (value.find('\0') != std::string::npos) {
            KZ_LOG_ERROR("movie not written: the name \"%s...\" holds a zero byte\n", value.c_str());
            m_ok = false;
            return;
        }
        m_out.bytes(value.data(), static_cast<int>(value.size())).u8(0);
    }
    void append(const std::vector<uint8_t>& bytes)
    {
        // The writer takes an int count, so a size is refused well before the cast could turn it
        // negative.
        if (bytes.size() > INT_MAX / 2) {
            m_ok = false;
            return;
        }
        m_out.bytes(bytes.data(), static_cast<int>(bytes.size()));
    }
    void tag(uint16_t code, byte_buffer& body)
    {
        // take() syncs the writer, so the state is read after it and covers a failure that shows
        // up only then.
        const std::vector<uint8_t> bytes = body.take();
        if (!body.ok())
            m_ok = false;
        // Long headers from 63 bytes on: a short header's length field tops out at 62.
        if (bytes.size() < 0x3F) {
            // Code in the upper ten bits, length in the lower six: code 9 with 3 bytes gives 9 *
            // 64 + 3 = 579.
            m_out.u16(static_cast<uint16_t>(code << 6 | bytes.size()));
        } else {
            // 63 in the short field is no length but the sign that a 32-bit one follows.
            m_out.u16(static_cast<uint16_t>(code << 6 | 0x3F)).u32(static_cast<uint32_t>(bytes.size()));
        }
        append(bytes);
    }
    void empty_tag(uint16_t code) { m_out.u16(static_cast<uint16_t>(code << 6)); }

    std::vector<uint8_t> take()
    {
        m_out.sync();
        const unsigned char* data = m_stream.getData();
        return std::vector<uint8_t>(data, data + m_stream.getSize());
    }

private:
    kz::MemoryStream m_stream;
    // Must stay declared after m_stream: it is built on the stream and has to be destroyed before
    // it.
    kz::ByteWriter m_out;
    bool m_ok = true;
};

void write_actions(byte_buffer& tags, const swf_actions& actions, bool init)
{
    byte_buffer body;
    // An init block starts with the id of its sprite; a plain block starts with its first action.
    if (init)
        body.out().u16(static_cast<uint16_t>(actions.sprite_id));
    body.append(actions.bytes);
    tags.tag(init ? TAG_DO_INIT_ACTION : TAG_DO_ACTION, body);
    if (actions.lines.files.empty() && actions.lines.marks.empty())
        return;
    byte_buffer lines;
    lines.out().u16(static_cast<uint16_t>(actions.lines.files.size()));
    for (const std::string& file : actions.lines.files)
        lines.text(file);
    lines.out().u32(static_cast<uint32_t>(actions.lines.marks.size()));
    // A mark takes ten bytes: four for the offset, two for the file and four for the line.
    for (const line_mark& mark : actions.lines.marks)
        lines.out().u32(static_cast<uint32_t>(mark.offset)).u16(static_cast<uint16_t>(mark.file)).u32(static_cast<uint32_t>(mark.line));
    tags.tag(TAG_DEBUG_LINES, lines);
}

void write_frames(byte_buffer& tags, const std::vector<swf_frame>& frames)
{
    for (const swf_frame& frame : frames) {
        if (!frame.label.empty()) {
            byte_buffer label;
            label.text(frame.label);
            tags.tag(TAG_FRAME_LABEL, label);
        }
        for (const swf_actions& actions : frame.init_actions)
            write_actions(tags, actions, true);
        for (const swf_actions& actions : frame.actions)
            write_actions(tags, actions, false);
        // Written for an empty frame too, so later frames keep their numbers. The End after the
        // last frame is left to the caller.
        tags.empty_tag(TAG_SHOW_FRAME);
    }
}

void write_assets(byte_buffer& body, const std::vector<swf_asset>& assets)
{
    body.out().u16(static_cast<uint16_t>(assets.size()));
    for (const swf_asset& asset : assets) {
        body.out().u16(static_cast<uint16_t>(asset.id));
        body.text(asset.name);
    }
}

// The four bounds share one bit width, stated in the first five bits. Bounds of 0, 11000, 0 and
// 8000 need 15 bits, since 14 signed bits end at 8191; the 5 + 4 * 15 = 65 bits then take nine
// bytes.
void write_rect(byte_buffer& out, const movie_definition& movie)
{
    const int values[4] = {movie.x_min, movie.x_max, movie.y_min, movie.y_max};
    int bits = 1;
    for (int value : values) {
        // 31 is the largest width that five bits can state, and it keeps the shifts within an int.
        while (bits < 31 && (value < -(1 << (bits - 1)) || value >= (1 << (bits - 1))))
            ++bits;
    }
    uint64_t pending = static_cast<uint64_t>(bits);
    int pending_bits = 5;
    for (int value : values) {
        // Without the mask the sign bits of a negative value would overwrite the bits still
        // waiting above it.
        pending = pending << bits | (static_cast<uint32_t>(value) & ((1u << bits) - 1));
        pending_bits += bits;
        while (pending_bits >= 8) {
            out.out().u8(static_cast<uint8_t>(pending >> (pending_bits - 8)));
            pending_bits -= 8;
        }
        // Fewer than eight bits stay behind, so 31 more always fit the 64-bit store.
        pending &= (1ull << pending_bits) - 1;
    }
    if (pending_bits > 0)
        out.out().u8(static_cast<uint8_t>(pending << (8 - pending_bits)));
}

bool compress_body(const std::vector<uint8_t>& body, std::vector<uint8_t>& packed)
{
    uLongf size = compressBound(static_cast<uLong>(body.size()));
    packed.resize(size);
    // size goes in as the room in packed and comes back as the bytes used, hence the second
    // resize.
    if (compress2(packed.data(), &size, body.data(), static_cast<uLong>(body.size()), Z_BEST_COMPRESSION) != Z_OK)
        return false;
    packed.resize(size);
    return true;
}

} // namespace

std::vector<uint8_t> swf_writer::write(const movie_definition& movie, bool compress)
{
    byte_buffer body;
    write_rect(body, movie);
    // The rate is stored in steps of 1/256 and rounded: 29.97 becomes 7672.
    const int rate = static_cast<int>(movie.frame_rate * 256.0f + 0.5f);
    body.out().u16(static_cast<uint16_t>(rate < 0 ? 0 : (rate > 0xFFFF ? 0xFFFF : rate)));
    body.out().u16(static_cast<uint16_t>(movie.frame_count));

    byte_buffer attributes;
    attributes.out().u32(movie.file_attributes);
    body.tag(TAG_FILE_ATTRIBUTES, attributes);
    if (movie.has_script_limits) {
        byte_buffer limits;
        limits.out().u16(static_cast<uint16_t>(movie.max_recursion)).u16(static_cast<uint16_t>(movie.timeout_seconds));
        body.tag(TAG_SCRIPT_LIMITS, limits);
    }
    if (movie.has_background) {
        byte_buffer colour;
        colour.out().u8(static_cast<uint8_t>(movie.background >> 16)).u8(static_cast<uint8_t>(movie.background >> 8)).u8(static_cast<uint8_t>(movie.background));
        body.tag(TAG_SET_BACKGROUND_COLOR, colour);
    }
    for (const swf_import& import : movie.imports) {
        byte_buffer record;
        record.text(import.url);
        record.out().u8(1).u8(0);
        write_assets(record, import.assets);
        body.tag(TAG_IMPORT_ASSETS2, record);
    }
    for (const swf_sprite& sprite : movie.sprites) {
        byte_buffer record;
        record.out().u16(static_cast<uint16_t>(sprite.id)).u16(static_cast<uint16_t>(sprite.frame_count));
        write_frames(record, sprite.frames);
        // This End closes the sprite's own tag list; the main timeline gets another one.
        record.empty_tag(TAG_END);
        body.tag(TAG_DEFINE_SPRITE, record);
    }
    if (!movie.exports.empty()) {
        byte_buffer record;
        write_assets(record, movie.exports);
        body.tag(TAG_EXPORT_ASSETS, record);
    }
    write_frames(body, movie.frames);
    body.empty_tag(TAG_END);

    const std::vector<uint8_t> bytes = body.take();
    // The limit leaves room to add the eight header bytes within a signed 32-bit number.
    if (!body.ok() || bytes.size() > 0x7FFFFFF0u) {
        KZ_LOG_ERROR("movie not written: a record does not fit its length field\n");
        return {};
    }
    byte_buffer header;
    // The length is that of the unpacked file in both forms: a body of 100 bytes gives 108,
    // however small zlib makes it. The header itself stays uncompressed.
    header.out().u8(compress ? 'C' : 'F').u8('W').u8('S').u8(static_cast<uint8_t>(movie.version)).u32(static_cast<uint32_t>(bytes.size() + 8));
    std::vector<uint8_t> file = header.take();
    if (!compress) {
        file.insert(file.end(), bytes.begin(), bytes.end());
        return file;
    }
    std::vector<uint8_t> packed;
    if (!compress_body(bytes, packed)) {
        KZ_LOG_ERROR("movie not written: compression failed\n");
        return {};
    }
    file.insert(file.end(), packed.begin(), packed.end());
    return file;
}

} // namespace gameswf
