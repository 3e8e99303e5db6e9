/*
 * Compiles a syntax tree into AVM1 action bytes, appended to one buffer in a single walk. Record
 * lengths and body sizes are patched as soon as they are known, while jump distances wait until
 * the whole tree is done. An expression leaves one value on the operand stack or none, as its
 * caller asks, and statements rely on that to keep the stack level. Inside functions, names that
 * no inner function mentions live in registers; other names are looked up as variables. Strings
 * collect in a constant pool that is put in front of the code at the end. The first error stops
 * the work and leaves the byte and line outputs unchanged.
 */
#include "kz/swf/compile/code_generator.h"

#include "kz/swf/vm/action_block.h"
#include "kz/swf/vm/opcodes.h"

#include "kz/base/kzByteWriter.h"

#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <set>

namespace gameswf {

namespace {

// Value of m_open_push while no Push record can take another item.
constexpr size_t kNoRecord = std::numeric_limits<size_t>::max();
// The register count of a function is stored in one byte, so the registers are numbered 0 to 254.
constexpr int kMaxRegisters = 255;

// What one function body (or the block's top level) keeps while it is generated.
struct function_scope {
    bool is_function = false;
    // Numbers start at 1, because 0 stands for a name that is not in a register. The map stays
    // empty at the top level, so names there are variables.
    std::map<std::string, int> registers; // locals, parameters and preloaded names
    // Temporaries form a stack above the named registers: they are released in the reverse order
    // of taking, so a plain counter is enough.
    int next_temp = 0;
    int temp_limit = kGlobalRegisters;
    // The largest next_temp seen; it becomes the register count in the function's header.
    int high_water = 0;
};

// One enclosing statement that break or continue may refer to. Labels hold -1 until they are
// created, and the innermost statement is last in m_targets.
struct jump_target {
    std::set<std::string> labels;
    int break_label = -1;
    int continue_label = -1; // -1: a switch or a labelled statement, which continue cannot name
    int drain_label = -1;    // a for-in loop: where a break goes to clear the loop's names
    bool unlabelled_break = false; // loops and switches; a labelled block takes only a named break
};

// Every identifier an inner function mentions, at any depth: such names stay out of registers.
void collect_inner_names(const ast_node& node, bool inside_inner, std::set<std::string>& out)
{
    const bool is_function = node.kind == node_kind::function_expr || node.kind == node_kind::function_decl;
    // An inner function finds an outer name only by variable lookup and cannot see the outer
    // function's registers. The test goes by name alone: if an inner function declares its own
    // `i`, an outer `i` stays out of registers too.
    if (inside_inner && (node.kind == node_kind::identifier || node.kind == node_kind::var_item))
        out.insert(node.text);
    if (inside_inner && is_function && !node.text.empty())
        out.insert(node.text);
    for (const auto& kid : node.kids)
        collect_inner_names(*kid, inside_inner || is_function, out);
}

// The names a body declares (var and function declarations, not those of inner functions) and
// whether it mentions this or arguments.
struct body_facts {
    std::vector<std::string> locals;
    std::vector<const ast_node*> functions;
    bool uses_this = false;
    bool uses_arguments = false;
    bool uses_root = false;
    bool uses_global = false;
};

// Stops at inner functions, as their variables and their `this` belong to them. A declaration
// still adds its own name here, and a variable's initial value is searched as well. Declarations
// inside nested blocks and loops count as the whole body's, which is what hoists them.
void collect_body(const ast_node& node, body_facts& facts)
{
    switch (node.kind) {
    case node_kind::function_decl:
        facts.functions.push_back(&node);
        facts.locals.push_back(node.text);
        return;
    case node_kind::function_expr:
        return;
    case node_kind::var_item:
        facts.locals.push_back(node.text);
        break;
    case node_kind::this_expr:
        facts.uses_this = true;
        break;
    case node_kind::identifier:
        facts.uses_arguments = facts.uses_arguments || node.text == "arguments";
        facts.uses_root = facts.uses_root || node.text == "_root";
        facts.uses_global = facts.uses_global || node.text == "_global";
        break;
    default: break;
    }
    for (const auto& kid : node.kids)
        collect_body(*kid, facts);
}

// Holds the state of one compilation. Its output buffer, pool and labels are never reset, so each
// tree needs a new generator.
class generator {
public:
    generator(const std::vector<std::string>& files, compile_error& error)
        : m_files(files)
        , m_error(error)
    {
    }

    // Hoisted functions come first, so statements above a declaration can already call it. Nothing
    // is written to `bytes` or `lines` before the last failure check.
    bool program(const ast_node& root, std::vector<uint8_t>& bytes, std::vector<line_mark>& lines)
    {
        function_scope scope;
        m_scope = &scope;
        body_facts facts;
        collect_body(root, facts);
        for (const ast_node* function : facts.functions)
            define_function(*function, true);
        for (const auto& kid : root.kids)
            statement(*kid);
        op(OP_END);
        if (m_failed)
            return false;
        // Only now does every label have its final offset. Distances are relative, so putting the
        // pool in front later does not change them.
        resolve_jumps();
        if (m_failed)
            return false;
        bytes.clear();
        if (!m_pool.empty()) {
            std::vector<uint8_t> pool;
            put16(pool, static_cast<unsigned>(m_pool.size()));
            for (const std::string& text : m_pool) {
                pool.insert(pool.end(), text.begin(), text.end());
                pool.push_back(0);
            }
            bytes.push_back(OP_CONSTANT_POOL);
            put16(bytes, static_cast<unsigned>(pool.size()));
            bytes.insert(bytes.end(), pool.begin(), pool.end());
        }
        // The marks were taken as offsets into m_out; the pool record, if there is one, pushes the
        // code back by its own size.
        for (line_mark& mark : m_lines)
            mark.offset += static_cast<int>(bytes.size());
        lines = std::move(m_lines);
        bytes.insert(bytes.end(), m_out.begin(), m_out.end());
        return true;
    }

private:
    // --- bytes ---

    static void put16(std::vector<uint8_t>& out, unsigned value)
    {
        // The buffer grows first and the writer is made afterwards, as growing may move the
        // storage that the writer points into.
        out.resize(out.size() + 2);
        kz::ByteWriter(&out[out.size() - 2], 2).u16(static_cast<uint16_t>(value));
    }
    void u8(unsigned value) { m_out.push_back(static_cast<uint8_t>(value)); }
    void u16(unsigned value) { put16(m_out, value); }
    void u32(uint32_t value)
    {
        m_out.resize(m_out.size() + 4);
        kz::ByteWriter(&m_out[m_out.size() - 4], 4).u32(value);
    }
    void text_bytes(const std::string& text)
    {
        m_out.insert(m_out.end(), text.begin(), text.end());
        u8(0);
    }
    // Ends the open Push record, since a push after this action needs a record of its own. Codes
    // that carry a payload go through begin_record instead.
    void op(uint8_t code)
    {
        m_open_push = kNoRecord;
        u8(code);
    }
    // Writes the code and an empty length, and returns the offset of the length field for
    // patching. An offset stays valid when m_out grows, where a pointer would not.
    size_t begin_record(uint8_t code)
    {
        m_open_push = kNoRecord;
        u8(code);
        u16(0);
        return m_out.size() - 2;
    }
    // The length counts what follows the two-byte field: with the field at 11 and the buffer at 18
    // bytes, it is 18 - 11 - 2 = 5. It must run before a body is generated, because a body is not
    // part of its record's length.
    void end_record(size_t field, const ast_node& at)
    {
        const size_t length = m_out.size() - field - 2;
        if (length > 0xFFFF)
            fail(at, "an action longer than 65535 bytes");
        kz::ByteWriter(&m_out[field], 2).u16(static_cast<uint16_t>(length));
    }

    // Consecutive pushes share one Push record while no jump lands between them.
    void begin_push_item()
    {
        // A record that has reached 0xFF00 bytes takes no further item, which keeps room below the
        // 65535 its length field can hold.
        if (m_open_push != kNoRecord && m_out.size() - m_open_push < 0xFF00)
            return;
        u8(OP_PUSH);
        u16(0);
        m_open_push = m_out.size() - 3;
    }
    void end_push_item()
    {
        // The length is rewritten after each item, so the record is complete whenever some other
        // action closes it.
        const size_t length = m_out.size() - m_open_push - 3;
        kz::ByteWriter(&m_out[m_open_push + 1], 2).u16(static_cast<uint16_t>(length));
    }
    void push_text(const std::string& text)
    {
        begin_push_item();
        auto found = m_pool_index.find(text);
        // The pool is one record with a 16-bit length, so it stops growing near that size. Later
        // new strings are written in place as type 0, while strings already pooled keep using
        // their index.
        if (found == m_pool_index.end() && m_pool.size() < 0xFFFF && m_pool_bytes + text.size() + 1 < 0xFF00) {
            found = m_pool_index.emplace(text, static_cast<int>(m_pool.size())).first;
            m_pool.push_back(text);
            m_pool_bytes += text.size() + 1;
        }
        if (found == m_pool_index.end()) {
            u8(0);
            // An index below 256 takes the one-byte form, type 8; from 256 on it needs the
            // two-byte form, type 9.
            text_bytes(text);
        } else if (found->second < 256) {
            u8(8);
            u8(static_cast<unsigned>(found->second));
        } else {
            u8(9);
            u16(static_cast<unsigned>(found->second));
        }
        end_push_item();
    }
    void push_number(double value)
    {
        begin_push_item();
        // Whole numbers in the 32-bit range go out as integers: 3 becomes type 7 with value 3, and
        // 0.5 becomes type 1 with the bits 3F000000. The range is checked before the cast, which
        // would be undefined outside it. Negative zero takes the float form, as an integer would
        // lose its sign.
        if (value == std::trunc(value) && value >= INT32_MIN && value <= INT32_MAX && !(value == 0 && std::signbit(value))) {
            u8(7);
            u32(static_cast<uint32_t>(static_cast<int32_t>(value)));
        } else {
            u8(1);
            u32(std::bit_cast<uint32_t>(static_cast<float>(value)));
        }
        end_push_item();
    }
    void push_register(int reg)
    {
        begin_push_item();
        u8(4);
        u8(static_cast<unsigned>(reg));
        end_push_item();
    }
    // `boolean` is the extra byte of type 5; the default of -1 writes the type alone, as null and
    // undefined need.
    void push_simple(unsigned type, int boolean = -1)
    {
        begin_push_item();
        u8(type);
        if (boolean >= 0)
            u8(static_cast<unsigned>(boolean));
        end_push_item();
    }
    void push_undefined() { push_simple(3); }
    void push_null() { push_simple(2); }
    // StoreRegister copies the top of the stack without removing it, so callers add a Pop where
    // the value is not wanted afterwards.
    void store_register(int reg)
    {
        const size_t field = begin_record(OP_STORE_REGISTER);
        u8(static_cast<unsigned>(reg));
        kz::ByteWriter(&m_out[field], 2).u16(1);
    }

    // A label is an index into m_labels, whose entry stays -1 until place() gives it an offset.
    // Jumps may therefore name labels that come later.
    int new_label()
    {
        m_labels.push_back(-1);
        return static_cast<int>(m_labels.size()) - 1;
    }
    // Closes the open Push record, as a jump must land on the start of a record and not among the
    // items of one.
    void place(int label)
    {
        m_open_push = kNoRecord;
        m_labels[static_cast<size_t>(label)] = static_cast<int>(m_out.size());
    }
    // The distance is left as zero and noted in m_jumps. The node is kept by address for the error
    // text, so the tree has to outlive resolve_jumps.
    void jump(uint8_t code, int label, const ast_node& at)
    {
        const size_t field = begin_record(code);
        u16(0);
        kz::ByteWriter(&m_out[field], 2).u16(2);
        m_jumps.push_back({m_out.size() - 2, label, &at});
    }
    void resolve_jumps()
    {
        for (const auto& use : m_jumps) {
            // Distances count from the end of the jump record, two bytes past the field. A jump at
            // 10 has its field at 13 and ends at 15, so a label at 20 gives 5.
            const long distance = static_cast<long>(m_labels[static_cast<size_t>(use.label)]) - static_cast<long>(use.field + 2);
            if (distance < INT16_MIN || distance > INT16_MAX) {
                fail(*use.at, "a jump longer than 32767 bytes");
                return;
            }
            kz::ByteWriter(&m_out[use.field], 2).u16(static_cast<uint16_t>(static_cast<int16_t>(distance)));
        }
    }

    void fail(const ast_node& at, std::string message)
    {
        // Only the first error is kept, since later ones may just follow from it. Callers carry on
        // after a failure until statement() or expression() sees m_failed, so code in between must
        // cope with it.
        if (!m_failed)
            m_error = {m_files[static_cast<size_t>(at.at.file)], at.at, std::move(message)};
        m_failed = true;
    }

    // --- registers ---

    int temp(const ast_node& at)
    {
        // The block's top level may use only kGlobalRegisters registers; a function may use all
        // that its header can count. After a failure register 0 is returned just to let the caller
        // finish, as the output is dropped.
        if (m_scope->next_temp >= m_scope->temp_limit) {
            fail(at, "the expression needs more registers than the block has");
            return 0;
        }
        const int reg = m_scope->next_temp++;
        m_scope->high_water = std::max(m_scope->high_water, m_scope->next_temp);
        return reg;
    }
    void release_temp() { --m_scope->next_temp; }
    // 0 means that the name is not in a register and has to be reached as a variable.
    int register_of(const std::string& name) const
    {
        const auto found = m_scope->registers.find(name);
        return found == m_scope->registers.end() ? 0 : found->second;
    }

    // --- functions ---

    // A declaration at its body's start (hoisted), an expression where it stands. A declared
    // function whose name lives in a register is stored there; otherwise it is named.
    void define_function(const ast_node& node, bool declaration)
    {
        mark_line(node);
        body_facts facts;
        std::set<std::string> captured;
        // The facts are needed before any byte is written, since the header already names the
        // flags and the parameter registers.
        collect_body(*node.kids[0], facts);
        collect_inner_names(*node.kids[0], false, captured);

        function_scope scope;
        scope.is_function = true;
        int next = 1;
        uint16_t flags = SUPPRESS_SUPER;
        flags |= facts.uses_this ? PRELOAD_THIS : SUPPRESS_THIS;
        flags |= facts.uses_arguments ? PRELOAD_ARGUMENTS : SUPPRESS_ARGUMENTS;
        // The player fills the preloaded registers from 1 upwards in the fixed order this,
        // arguments, _root, _global, so these blocks must keep that order and come before the
        // parameters. A function using `this` and `_global`, with a parameter x and a local i,
        // gets this 1, _global 2, x 3, i 4 and temporaries from 5.
        if (facts.uses_this)
            scope.registers["this"] = next++;
        if (facts.uses_arguments)
            scope.registers["arguments"] = next++;
        if (facts.uses_root) {
            flags |= PRELOAD_ROOT;
            scope.registers["_root"] = next++;
        }
        if (facts.uses_global) {
            flags |= PRELOAD_GLOBAL;
            scope.registers["_global"] = next++;
        }
        std::vector<int> param_registers;
        for (const std::string& name : node.names) {
            // Register 0 in the header tells the player to make the parameter a named variable,
            // which inner functions can then find.
            const bool in_register = !captured.count(name) && name != "arguments";
            param_registers.push_back(in_register ? next : 0);
            if (in_register)
                scope.registers[name] = next++;
        }
        for (const std::string& name : facts.locals) {
            // A `var` that repeats a parameter or an earlier `var` keeps the register it already
            // has.
            if (!captured.count(name) && !scope.registers.count(name) && name != "arguments")
                scope.registers[name] = next++;
        }
        scope.next_temp = next;
        scope.temp_limit = kMaxRegisters;
        scope.high_water = next;
        // `next` is one past the last named register, so a value of 255 still fits: the names then
        // fill registers 1 to 254.
        if (next > kMaxRegisters) {
            fail(node, "a function with more than 254 locals");
            return;
        }

        // A named function record defines a variable and pushes nothing, while an unnamed one
        // pushes the function object. Expressions need that object on the stack, and so does a
        // declaration whose name lives in a register of the enclosing function.
        const bool named = declaration && !(m_scope->is_function && register_of(node.text) != 0);
        const size_t field = begin_record(OP_DEFINE_FUNCTION2);
        text_bytes(named ? node.text : std::string());
        u16(static_cast<unsigned>(node.names.size()));
        const size_t register_count_at = m_out.size();
        // Placeholder: the count is known only once the body has taken its temporaries.
        u8(0);
        u16(flags);
        for (size_t i = 0; i < node.names.size(); ++i) {
            u8(static_cast<unsigned>(param_registers[i]));
            text_bytes(node.names[i]);
        }
        const size_t size_field = m_out.size();
        u16(0);
        end_record(field, node);

        function_scope* outer = m_scope;
        // Loops and labels around the function cannot be reached from its body, so they are set
        // aside and put back afterwards. This makes a `break` in the body fail when it has no loop
        // of its own there.
        std::vector<jump_target> outer_targets;
        outer_targets.swap(m_targets);
        std::set<std::string> outer_labels;
        outer_labels.swap(m_pending_labels);
        m_scope = &scope;
        const size_t body_start = m_out.size();
        // Inner declarations are generated with this scope active, so each can be stored in one of
        // its registers before the first statement runs.
        for (const ast_node* inner : facts.functions)
            define_function(*inner, true);
        for (const auto& kid : node.kids[0]->kids)
            statement(*kid);
        // A push after the function must not be added to a record that belongs to its body.
        m_open_push = kNoRecord;
        const size_t body_size = m_out.size() - body_start;
        if (body_size > 0xFFFF)
            fail(node, "a function longer than 65535 bytes");
        kz::ByteWriter(&m_out[size_field], 2).u16(static_cast<uint16_t>(body_size));
        m_out[register_count_at] = static_cast<uint8_t>(scope.high_water);
        m_scope = outer;
        m_targets.swap(outer_targets);
        m_pending_labels.swap(outer_labels);

        if (declaration && !named) {
            store_register(register_of(node.text));
            op(OP_POP);
        }
    }

    // --- statements ---

    // With: the body is the record's operand; a break or continue inside it cannot reach a
    // loop outside it (the interpreter runs the body as its own range).
    void with_statement(const ast_node& node)
    {
        // The object is evaluated before the targets are set aside, as it is still outside the
        // body.
        expression(*node.kids[0], true);
        const size_t field = begin_record(OP_WITH);
        const size_t size_field = m_out.size();
        u16(0);
        end_record(field, node);
        std::vector<jump_target> outer_targets;
        outer_targets.swap(m_targets);
        const size_t body_start = m_out.size();
        statement(*node.kids[1]);
        m_open_push = kNoRecord;
        m_targets.swap(outer_targets);
        const size_t body_size = m_out.size() - body_start;
        if (body_size > 0xFFFF)
            fail(node, "a with body longer than 65535 bytes");
        kz::ByteWriter(&m_out[size_field], 2).u16(static_cast<uint16_t>(body_size));
    }

    void statements_of(const ast_node& node)
    {
        for (const auto& kid : node.kids)
            statement(*kid);
    }

    // Notes the source line of the code that follows. Marks are ordered by offset because m_out
    // only grows. A run of code from one line shares a mark, and a mark that no bytes followed
    // gives way to the new one.
    void mark_line(const ast_node& node)
    {
        if (!m_lines.empty() && m_lines.back().file == node.at.file && m_lines.back().line == node.at.line)
            return;
        if (!m_lines.empty() && m_lines.back().offset == static_cast<int>(m_out.size()))
            m_lines.pop_back();
        m_lines.push_back({static_cast<int>(m_out.size()), node.at.file, node.at.line});
    }

    void statement(const ast_node& node)
    {
        if (m_failed)
            return;
        // Blocks and empty statements produce no code of their own, and declarations were already
        // generated, with their marks, at the start of the body.
        if (node.kind != node_kind::block && node.kind != node_kind::function_decl && node.kind != node_kind::empty)
            mark_line(node);
        switch (node.kind) {
        case node_kind::empty:
        case node_kind::function_decl: return;
        case node_kind::block: statements_of(node); return;
        case node_kind::expr_stmt: expression(*node.kids[0], false); return;
        case node_kind::symbol_decl: statements_of(node); return;
        case node_kind::extends_stmt:
            expression(*node.kids[0], true);
            expression(*node.kids[1], true);
            op(OP_EXTENDS);
            return;
        case node_kind::with_stmt: with_statement(node); return;
        case node_kind::var_decl:
            for (const auto& item : node.kids)
                var_item(*item);
            return;
        case node_kind::if_stmt: {
            const int else_label = new_label();
            const int end_label = new_label();
            // For `if (a) b; else c;` the code is a, Not, If to else, b, Jump to end, c. Without
            // an else both labels fall on the same offset and the Jump is not needed.
            condition(*node.kids[0], else_label, false);
            statement(*node.kids[1]);
            if (node.kids.size() > 2)
                jump(OP_JUMP, end_label, node);
            place(else_label);
            if (node.kids.size() > 2)
                statement(*node.kids[2]);
            place(end_label);
            return;
        }
        case node_kind::while_stmt: {
            jump_target& target = open_target(true);
            target.continue_label = new_label();
            target.break_label = new_label();
            place(target.continue_label);
            condition(*node.kids[0], target.break_label, false);
            // Copied out because the body may open targets of its own; m_targets may then move its
            // elements and leave `target` dangling.
            const int continue_label = target.continue_label, break_label = target.break_label;
            statement(*node.kids[1]);
            jump(OP_JUMP, continue_label, node);
            place(break_label);
            m_targets.pop_back();
            return;
        }
        case node_kind::do_stmt: {
            const int top = new_label();
            jump_target& target = open_target(true);
            target.continue_label = new_label();
            target.break_label = new_label();
            const int continue_label = target.continue_label, break_label = target.break_label;
            place(top);
            statement(*node.kids[0]);
            // `continue` must still run the test, so its label stands before the condition and not
            // at the top of the body.
            place(continue_label);
            condition(*node.kids[1], top, true);
            place(break_label);
            m_targets.pop_back();
            return;
        }
        case node_kind::for_stmt: for_statement(node); return;
        case node_kind::for_in: for_in(node); return;
        case node_kind::switch_stmt: switch_statement(node); return;
        case node_kind::labelled: {
            // Labels wait here until the next target opens. With `a: b: while (...)` both are
            // pending when the loop starts, and the loop takes both.
            m_pending_labels.insert(node.text);
            const ast_node& inner = *node.kids[0];
            const bool loop = inner.kind == node_kind::while_stmt || inner.kind == node_kind::do_stmt || inner.kind == node_kind::for_stmt ||
                inner.kind == node_kind::for_in || inner.kind == node_kind::labelled;
            if (loop) {
                statement(inner);
                return;
            }
            // A labelled statement that is no loop can be left only by a break that names it, so
            // it gets no continue label and ignores a plain `break`.
            jump_target& target = open_target(false);
            target.break_label = new_label();
            const int break_label = target.break_label;
            statement(inner);
            place(break_label);
            m_targets.pop_back();
            return;
        }
        case node_kind::break_stmt:
        case node_kind::continue_stmt: break_or_continue(node); return;
        case node_kind::return_stmt:
            if (!m_scope->is_function) {
                fail(node, "'return' outside a function");
                return;
            }
            // Return takes its value from the stack, so a bare `return` has to push undefined.
            if (node.kids.empty())
                push_undefined();
            else
                expression(*node.kids[0], true);
            op(OP_RETURN);
            return;
        default: fail(node, "not a statement"); return;
        }
    }

    // Takes over the pending labels, so that they name this statement and none inside it. The
    // returned reference holds only until another target is opened.
    jump_target& open_target(bool unlabelled_break)
    {
        m_targets.emplace_back();
        m_targets.back().labels.swap(m_pending_labels);
        m_targets.back().unlabelled_break = unlabelled_break;
        return m_targets.back();
    }

    void var_item(const ast_node& item)
    {
        const int reg = register_of(item.text);
        if (reg != 0) {
            // A local in a register with no initial value needs no code.
            if (item.kids.empty())
                return;
            expression(*item.kids[0], true);
            store_register(reg);
            op(OP_POP);
            return;
        }
        // DefineLocal expects the name below the value, so the name is pushed before the initial
        // value is evaluated.
        push_text(item.text);
        if (item.kids.empty()) {
            op(OP_DEFINE_LOCAL2);
            return;
        }
        expression(*item.kids[0], true);
        op(OP_DEFINE_LOCAL);
    }

    void for_statement(const ast_node& node)
    {
        const ast_node& init = *node.kids[0];
        // The init part runs once, before the loop's target is opened. A declaration goes through
        // statement(), which also marks its line.
        if (init.kind == node_kind::var_decl)
            statement(init);
        else if (init.kind != node_kind::empty)
            expression(init, false);
        const int top = new_label();
        jump_target& target = open_target(true);
        target.continue_label = new_label();
        target.break_label = new_label();
        const int continue_label = target.continue_label, break_label = target.break_label;
        place(top);
        // With no condition there is no test, and the loop ends only by a jump out of it.
        if (node.kids[1]->kind != node_kind::empty)
            condition(*node.kids[1], break_label, false);
        statement(*node.kids[3]);
        // `continue` lands before the step, so the step runs before the next test.
        place(continue_label);
        if (node.kids[2]->kind != node_kind::empty)
            expression(*node.kids[2], false);
        jump(OP_JUMP, top, node);
        place(break_label);
        m_targets.pop_back();
    }

    void for_in(const ast_node& node)
    {
        // Enumerate2 leaves a null on the stack with the names above it. Each round copies the top
        // into a register and uses it up in the comparison with null, so a normal end has consumed
        // the null as well.
        expression(*node.kids[1], true);
        op(OP_ENUMERATE2);
        const int name = temp(node);
        jump_target& target = open_target(true);
        target.continue_label = new_label();
        target.break_label = new_label();
        target.drain_label = new_label();
        const int next = target.continue_label, end = target.break_label, drain = target.drain_label;
        place(next);
        store_register(name);
        push_null();
        op(OP_EQUALS2);
        jump(OP_IF, end, node);
        const ast_node& into = *node.kids[0];
        if (into.kind == node_kind::var_item || into.kind == node_kind::identifier) {
            // The callback pushes the current name from its register, so plain, register and
            // declared loop variables share one path.
            assign_name(into.text, node, [&] { push_register(name); }, false, into.kind == node_kind::var_item);
        } else {
            expression(*into.kids[0], true);
            expression(*into.kids[1], true);
            push_register(name);
            op(OP_SET_MEMBER);
        }
        statement(*node.kids[2]);
        jump(OP_JUMP, next, node);
        // A break arrives here with names still on the stack, while the normal end jumps past,
        // having nothing left to clear.
        place(drain);
        drain_names(drain, node);
        place(end);
        m_targets.pop_back();
        release_temp();
    }

    // Pops the names a for-in loop left on the stack, down to and with its null.
    void drain_names(int loop_label, const ast_node& at)
    {
        // Each round uses up one entry and repeats while that entry was not null. With "a", "b"
        // and the null left it runs three times. The caller places the label directly before this
        // code.
        push_null();
        op(OP_EQUALS2);
        op(OP_NOT);
        jump(OP_IF, loop_label, at);
    }

    void switch_statement(const ast_node& node)
    {
        expression(*node.kids[0], true);
        // The value stays in a register so that each case can compare against it and the bodies
        // run with nothing extra on the stack. The register is held until the end, so a nested
        // switch gets another one.
        const int value = temp(node);
        store_register(value);
        op(OP_POP);
        std::vector<int> case_labels;
        int default_label = -1;
        jump_target& target = open_target(true);
        target.break_label = new_label();
        const int end = target.break_label;
        // All tests come first and all bodies after them in source order. That lets a body run on
        // into the next, and lets a default in the middle be chosen only when no case matches.
        for (size_t i = 1; i < node.kids.size(); ++i) {
            const ast_node& clause = *node.kids[i];
            case_labels.push_back(new_label());
            if (clause.text == "default") {
                default_label = case_labels.back();
                continue;
            }
            push_register(value);
            expression(*clause.kids[0], true);
            op(OP_STRICT_EQUALS);
            jump(OP_IF, case_labels.back(), clause);
        }
        jump(OP_JUMP, default_label >= 0 ? default_label : end, node);
        for (size_t i = 1; i < node.kids.size(); ++i) {
            const ast_node& clause = *node.kids[i];
            // Child 0 of the switch is its value, hence i - 1. Child 0 of a case is its test,
            // already used above, so its statements start at 1; a default has no test.
            place(case_labels[i - 1]);
            for (size_t k = clause.text == "default" ? 0 : 1; k < clause.kids.size(); ++k)
                statement(*clause.kids[k]);
        }
        place(end);
        m_targets.pop_back();
        release_temp();
    }

    void break_or_continue(const ast_node& node)
    {
        const bool is_break = node.kind == node_kind::break_stmt;
        const char* word = is_break ? "break" : "continue";
        // Searches from the innermost statement outwards. A plain `continue` passes over a switch,
        // which has no continue label, and finds the loop around it.
        for (size_t i = m_targets.size(); i-- > 0;) {
            const jump_target& target = m_targets[i];
            const bool matches = node.text.empty() ? (is_break ? target.unlabelled_break : target.continue_label >= 0)
                                                   : target.labels.count(node.text) > 0;
            if (!matches)
                continue;
            if (!is_break && target.continue_label < 0) {
                fail(node, "'continue' names a statement that is not a loop");
                return;
            }
            // Inner for-in loops that the jump leaves have their names cleared first.
            for (size_t k = m_targets.size(); k-- > i + 1;) {
                if (m_targets[k].drain_label >= 0) {
                    const int again = new_label();
                    place(again);
                    drain_names(again, node);
                }
            }
            // Breaking out of a for-in goes through its own drain code; `continue` leaves the
            // remaining names for the next round.
            if (is_break)
                jump(OP_JUMP, target.drain_label >= 0 ? target.drain_label : target.break_label, node);
            else
                jump(OP_JUMP, target.continue_label, node);
            return;
        }
        fail(node, node.text.empty() ? std::string("'") + word + "' outside a loop" : "no statement labelled '" + node.text + "'");
    }

    // Jumps to `label` when the condition is false (or true, with `when_true`).
    void condition(const ast_node& test, int label, bool when_true)
    {
        expression(test, true);
        // The If action jumps on true, so jumping on false needs a Not first.
        if (!when_true)
            op(OP_NOT);
        jump(OP_IF, label, test);
    }

    // --- expressions ---

    void get_name(const std::string& name)
    {
        const int reg = register_of(name);
        if (reg != 0) {
            push_register(reg);
            return;
        }
        push_text(name);
        op(OP_GET_VARIABLE);
    }

    // Stores what `value` pushes into a name; with `keep`, the value stays on the stack.
    template <typename ValueFn>
    void assign_name(const std::string& name, const ast_node& at, ValueFn value, bool keep, bool declare = false)
    {
        // `value` is a callback because the code it emits must follow the name for a variable but
        // comes first for a register.
        const int reg = register_of(name);
        if (reg != 0) {
            value();
            store_register(reg);
            if (!keep)
                op(OP_POP);
            return;
        }
        push_text(name);
        value();
        if (keep) {
            // SetVariable and DefineLocal consume the value, so it is copied to a temporary first
            // and pushed again afterwards.
            const int t = temp(at);
            store_register(t);
            op(declare ? OP_DEFINE_LOCAL : OP_SET_VARIABLE);
            push_register(t);
            release_temp();
            return;
        }
        op(declare ? OP_DEFINE_LOCAL : OP_SET_VARIABLE);
    }

    // A member store: object and key are evaluated once.
    template <typename ValueFn>
    void assign_member(const ast_node& target, ValueFn value, bool keep)
    {
        // SetMember takes object, key and value in this order from the bottom up.
        expression(*target.kids[0], true);
        expression(*target.kids[1], true);
        value();
        if (keep) {
            const int t = temp(target);
            store_register(t);
            op(OP_SET_MEMBER);
            push_register(t);
            release_temp();
            return;
        }
        op(OP_SET_MEMBER);
    }

    // Reads the current value of a target whose object and key are held in registers.
    struct member_hold {
        int object = 0;
        int key = 0;
    };

    // Generates `target op= value` style updates: `update` receives a function pushing the old
    // value and pushes the new one. `keep_old` leaves the old value (postfix) instead of the new.
    template <typename UpdateFn>
    void update_target(const ast_node& target, UpdateFn update, bool keep, bool keep_old)
    {
        // `produce` is run at the point where the new value belongs on the stack. It hands
        // read_old to the update, which first reads the old value and then combines it. For a
        // postfix result the old value is turned into a number and saved on the way, so x++ on the
        // text "5" gives the number 5.
        int old_reg = -1;
        auto produce = [&] {
            auto read_old = [&] {
                if (target.kind == node_kind::identifier)
                    get_name(target.text);
                else
                    read_held_member();
                if (keep_old) {
                    op(OP_TO_NUMBER);
                    store_register(old_reg);
                }
            };
            update(read_old);
        };
        // Taken before the object and key registers and released after them, to keep the order
        // that the register counter depends on.
        if (keep && keep_old)
            old_reg = temp(target);
        if (target.kind == node_kind::identifier) {
            assign_name(target.text, target, produce, keep && !keep_old);
        } else {
            // For `a.b += 2` the object and key stay on the stack for the final SetMember, and
            // copies in registers serve the GetMember that reads the old value. Neither expression
            // is evaluated twice.
            const int object = temp(target);
            const int key = temp(target);
            m_held.push_back({object, key});
            expression(*target.kids[0], true);
            store_register(object);
            expression(*target.kids[1], true);
            store_register(key);
            produce();
            if (keep && !keep_old) {
                const int t = temp(target);
                store_register(t);
                op(OP_SET_MEMBER);
                push_register(t);
                release_temp();
            } else {
                op(OP_SET_MEMBER);
            }
            m_held.pop_back();
            release_temp();
            release_temp();
        }
        if (keep && keep_old) {
            push_register(old_reg);
            release_temp();
        }
    }
    // Uses the last entry of m_held, which belongs to the update now reading. Updates nested in
    // the object or key expression have removed their entries by then.
    void read_held_member()
    {
        push_register(m_held.back().object);
        push_register(m_held.back().key);
        op(OP_GET_MEMBER);
    }

    static uint8_t binary_opcode(const std::string& op, bool& negate)
    {
        negate = false;
        static const std::pair<const char*, uint8_t> table[] = {{"+", OP_ADD2}, {"-", OP_SUBTRACT}, {"*", OP_MULTIPLY}, {"/", OP_DIVIDE},
            {"%", OP_MODULO}, {"==", OP_EQUALS2}, {"===", OP_STRICT_EQUALS}, {"<", OP_LESS2}, {">", OP_GREATER}, {"&", OP_BIT_AND},
            {"|", OP_BIT_OR}, {"^", OP_BIT_XOR}, {"<<", OP_BIT_LSHIFT}, {">>", OP_BIT_RSHIFT}, {">>>", OP_BIT_URSHIFT},
            {"instanceof", OP_INSTANCE_OF}};
        // These operators are built from the opposite test: `a <= b` becomes Greater followed by
        // Not, and `negate` tells the caller to add that Not.
        static const std::pair<const char*, uint8_t> negated[] = {{"!=", OP_EQUALS2}, {"!==", OP_STRICT_EQUALS}, {"<=", OP_GREATER}, {">=", OP_LESS2}};
        for (const auto& [name, code] : table) {
            if (op == name)
                return code;
        }
        for (const auto& [name, code] : negated) {
            if (op == name) {
                negate = true;
                return code;
            }
        }
        return 0;
    }

    // Leaves exactly one value on the stack with `keep` and none without it. Assignments, updates,
    // calls and sequences handle `keep` themselves, which saves pushing a result just to pop it;
    // the rest push their value and have it popped here.
    void expression(const ast_node& node, bool keep)
    {
        if (m_failed)
            return;
        switch (node.kind) {
        case node_kind::assign: assignment(node, keep); return;
        case node_kind::prefix:
        case node_kind::postfix: {
            const uint8_t step = node.text == "++" ? OP_INCREMENT : OP_DECREMENT;
            update_target(
                *node.kids[0],
                [&](auto read_old) {
                    read_old();
                    op(step);
                },
                keep, node.kind == node_kind::postfix && keep);
            return;
        }
        case node_kind::call: call(node, keep); return;
        case node_kind::sequence:
            // Only the last part of a kept sequence leaves its value; the others run for their
            // effects.
            for (size_t i = 0; i < node.kids.size(); ++i)
                expression(*node.kids[i], keep && i + 1 == node.kids.size());
            return;
        default: break;
        }
        value(node);
        if (!keep)
            op(OP_POP);
    }

    void assignment(const ast_node& node, bool keep)
    {
        const ast_node& target = *node.kids[0];
        const ast_node& source = *node.kids[1];
        if (node.text == "=") {
            auto produce = [&] { expression(source, true); };
            if (target.kind == node_kind::identifier)
                assign_name(target.text, node, produce, keep);
            else
                assign_member(target, produce, keep);
            return;
        }
        bool negate = false;
        // The trailing = is cut off to find the operator: "+=" gives "+", and ">>>=" gives ">>>".
        const uint8_t code = binary_opcode(node.text.substr(0, node.text.size() - 1), negate);
        update_target(
            target,
            [&](auto read_old) {
                read_old();
                expression(source, true);
                op(code);
            },
            keep, false);
    }

    void call(const ast_node& node, bool keep)
    {
        const ast_node& callee = *node.kids[0];
        // Trace is an action of its own and leaves nothing on the stack, so undefined is pushed
        // where a result is wanted. A parameter or local named trace that lives in a register is
        // called as an ordinary function.
        if (callee.kind == node_kind::identifier && callee.text == "trace" && register_of("trace") == 0) {
            if (node.kids.size() != 2) {
                fail(node, "'trace' takes one argument");
                return;
            }
            expression(*node.kids[1], true);
            op(OP_TRACE);
            if (keep)
                push_undefined();
            return;
        }
        invoke(node, OP_CALL_METHOD, OP_CALL_FUNCTION);
        if (!keep)
            op(OP_POP);
    }

    // A call or new: a member is reached through its object, a named function by its name, and
    // any other callee is called as the object itself (an undefined method name).
    void invoke(const ast_node& node, uint8_t method_op, uint8_t named_op)
    {
        const ast_node& callee = *node.kids[0];
        arguments_of(node);
        if (callee.kind == node_kind::member) {
            expression(*callee.kids[0], true);
            expression(*callee.kids[1], true);
            // The player cannot find a register's content by name, so a callee held in a register
            // is pushed as a value and called through the method action.
            op(method_op);
        } else if (callee.kind == node_kind::identifier && register_of(callee.text) == 0 && callee.text != "super") {
            push_text(callee.text);
            op(named_op);
        } else {
            expression(callee, true);
            push_undefined();
            op(method_op);
        }
    }

    // Arguments last to first, then their count.
    void arguments_of(const ast_node& node)
    {
        // For f(a, b) this pushes b, then a, then 2, so the first argument lies directly under the
        // count. Arguments are therefore also evaluated from right to left.
        for (size_t i = node.kids.size(); i-- > 1;)
            expression(*node.kids[i], true);
        push_number(static_cast<double>(node.kids.size() - 1));
    }

    // Pushes the value of an expression that has no side effect on names by itself.
    void value(const ast_node& node)
    {
        switch (node.kind) {
        case node_kind::number: push_number(node.number); return;
        case node_kind::text: push_text(node.text); return;
        case node_kind::identifier: get_name(node.text); return;
        case node_kind::literal:
            if (node.text == "true" || node.text == "false")
                push_simple(5, node.text == "true" ? 1 : 0);
            else if (node.text == "null")
                push_null();
            else
                push_undefined();
            return;
        case node_kind::this_expr: get_name("this"); return;
        case node_kind::member:
            expression(*node.kids[0], true);
            expression(*node.kids[1], true);
            op(OP_GET_MEMBER);
            return;
        case node_kind::new_expr: invoke(node, OP_NEW_METHOD, OP_NEW_OBJECT); return;
        case node_kind::unary: unary(node); return;
        case node_kind::binary: {
            if (node.text == "in") {
                in_operator(node);
                return;
            }
            bool negate = false;
            const uint8_t code = binary_opcode(node.text, negate);
            expression(*node.kids[0], true);
            expression(*node.kids[1], true);
            op(code);
            if (negate)
                op(OP_NOT);
            return;
        }
        case node_kind::logical: {
            const int end = new_label();
            expression(*node.kids[0], true);
            // The copy is consumed by the test. For `a && b` a false a jumps to the end with a
            // itself as the result; otherwise a is popped and b takes its place.
            op(OP_PUSH_DUPLICATE);
            if (node.text == "&&")
                op(OP_NOT);
            jump(OP_IF, end, node);
            op(OP_POP);
            expression(*node.kids[1], true);
            place(end);
            return;
        }
        case node_kind::conditional: {
            const int other = new_label();
            const int end = new_label();
            // Both branches leave one value, so the stack has the same depth at `end` whichever
            // was taken.
            condition(*node.kids[0], other, false);
            expression(*node.kids[1], true);
            jump(OP_JUMP, end, node);
            place(other);
            expression(*node.kids[2], true);
            place(end);
            return;
        }
        case node_kind::object_literal:
            // Children come in pairs of key and value, so two properties have four children and a
            // count of 2.
            for (size_t i = 0; i < node.kids.size(); i += 2) {
                push_text(node.kids[i]->text);
                expression(*node.kids[i + 1], true);
            }
            push_number(static_cast<double>(node.kids.size() / 2));
            op(OP_INIT_OBJECT);
            return;
        case node_kind::array_literal:
            // Elements are pushed last to first, which leaves the first one on top just under the
            // count.
            for (size_t i = node.kids.size(); i-- > 0;)
                expression(*node.kids[i], true);
            push_number(static_cast<double>(node.kids.size()));
            op(OP_INIT_ARRAY);
            return;
        case node_kind::function_expr: define_function(node, false); return;
        default: fail(node, "not an expression"); return;
        }
    }

    // AVM1 has no membership action: the key, as text, is sought among the names Enumerate2 lists
    // (the object's enumerable members and those of its prototypes), then the rest are dropped.
    void in_operator(const ast_node& node)
    {
        expression(*node.kids[0], true);
        // The names are compared strictly, so a key such as the number 1 must become the text "1"
        // to match.
        op(OP_TO_STRING);
        const int key = temp(node);
        store_register(key);
        op(OP_POP);
        expression(*node.kids[1], true);
        op(OP_ENUMERATE2);
        const int next = new_label(), missing = new_label(), drain = new_label(), end = new_label();
        place(next);
        // The null test uses up a copy, so the name itself is still there to be compared with the
        // key. A name that does not match is consumed by that comparison, and the next one is on
        // top for the next round.
        op(OP_PUSH_DUPLICATE);
        push_null();
        op(OP_STRICT_EQUALS);
        jump(OP_IF, missing, node);
        push_register(key);
        op(OP_STRICT_EQUALS);
        op(OP_NOT);
        jump(OP_IF, next, node);
        // Reached after a match, with the later names and the null still on the stack; they go
        // before the result is pushed.
        place(drain);
        drain_names(drain, node);
        push_simple(5, 1);
        jump(OP_JUMP, end, node);
        place(missing);
        // The null is still on the stack, since only its copy was compared.
        op(OP_POP);
        push_simple(5, 0);
        place(end);
        release_temp();
    }

    void unary(const ast_node& node)
    {
        const ast_node& operand = *node.kids[0];
        const std::string& name = node.text;
        if (name == "delete") {
            if (operand.kind == node_kind::member) {
                expression(*operand.kids[0], true);
                expression(*operand.kids[1], true);
                op(OP_DELETE);
            } else if (operand.kind == node_kind::identifier) {
                push_text(operand.text);
                op(OP_DELETE2);
            } else {
                // There is no member or name to remove: the operand runs for its effects and the
                // result is true.
                expression(operand, false);
                push_simple(5, 1);
            }
            return;
        }
        if (name == "-") {
            // Negation is compiled as 0 - x, with the zero pushed first.
            push_number(0);
            expression(operand, true);
            op(OP_SUBTRACT);
            return;
        }
        expression(operand, true);
        if (name == "!") {
            op(OP_NOT);
        } else if (name == "~") {
            // All bits of -1 are set, so the xor flips each bit: 5 becomes -6.
            push_number(-1);
            op(OP_BIT_XOR);
        } else if (name == "+") {
            op(OP_TO_NUMBER);
        } else if (name == "typeof") {
            op(OP_TYPE_OF);
        } else if (name == "void") {
            // The operand has run for its effects; its value is replaced by undefined.
            op(OP_POP);
            push_undefined();
        }
    }

    struct jump_use {
        // Offset in m_out of the two distance bytes, not of the record's start.
        size_t field;
        int label;
        const ast_node* at;
    };

    const std::vector<std::string>& m_files;
    compile_error& m_error;
    bool m_failed = false;
    std::vector<uint8_t> m_out;
    size_t m_open_push = kNoRecord;
    std::vector<std::string> m_pool;
    std::map<std::string, int> m_pool_index;
    // Counts the bytes of the pool record's payload, starting with its two-byte string count. The
    // strings "a" and "bc" bring it to 2 + 2 + 3 = 7.
    size_t m_pool_bytes = 2;
    std::vector<int> m_labels;
    std::vector<jump_use> m_jumps;
    std::vector<line_mark> m_lines;
    // Points at a scope on the stack of program() or define_function(), which restores the outer
    // one when its body is done.
    function_scope* m_scope = nullptr;
    std::vector<jump_target> m_targets;
    std::set<std::string> m_pending_labels;
    // A stack, because the object or key of one member update may contain another update.
    std::vector<member_hold> m_held;
};

} // namespace

bool code_generator::generate(const ast_node& program, const std::vector<std::string>& files, std::vector<uint8_t>& bytes,
    std::vector<line_mark>& lines, compile_error& error)
{
    return generator(files, error).program(program, bytes, lines);
}

} // namespace gameswf
