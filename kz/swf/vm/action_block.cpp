/*
 * Turns the bytes of an action block into instructions whose jumps and bodies are given as
 * instruction indices instead of byte offsets. action_decoder walks the records once in byte order
 * and keeps a stack of the function and With bodies that are open at the current byte; the
 * innermost one limits registers, record ends and jump targets. Jumps are only noted on the way,
 * because a forward target has no index yet, and are resolved after the walk. Name folding needs
 * those resolved targets and so comes last. action_block::decode() hands the block out only if all
 * of this succeeded, and then adds one cache slot per instruction.
 */
#include "kz/swf/vm/action_block.h"

#include "kz/swf/vm/opcodes.h"

#include "kz/base/kzByteReader.h"
#include "kz/base/kzLogSink.h"

#include <bit>

namespace gameswf {

// Decodes one block; every check of the outside bytes is made here, so the interpreter trusts
// what it runs.
class action_decoder {
public:
    action_decoder(action_block& block, const uint8_t* data, int size) : m_block(block), m_data(data), m_size(size) {}

    bool decode();
    const char* error() const { return m_error; }
    int error_offset() const { return m_error_offset; }

private:
    // A stretch of code that is still open during the walk. Its bounds are byte offsets, with
    // end_byte just past the last byte.
    struct range {
        int begin_byte;
        int end_byte;
        int instruction;   // the DefineFunction or With that opened it (-1: the block)
        int registers;     // registers its code may name
    };
    // A Jump or If waiting for its target's index. It copies the bounds of its body, since the
    // range itself is popped before jumps are resolved.
    struct jump {
        int instruction;
        int target;
        int begin_byte;
        int end_byte;
    };

    // Only the first message is kept. A payload decoder can thus give the exact reason, and the
    // general "truncated action record" that decode() adds afterwards counts only if none was
    // given.
    bool fail(const char* message, int offset)
    {
        if (m_error == nullptr) {
            m_error = message;
            m_error_offset = offset;
        }
        return false;
    }
    bool read_text(kz::ByteReader& in, std::string& text);
    bool decode_payload(instruction& ins, kz::ByteReader& in, int record_end);
    bool decode_push(kz::ByteReader& in, instruction& ins);
    bool decode_function(kz::ByteReader& in, instruction& ins, bool v2, int record_end);
    void close_ranges(int position);
    void fold_constant_names();
    int text_index(std::string text)
    {
        m_block.m_texts.push_back(std::move(text));
        return static_cast<int>(m_block.m_texts.size()) - 1;
    }

    action_block& m_block;
    const uint8_t* m_data;
    int m_size;
    // The constants of the latest ConstantPool record in byte order. Push copies its strings out,
    // so replacing the pool leaves earlier items as they were.
    std::vector<std::string> m_pool;
    // Innermost body last. The first entry is the block itself and is never popped, so back() can
    // be used throughout the walk.
    std::vector<range> m_ranges;
    std::vector<jump> m_jumps;
    // Instruction index by byte offset, -1 where no instruction starts. This is how a jump into
    // the middle of a record is found out.
    std::vector<int> m_index_of_offset;
    const char* m_error = nullptr;
    int m_error_offset = 0;
};

// Fails when the record ends before the closing zero. The reader's state is tested before the
// byte, because the byte of a failed read means nothing.
bool action_decoder::read_text(kz::ByteReader& in, std::string& text)
{
    text.clear();
    while (true) {
        const uint8_t c = in.u8();
        if (!in.ok())
            return false;
        if (c == 0)
            return true;
        text.push_back(static_cast<char>(c));
    }
}

// Runs before the instruction at this position is added, so the code size is the index of the
// first instruction after the body. With at index 2 and a body of three instructions gets 6. It
// loops because nested bodies may end at the same byte.
void action_decoder::close_ranges(int position)
{
    while (m_ranges.size() > 1 && m_ranges.back().end_byte == position) {
        const range closed = m_ranges.back();
        m_ranges.pop_back();
        instruction& opener = m_block.m_code[static_cast<size_t>(closed.instruction)];
        const int end_index = static_cast<int>(m_block.m_code.size());
        if (opener.op == OP_WITH) {
            opener.a = end_index;
        } else {
            opener.b = end_index;
            m_block.m_functions[static_cast<size_t>(opener.a)].body_end = end_index;
        }
    }
}

bool action_decoder::decode_push(kz::ByteReader& in, instruction& ins)
{
    // The items of all Push records lie in one list; an instruction holds its first index and its
    // count.
    ins.a = static_cast<int>(m_block.m_items.size());
    while (!in.atEnd()) {
        push_item item;
        const uint8_t type = in.u8();
        switch (type) {
        case 0: {
            std::string text;
            if (!read_text(in, text))
                return false;
            item.value = as_value(text);
            break;
        }
        case 1:
            item.value = as_value(in.f32());
            break;
        case 2:
            item.value = as_value::null();
            break;
        case 3:
            break;
        case 4:
            item.reg = in.u8();
            // A register is checked against the innermost body. When the read itself failed the
            // number is not judged, so the record is reported as truncated and not as a bad
            // register.
            if (in.ok() && item.reg >= m_ranges.back().registers)
                return fail("register index out of range", ins.offset);
            break;
        case 5:
            item.value = as_value(in.u8() != 0);
            break;
        case 6: {
            // Stored as two little-endian words, the high word first.
            const uint64_t high = in.u32();
            const uint64_t low = in.u32();
            // 1.0 has the bits 0x3FF0000000000000, so its record holds 00 00 F0 3F and then four
            // zero bytes.
            item.value = as_value(std::bit_cast<double>((high << 32) | low));
            break;
        }
        case 7:
            item.value = as_value(static_cast<double>(in.i32()));
            break;
        case 8:
        case 9: {
            const int index = type == 8 ? in.u8() : in.u16();
            if (in.ok() && index >= static_cast<int>(m_pool.size()))
                return fail("constant index out of range", ins.offset);
            if (in.ok())
                item.value = as_value(m_pool[static_cast<size_t>(index)]);
            break;
        }
        default:
            return fail("unknown push type", ins.offset);
        }
        if (!in.ok())
            return false;
        m_block.m_items.push_back(std::move(item));
    }
    ins.b = static_cast<int>(m_block.m_items.size()) - ins.a;
    return true;
}

// Reads only the header of the function. The body's bytes follow the record and are decoded by the
// main loop as ordinary instructions, while the range pushed here marks them as the function's.
bool action_decoder::decode_function(kz::ByteReader& in, instruction& ins, bool v2, int record_end)
{
    function_def def;
    def.v2 = v2;
    if (!read_text(in, def.name))
        return false;
    const int count = in.u16();
    if (v2) {
        def.register_count = in.u8();
        def.flags = in.u16();
    } else {
        def.register_count = kGlobalRegisters;
    }
    for (int i = 0; i < count && in.ok(); ++i) {
        int reg = 0;
        if (v2) {
            reg = in.u8();
            // Register 0 is let through even if the function has no registers, as it stands for a
            // parameter without one.
            if (in.ok() && reg != 0 && reg >= def.register_count)
                return fail("register index out of range", ins.offset);
        }
        std::string name;
        if (!read_text(in, name))
            return false;
        def.params.emplace_back(std::move(name), reg);
    }
    const int body_size = in.u16();
    if (!in.ok())
        return false;
    const int body_end = record_end + body_size;
    // A body has to end within the one around it, so open ranges are strictly nested and can be
    // closed from the back of the stack.
    if (body_end > m_ranges.back().end_byte)
        return fail("function body longer than its block", ins.offset);
    // The function's own instruction is not in the list yet and will take the current size as its
    // index, so the body starts one later.
    def.body_begin = static_cast<int>(m_block.m_code.size()) + 1;
    def.body_end = def.body_begin;
    ins.a = static_cast<int>(m_block.m_functions.size());
    ins.b = def.body_begin;
    m_block.m_functions.push_back(std::move(def));
    // An empty body needs no range, as both of its ends already hold the index after the record.
    // The count is read from the stored entry because def has been moved away.
    if (body_size > 0)
        m_ranges.push_back(range{record_end, body_end, static_cast<int>(m_block.m_code.size()), v2 ? m_block.m_functions.back().register_count : kGlobalRegisters});
    return true;
}

// While this runs, the code size is the index that ins is going to get. Payload bytes an action
// does not read are passed over, since the walk goes on at record_end.
bool action_decoder::decode_payload(instruction& ins, kz::ByteReader& in, int record_end)
{
    switch (ins.op) {
    case OP_PUSH:
        return decode_push(in, ins);
    case OP_JUMP:
    case OP_IF: {
        const int delta = in.i16();
        if (!in.ok())
            return false;
        const range& inner = m_ranges.back();
        // The distance is signed and counts from the byte after the record: a Jump at byte 20 ends
        // at 25, so -10 leads to byte 15.
        m_jumps.push_back(jump{static_cast<int>(m_block.m_code.size()), record_end + delta, inner.begin_byte, inner.end_byte});
        return true;
    }
    case OP_STORE_REGISTER:
        ins.a = in.u8();
        if (in.ok() && ins.a >= m_ranges.back().registers)
            return fail("register index out of range", ins.offset);
        return in.ok();
    case OP_CONSTANT_POOL: {
        const int count = in.u16();
        std::vector<std::string> pool;
        for (int i = 0; i < count && in.ok(); ++i) {
            std::string text;
            if (!read_text(in, text))
                return false;
            pool.push_back(std::move(text));
        }
        if (!in.ok())
            return false;
        // The new pool takes over only once it has been read whole.
        m_pool.swap(pool);
        return true;
    }
    case OP_DEFINE_FUNCTION:
    case OP_DEFINE_FUNCTION2:
        return decode_function(in, ins, ins.op == OP_DEFINE_FUNCTION2, record_end);
    case OP_WITH: {
        const int body_size = in.u16();
        if (!in.ok())
            return false;
        if (record_end + body_size > m_ranges.back().end_byte)
            return fail("With body longer than its block", ins.offset);
        ins.a = static_cast<int>(m_block.m_code.size()) + 1;
        // A With body runs in the registers of the code around it, so it inherits their count.
        if (body_size > 0)
            m_ranges.push_back(range{record_end, record_end + body_size, static_cast<int>(m_block.m_code.size()), m_ranges.back().registers});
        return true;
    }
    case OP_GOTO_FRAME:
        ins.a = in.u16();
        return in.ok();
    case OP_GET_URL: {
        std::string url, target;
        if (!read_text(in, url) || !read_text(in, target))
            return false;
        ins.a = text_index(std::move(url));
        ins.b = text_index(std::move(target));
        return true;
    }
    case OP_SET_TARGET:
    case OP_GOTO_LABEL: {
        std::string text;
        if (!read_text(in, text))
            return false;
        ins.a = text_index(std::move(text));
        return true;
    }
    case OP_WAIT_FOR_FRAME:
        ins.a = in.u16();
        ins.b = in.u8();
        return in.ok();
    case OP_WAIT_FOR_FRAME2:
        ins.b = in.u8();
        return in.ok();
    case OP_GOTO_FRAME2:
        ins.a = in.u8();
        // The bias is in the record only when this flag is set; otherwise b stays 0.
        if (ins.a & 2)
            ins.b = in.u16();
        return in.ok();
    case OP_GET_URL2:
        ins.a = in.u8();
        return in.ok();
    case OP_CALL:
        return true;
    default:
        return fail("unknown action", ins.offset);
    }
}

bool action_decoder::decode()
{
    // One slot more than there are bytes, because a jump may lead to the very end.
    m_index_of_offset.assign(static_cast<size_t>(m_size) + 1, -1);
    m_ranges.push_back(range{0, m_size, -1, kGlobalRegisters});
    int pos = 0;
    while (true) {
        // Has to come first in each round: the instruction decoded next no longer belongs to a
        // body that ends here.
        close_ranges(pos);
        if (pos >= m_size)
            break;
        const uint8_t op = m_data[pos];
        // End stops the walk only outside function and With bodies. Bytes after it are not
        // decoded.
        if (op == OP_END && m_ranges.size() == 1)
            break;
        if (op == OP_TRY || op == OP_THROW)
            return fail("Try and Throw are not supported", pos);
        // Codes from 0x80 on carry a length and are checked by name in decode_payload() instead.
        if (op < 0x80 && opcode_name(op) == nullptr)
            return fail("unknown action", pos);
        instruction ins;
        ins.op = op;
        ins.offset = pos;
        int record_end = pos + 1;
        int payload = 0;
        if (op >= 0x80) {
            if (pos + 3 > m_size)
                return fail("truncated action record", pos);
            // The length is little-endian and leaves out the three header bytes: 05 00 at a record
            // starting at byte 10 makes it end at 18.
            payload = m_data[pos + 1] | (m_data[pos + 2] << 8);
            record_end = pos + 3 + payload;
        }
        // Since no record may cross the end of its body, the walk hits each body end exactly,
        // which close_ranges() relies on.
        if (record_end > m_ranges.back().end_byte)
            return fail(record_end > m_size ? "truncated action record" : "action record crosses its body", pos);
        m_index_of_offset[static_cast<size_t>(pos)] = static_cast<int>(m_block.m_code.size());
        if (op >= 0x80) {
            kz::ByteReader in(m_data + pos + 3, payload);
            if (!decode_payload(ins, in, record_end))
                return fail("truncated action record", pos);
        }
        m_block.m_code.push_back(ins);
        pos = record_end;
    }
    if (m_ranges.size() > 1)
        return fail("function or With body longer than its block", m_block.m_code.empty() ? 0 : m_block.m_code.back().offset);
    // The block's end is a target too.
    m_index_of_offset[static_cast<size_t>(pos)] = static_cast<int>(m_block.m_code.size());
    for (const jump& j : m_jumps) {
        // If End stopped the walk early, the block ends there for its jumps as well.
        const int end = j.end_byte == m_size ? pos : j.end_byte;
        // The bounds are tested first, so that a wild target never indexes the table. A target
        // right at the end is allowed and leaves the body or the block.
        if (j.target < j.begin_byte || j.target > end || m_index_of_offset[static_cast<size_t>(j.target)] < 0)
            return fail("jump target outside its block", m_block.m_code[static_cast<size_t>(j.instruction)].offset);
        m_block.m_code[static_cast<size_t>(j.instruction)].a = m_index_of_offset[static_cast<size_t>(j.target)];
    }
    fold_constant_names();
    return true;
}

// A name pushed as a constant right before the action that reads it is the action's operand
// instead: the name is neither copied onto the stack nor popped again. Only where no jump and no
// body boundary falls between the two, so every path into the action has pushed the name.
void action_decoder::fold_constant_names()
{
    std::vector<instruction>& code = m_block.m_code;
    // One entry more than there are instructions, for targets at the end of the block.
    std::vector<bool> entered(code.size() + 1, false);
    for (const jump& j : m_jumps)
        entered[static_cast<size_t>(code[static_cast<size_t>(j.instruction)].a)] = true;
    for (const instruction& ins : code) {
        if (ins.op == OP_WITH)
            entered[static_cast<size_t>(ins.a)] = true;
    }
    // The instruction before this index is the last of the body, and it does not run when the
    // function is merely defined. The start of a body needs no mark, as the instruction before it
    // is the opener and not a Push.
    for (const function_def& def : m_block.m_functions)
        entered[static_cast<size_t>(def.body_end)] = true;
    for (size_t i = 1; i < code.size(); ++i) {
        instruction& ins = code[i];
        instruction& push = code[i - 1];
        // Calls keep their name on the stack: natives read the called name there.
        const bool takes_name = ins.op == OP_GET_MEMBER || ins.op == OP_GET_VARIABLE;
        if (!takes_name || entered[i] || push.op != OP_PUSH || push.b == 0)
            continue;
        const int last = push.a + push.b - 1;
        const push_item& item = m_block.m_items[static_cast<size_t>(last)];
        if (item.reg >= 0 || !item.value.is_string())
            continue;
        // A Push with a = 4 and b = 2 gives up item 5: name becomes 5 and b becomes 1. The item
        // stays in the list, and a Push left with no items stays in the code, so no index has to
        // move.
        ins.name = last;
        --push.b;
    }
}

std::shared_ptr<const action_block> action_block::decode(const uint8_t* data, int size, std::string_view label,
    line_table lines)
{
    auto block = std::make_shared<action_block>();
    block->m_label = label;
    block->m_lines = std::move(lines);
    // Missing data counts as an empty block, which decodes to no instructions. Null is returned
    // only for a block that was refused.
    if (data == nullptr || size < 0)
        size = 0;
    action_decoder decoder(*block, data, size);
    if (!decoder.decode()) {
        KZ_LOG_ERROR("action block '%.*s' not run: %s at offset %d\n", static_cast<int>(label.size()), label.data(),
                     decoder.error(), decoder.error_offset());
        return nullptr;
    }
    // Made after decoding, when the number of instructions is final, as cache_at() takes an
    // instruction index.
    block->m_caches = std::make_unique<member_cache[]>(block->m_code.size());
    return block;
}

} // namespace gameswf
