/*
 * Turns the bytes of a movie file into a checked movie_definition, or into null when any step
 * fails. The body is used in place or inflated first, then read front to back: frame rectangle,
 * rate, frame count, and a tag list in which each sprite holds a tag list of its own. Action
 * blocks are only stored during that pass and are decoded in a second one, after the last tag.
 * Helpers report failure through one shared flag and reason, and the first reason given is the one
 * logged.
 */
#include "kz/swf/swf/swf_reader.h"

#include "kz/swf/vm/action_block.h"

#include "kz/base/kzByteReader.h"
#include "kz/base/kzLogSink.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <set>
#include <string>
#include <vector>

namespace gameswf {

namespace {

// Serves one read of one movie: the record count, the set of skipped codes and the failure state
// are not reset between reads. It fills the caller's definition as it goes, so after a failure
// that definition is half filled and must be thrown away.
class movie_reader {
public:
    movie_reader(movie_definition& movie, std::string_view name) : m_movie(movie), m_name(name) {}

    bool read(const uint8_t* data, size_t size)
    {
        if (!read_header(data, size))
            return false;
        kz::ByteReader in(m_body, m_body_size);
        if (!read_rect(in))
            return fail("the RECT runs past the end");
        // The rate is stored in 1/256 frames per second: a raw 7680 gives 30.0 and 7808 gives
        // 30.5.
        const uint16_t rate = in.u16();
        m_movie.frame_rate = static_cast<float>(rate) / 256.0f;
        m_movie.frame_count = in.u16();
        if (!in.ok())
            return fail("truncated header");
        // Decoding waits for the whole tag list because a block's source lines arrive in the tag
        // after it, and the decoder takes both together.
        return read_tags(in, m_body, true, m_movie.frames) && decode_blocks();
    }

    // The reason, for the one log line; empty when it was logged already.
    const std::string& error() const { return m_error; }

private:
    // Returns false so that callers can write `return fail(...)`. A later reason never replaces
    // the first, which is the one closest to the cause.
    bool fail(std::string reason)
    {
        if (!m_failed)
            m_error = std::move(reason);
        m_failed = true;
        return false;
    }

    // Leaves m_body and m_body_size set to the body without its 8 header bytes. The header's
    // length counts those 8 bytes and gives the size after inflation, so it can be compared with
    // the file's size only for the uncompressed kind 'F'.
    bool read_header(const uint8_t* data, size_t size)
    {
        if (data == nullptr || size < 8)
            return fail("truncated header");
        kz::ByteReader head(data, 8);
        const uint8_t kind = head.u8();
        const uint8_t w = head.u8(), s = head.u8();
        m_movie.version = head.u8();
        const uint32_t length = head.u32();
        if ((kind != 'F' && kind != 'C') || w != 'W' || s != 'S')
            return fail("not a movie file");
        if (length < 8 || length - 8 > swf_reader::kMaxBodyBytes)
            return fail("the header's length " + std::to_string(length) + " is outside 8 to 16 MiB + 8");
        const size_t body = length - 8;
        if (kind == 'F') {
            if (size != length)
                return fail("the header's length " + std::to_string(length) + " disagrees with the file's " + std::to_string(size) + " bytes");
            m_body = data + 8;
            m_body_size = static_cast<int>(body);
            return true;
        }
        // m_body may be taken only after this returns, since growing m_inflated can move its
        // storage.
        if (!inflate_body(data + 8, size - 8, body))
            return false;
        m_body = m_inflated.data();
        m_body_size = static_cast<int>(body);
        return true;
    }

    // Inflates into m_inflated and succeeds only if the stream ends after exactly `expected`
    // bytes. With 100000 expected, the buffer starts at 65536 bytes and grows once, to 100001
    // rather than 131072; the spare byte is what reveals a stream that is too long.
    bool inflate_body(const uint8_t* packed, size_t size, size_t expected)
    {
        // zlib counts its input in a uInt, so a larger size would be cut short by the cast below.
        if (size > UINT_MAX)
            return fail("bad zlib stream");
        // The buffer grows with what the stream gives, up to one byte past the header's length,
        // so a small file cannot make the reader reserve the header's 16 MiB.
        m_inflated.resize(std::min<size_t>(expected + 1, 1 << 16));
        z_stream z{};
        if (inflateInit(&z) != Z_OK)
            return fail("bad zlib stream");
        z.next_in = const_cast<Bytef*>(packed);
        z.avail_in = static_cast<uInt>(size);
        int result = Z_OK;
        for (;;) {
            // Set again on every round, because the resize may have moved the buffer; total_out is
            // how much of it is already filled.
            z.next_out = m_inflated.data() + z.total_out;
            z.avail_out = static_cast<uInt>(m_inflated.size() - z.total_out);
            result = inflate(&z, Z_NO_FLUSH);
            // Another round makes sense only if zlib filled the whole buffer without ending and
            // the buffer may still grow. Room left over without an end means the input ran out.
            if (result != Z_OK || z.avail_out != 0 || m_inflated.size() == expected + 1)
                break;
            m_inflated.resize(std::min(expected + 1, m_inflated.size() * 2));
        }
        const size_t produced = z.total_out;
        inflateEnd(&z);
        // A wrong length is blamed only when it is certain: the stream ended early, or it gave
        // more than expected. A stream that is cut off falls through to the next check instead.
        if (produced != expected && (result == Z_STREAM_END || produced > expected))
            return fail("the header's length disagrees with the inflated body of " +
                        (produced > expected ? "more than " + std::to_string(expected) : std::to_string(produced)) + " bytes");
        if (result != Z_STREAM_END)
            return fail("bad zlib stream");
        m_inflated.resize(expected);
        return true;
    }

    // A bit-packed RECT: five bits of field width, then four signed fields.
    bool read_rect(kz::ByteReader& in)
    {
        uint64_t bits = 0;
        int held = 0;
        // Takes bits from the high end of each byte first. Fewer than 8 bits are left over between
        // calls and a field has at most 31, so at most 38 bits are held and the 64-bit store is
        // enough.
        auto take = [&](int count) {
            while (held < count) {
                bits = bits << 8 | in.u8();
                held += 8;
            }
            const uint64_t value = (bits >> (held - count)) & ((1ull << count) - 1);
            held -= count;
            return value;
        };
        const int width = static_cast<int>(take(5));
        int* fields[4] = {&m_movie.x_min, &m_movie.x_max, &m_movie.y_min, &m_movie.y_max};
        for (int* field : fields) {
            const uint64_t raw = width == 0 ? 0 : take(width);
            // The field's top bit is its sign. With a width of 5, raw 30 (11110) becomes 30 - 32 =
            // -2, while raw 14 stays 14.
            const bool negative = width > 0 && ((raw >> (width - 1)) & 1) != 0;
            *field = static_cast<int>(negative ? static_cast<int64_t>(raw) - (int64_t{1} << width) : static_cast<int64_t>(raw));
        }
        // Bits left in the last byte are padding and are dropped with the local store, so the next
        // read starts on a whole byte.
        return in.ok();
    }

    // Reads up to a zero byte, which is consumed but not stored. An immediate zero gives an empty
    // text and succeeds; running out of bytes before the zero fails.
    bool read_text(kz::ByteReader& in, std::string& text)
    {
        text.clear();
        for (uint8_t c = in.u8(); in.ok() && c != 0; c = in.u8())
            text.push_back(static_cast<char>(c));
        return in.ok();
    }

    bool read_assets(kz::ByteReader& in, std::vector<swf_asset>& assets)
    {
        // The announced count is charged to the movie's record budget before any entry is read.
        // When that fails the reader itself is still ok, so the caller learns of it through
        // m_failed.
        const int count = in.u16();
        if (!count_records(count))
            return false;
        for (int i = 0; i < count && in.ok(); ++i) {
            swf_asset asset;
            asset.id = in.u16();
            if (!read_text(in, asset.name))
                break;
            assets.push_back(std::move(asset));
        }
        return in.ok();
    }

    // An id may stand once in the external import table; a repeat is refused and the rest read.
    void drop_duplicate_external_ids(swf_import& import)
    {
        // Holds the ids of earlier external imports and then grows with this tag's own, so the
        // first use wins in both cases: with 5 seen earlier, a list of 5, 7, 7 keeps a single 7.
        std::vector<int> seen;
        for (const swf_import& earlier : m_movie.imports) {
            if (earlier.url == kExternalAssetsUrl)
                for (const swf_asset& asset : earlier.assets)
                    seen.push_back(asset.id);
        }
        std::vector<swf_asset> kept;
        for (swf_asset& asset : import.assets) {
            if (std::find(seen.begin(), seen.end(), asset.id) != seen.end()) {
                KZ_LOG_WARNING("movie '%.*s': id %d is already in the external import table; refused\n", static_cast<int>(m_name.size()),
                    m_name.data(), asset.id);
                continue;
            }
            seen.push_back(asset.id);
            kept.push_back(std::move(asset));
        }
        import.assets = std::move(kept);
    }

    // Fills the line table of the block read just before. Marks must be in offset order, though
    // equal offsets are allowed, and each must point inside the block and at a listed file; an
    // empty block can therefore have no marks.
    bool read_lines(kz::ByteReader& in, swf_actions& actions)
    {
        line_table& lines = actions.lines;
        const int files = in.u16();
        if (!count_records(files))
            return false;
        for (int i = 0; i < files && in.ok(); ++i) {
            lines.files.emplace_back();
            read_text(in, lines.files.back());
        }
        const uint32_t count = in.u32();
        // Each mark takes 10 bytes (4 + 2 + 4), so with 25 bytes left a count of 3 is refused
        // before the loop starts.
        if (!in.ok() || count > static_cast<uint32_t>(in.remaining()) / 10)
            return fail("truncated source lines");
        int previous = -1;
        for (uint32_t i = 0; i < count; ++i) {
            line_mark mark;
            mark.offset = static_cast<int>(in.u32());
            mark.file = in.u16();
            // Clearing the top bit keeps the line number from turning negative as an int. Offsets
            // are not masked: one that large turns negative and is refused below.
            mark.line = static_cast<int>(in.u32() & 0x7FFFFFFF);
            if (mark.offset < previous || mark.offset < 0 || static_cast<size_t>(mark.offset) >= actions.bytes.size() || mark.file >= files)
                return fail("source lines that do not fit their action block");
            previous = mark.offset;
            lines.marks.push_back(mark);
        }
        return in.ok() || fail("truncated source lines");
    }

    // Tags, assets and source file names of one movie, so that a small compressed file cannot
    // expand into millions of records.
    bool count_records(int count)
    {
        // The total is shared by the movie's tag list and those of all its sprites, and is 64 bits
        // wide so that adding counts cannot overflow it.
        m_records += count;
        return m_records <= swf_reader::kMaxRecords || fail("more than " + std::to_string(swf_reader::kMaxRecords) + " tags and names");
    }

    void skip(int code, bool in_sprite)
    {
        // Each code is logged once per movie, so the "in a sprite" wording reflects only the first
        // place it was met.
        if (m_skipped.insert(code).second)
            KZ_LOG_WARNING("movie '%.*s': tag %d %sskipped\n", static_cast<int>(m_name.size()), m_name.data(), code, in_sprite ? "in a sprite " : "");
    }

    // One tag list, the movie's or a sprite's, up to its End.
    bool read_tags(kz::ByteReader& in, const uint8_t* base, bool top, std::vector<swf_frame>& frames)
    {
        // Labels and actions gather here until a ShowFrame closes the frame. open_frame records
        // whether anything was added since then, which decides if End must still store a last
        // frame.
        swf_frame frame;
        bool open_frame = false;
        int previous = -1;
        for (;;) {
            const uint16_t head = in.u16();
            // The low six bits are the length and the rest is the code: 0x0306 is tag 12 with 6
            // bytes. A length of 0x3F means that the real one follows in 32 bits.
            int code = head >> 6;
            uint32_t length = head & 0x3F;
            if (length == 0x3F)
                length = in.u32();
            if (!in.ok())
                return fail(top ? "truncated tag header" : "truncated tag header in a sprite");
            if (!count_records(1))
                return false;
            // Checked before the casts to int below, which could otherwise turn a huge length
            // negative.
            if (length > static_cast<uint32_t>(in.remaining()))
                return fail("tag " + std::to_string(code) + " runs past its " + (top ? "movie" : "sprite"));
            // `base` must be the first byte `in` was made from, since position() counts from
            // there. The outer reader steps over the tag at once, so a handler that reads too
            // little cannot shift the tags after it.
            const uint8_t* body = base + in.position();
            in.skip(static_cast<int>(length));
            kz::ByteReader tag(body, static_cast<int>(length));
            switch (code) {
            case TAG_END:
                if (open_frame)
                    frames.push_back(std::move(frame));
                return true;
            case TAG_SHOW_FRAME:
                frames.push_back(std::move(frame));
                frame = {};
                open_frame = false;
                break;
            case TAG_FRAME_LABEL:
                if (!read_text(tag, frame.label))
                    return fail("truncated frame label");
                open_frame = true;
                break;
            case TAG_DO_ACTION:
            case TAG_DO_INIT_ACTION: {
                if (code == TAG_DO_INIT_ACTION && !top) {
                    skip(code, true);
                    // Keeps `previous` from naming an init block that was never stored; a source
                    // lines tag after it would otherwise reach for the back of an empty list.
                    code = -1;
                    break;
                }
                swf_actions actions;
                if (code == TAG_DO_INIT_ACTION)
                    actions.sprite_id = tag.u16();
                const uint8_t* bytes = body + tag.position();
                actions.bytes.assign(bytes, body + length);
                if (!tag.ok())
                    return fail("truncated init actions");
                (code == TAG_DO_ACTION ? frame.actions : frame.init_actions).push_back(std::move(actions));
                open_frame = true;
                break;
            }
            case TAG_DEBUG_LINES: {
                // Only the tag directly before counts, so a block can have one source lines tag at
                // most, and the chosen list is known to hold that block.
                if (previous != TAG_DO_ACTION && previous != TAG_DO_INIT_ACTION)
                    return fail("source lines without an action block before them");
                auto& blocks = previous == TAG_DO_ACTION ? frame.actions : frame.init_actions;
                if (!read_lines(tag, blocks.back()))
                    return false;
                break;
            }
            case TAG_DEFINE_SPRITE: {
                if (!top)
                    return fail("a sprite defined inside a sprite");
                swf_sprite sprite;
                sprite.id = tag.u16();
                sprite.frame_count = tag.u16();
                if (!tag.ok())
                    return fail("truncated sprite");
                // The sprite's list is read from the same tag reader, now past the id and frame
                // count, with the tag's body as base. Nested sprites are refused, so the recursion
                // goes one level deep.
                if (!read_tags(tag, body, false, sprite.frames))
                    return false;
                m_movie.sprites.push_back(std::move(sprite));
                break;
            }
            default:
                // Inside a sprite read_movie_tag is not called at all, so such a tag cannot change
                // the movie's own settings. True from it means the code was known, not that the
                // tag was good, hence the check of m_failed.
                if (!top || !read_movie_tag(code, tag))
                    skip(code, !top);
                else if (m_failed)
                    return false;
                break;
            }
            previous = code;
        }
    }

    // Tags that describe the movie as a whole; false for a code that is not one of them.
    bool read_movie_tag(int code, kz::ByteReader& tag)
    {
        switch (code) {
        case TAG_FILE_ATTRIBUTES:
            m_movie.file_attributes = tag.u32();
            break;
        case TAG_SET_BACKGROUND_COLOR: {
            const uint32_t r = tag.u8(), g = tag.u8(), b = tag.u8();
            m_movie.has_background = true;
            m_movie.background = r << 16 | g << 8 | b;
            break;
        }
        case TAG_SCRIPT_LIMITS:
            m_movie.has_script_limits = true;
            m_movie.max_recursion = tag.u16();
            m_movie.timeout_seconds = tag.u16();
            break;
        case TAG_EXPORT_ASSETS:
            // The result is not needed here: truncation shows in tag.ok() below and a spent record
            // budget in m_failed. Several export tags add to the same list.
            read_assets(tag, m_movie.exports);
            break;
        case TAG_IMPORT_ASSETS2: {
            swf_import import;
            read_text(tag, import.url);
            tag.u8();
            tag.u8();
            read_assets(tag, import.assets);
            if (import.url == kExternalAssetsUrl)
                drop_duplicate_external_ids(import);
            // Stored only after the duplicate check, which would otherwise find this import's own
            // ids among the earlier ones and refuse them all.
            m_movie.imports.push_back(std::move(import));
            break;
        }
        default:
            return false;
        }
        if (!tag.ok())
            fail("truncated tag " + std::to_string(code));
        return true;
    }

    bool decode_one(swf_actions& actions, const std::string& label)
    {
        // The name tells the decoder's messages where the block is: for a movie "menu" it can be
        // "menu sprite 4 frame 2 actions 1", with frames and blocks counted from 1.
        const std::string name = std::string(m_name) + " " + label;
        actions.block = action_block::decode(actions.bytes.data(), static_cast<int>(actions.bytes.size()), name, actions.lines);
        if (actions.block)
            return true;
        // The decoder has said why.
        m_error.clear();
        // Failed with an empty reason: the caller of the reader sees nothing to log and does not
        // report the block a second time.
        m_failed = true;
        return false;
    }

    bool decode_frames(std::vector<swf_frame>& frames, const std::string& owner)
    {
        for (size_t f = 0; f < frames.size(); ++f) {
            const std::string where = owner + "frame " + std::to_string(f + 1);
            for (size_t i = 0; i < frames[f].init_actions.size(); ++i) {
                if (!decode_one(frames[f].init_actions[i], where + " init actions " + std::to_string(i + 1)))
                    return false;
            }
            for (size_t i = 0; i < frames[f].actions.size(); ++i) {
                if (!decode_one(frames[f].actions[i], where + " actions " + std::to_string(i + 1)))
                    return false;
            }
        }
        return true;
    }

    bool decode_blocks()
    {
        if (!decode_frames(m_movie.frames, ""))
            return false;
        for (swf_sprite& sprite : m_movie.sprites) {
            if (!decode_frames(sprite.frames, "sprite " + std::to_string(sprite.id) + " "))
                return false;
        }
        return true;
    }

    movie_definition& m_movie;
    std::string_view m_name;
    // Points into the caller's bytes for an uncompressed file and into m_inflated otherwise, so it
    // owns nothing.
    const uint8_t* m_body = nullptr;
    int m_body_size = 0;
    int64_t m_records = 0;
    std::vector<uint8_t> m_inflated;
    std::set<int> m_skipped;
    std::string m_error;
    bool m_failed = false;
};

} // namespace

// The definition is handed out only after a full success; on failure it is destroyed here with
// whatever had been read into it.
std::unique_ptr<movie_definition> swf_reader::read(const uint8_t* data, size_t size, std::string_view name)
{
    auto movie = std::make_unique<movie_definition>();
    movie_reader reader(*movie, name);
    if (reader.read(data, size))
        return movie;
    if (!reader.error().empty())
        KZ_LOG_ERROR("movie '%.*s' not loaded: %s\n", static_cast<int>(name.size()), name.data(), reader.error().c_str());
    return nullptr;
}

} // namespace gameswf
