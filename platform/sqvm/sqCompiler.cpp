/*
 * Turns script text into a tree of function prototypes for a stack machine. The text is parsed
 * into a syntax tree first, then one walk over that tree emits instructions in order, and forward
 * jumps are emitted with a placeholder target and patched once the target is known. Each function
 * being compiled has its own state, linked to that of the enclosing function, so a name is sought
 * among the locals, then among the enclosing functions' locals, and is otherwise looked up by name
 * at run time. A running count of operand depth, kept as instructions are emitted, gives each
 * prototype its stack size. The first failure is recorded and makes the rest of the walk return
 * early, and the partial result is dropped.
 */
#include "platform/sqvm/sqCompiler.h"

#include "platform/sqvm/sqOpcodes.h"
#include "platform/sqvm/sqParser.h"
#include "platform/sqvm/sqVm.h"

#include <cstring>
#include <map>

namespace sqvm {

namespace {

// Code generation recurses along the tree; the parser bounds nesting, this bounds long operator
// and member chains.
constexpr std::int32_t kMaxTreeDepth = 1000;

// An enclosing construct that break or continue can leave. A switch is pushed here too, with
// m_switch set, so that break finds it while continue passes over it to the loop outside.
struct Loop {
    std::vector<std::int32_t> m_breaks;
    std::vector<std::int32_t> m_continues;
    std::int32_t m_continueTarget = -1; // known backward target, else patched
    // Number of open try blocks on entry. A jump out pops the traps opened since then, or the
    // machine would keep handlers for code it has already left.
    std::int32_t m_traps = 0;
    bool m_switch = false;
};

// A name visible at the current point of the walk. m_info is the index of its record in the
// prototype's m_locals, which outlives the scope and receives the end position when the scope
// closes.
struct ActiveLocal {
    std::string m_name;
    std::int32_t m_slot;
    std::size_t m_info;
};

// State of one function under compilation. It lives on the C++ stack of CodeGen::function, and
// m_parent points to the state of the function around it.
struct FuncState {
    FuncState* m_parent = nullptr;
    std::shared_ptr<Proto> m_proto;
    std::vector<ActiveLocal> m_locals;
    // Runs parallel to the prototype's m_outers: a name's position here is the operand of
    // OpLoadOuter, OpStoreOuter and OpIncOuter.
    std::vector<std::string> m_outerNames;
    std::map<std::string, std::int32_t> m_stringConstants;
    std::vector<Loop> m_loops;
    // Starts at 1 because slot 0 holds `this`.
    std::int32_t m_nextSlot = 1;
    // Operand stack depth at the current instruction, locals not included. It follows the emitted
    // order, so code where two paths meet has to correct it by hand.
    std::int32_t m_depth = 0;
    std::int32_t m_traps = 0;
};

class CodeGen {
public:
    CodeGen(Vm& vm, CompileError& error) : m_vm(vm), m_error(error) {}

    std::shared_ptr<Proto> function(const FunctionDef& def, FuncState* parent);
    bool failed() const { return m_failed; }

private:
    // Only the first failure is kept, since later ones may merely follow from it. Nodes carry a
    // line but no column, hence the fixed 1.
    void fail(const char* message, std::int32_t line) {
        if (m_failed) return;
        m_failed = true;
        m_error.m_message = message;
        m_error.m_source = m_source;
        m_error.m_line = line;
        m_error.m_column = 1;
    }
    std::int32_t pc() const { return static_cast<std::int32_t>(m_fs->m_proto->m_code.size()); }
    std::int32_t emit(Op op, std::int32_t a = 0, std::int32_t b = 0);
    // Jump operands are absolute instruction indexes. This writes m_a only, so a target held in
    // m_b has to be set directly.
    void patch(std::int32_t at, std::int32_t target) { m_fs->m_proto->m_code[static_cast<std::size_t>(at)].m_a = target; }
    std::int32_t constant(const std::string& text);
    std::int32_t declareLocal(const std::string& name);
    std::int32_t findLocal(FuncState& fs, const std::string& name) const;
    std::int32_t findOuter(FuncState& fs, const std::string& name);
    void closeScope(std::size_t locals, std::int32_t nextSlot);

    // Counts one level of nesting for statements and expressions together, nested functions
    // included. The count goes up even when the answer is false, so every caller must decrement
    // m_recursion on both paths. After a failure it refuses each further node, which unwinds the
    // walk quickly.
    bool enter(std::int32_t line) {
        if (++m_recursion > kMaxTreeDepth) {
            fail("expression too complex", line);
            return false;
        }
        return !m_failed;
    }

    void statement(const Node* n);
    void block(const Node* n);
    void loopBody(const Node* body, Loop loop, std::int32_t continueTarget, std::vector<std::int32_t>& breaks,
                  std::vector<std::int32_t>& continues);
    void jumpOut(bool isBreak, std::int32_t line);
    void expression(const Node* n);
    void discard(const Node* n);
    void assign(const Node* n, bool keep);
    void increment(const Node* n, bool keep);
    bool localArith(const Node* n, std::int32_t slot);
    void call(const Node* n);
    void arith(Tok op);
    void slotKey(const Node* key);

    Vm& m_vm;
    CompileError& m_error;
    FuncState* m_fs = nullptr;
    std::int32_t m_line = 1;
    std::int32_t m_recursion = 0;
    std::string m_source;
    std::map<std::string, Value> m_strings;
    bool m_failed = false;
};

// Net change of operand depth when execution falls through to the next instruction. A wrong entry
// here shifts m_depth for the rest of the function and so falsifies m_maxStack; a new opcode that
// does not take exactly one value off needs its own case.
std::int32_t stackEffect(Op op, std::int32_t a, std::int32_t b) {
    switch (op) {
    case OpPushNull: case OpPushTrue: case OpPushFalse: case OpPushInt: case OpPushFloat:
    case OpPushConst: case OpPushThis: case OpPushRoot: case OpPushBase: case OpLoadLocal:
    case OpLoadOuter: case OpGetName: case OpDup: case OpClosure: case OpNewTable: case OpNewArray:
        return 1;
    case OpStoreLocal: case OpStoreOuter: case OpSetName: return b ? 0 : -1;
    case OpIncLocal: case OpIncOuter: case OpIncName: return (b & kIncDiscard) ? 0 : 1;
    case OpIncIndex: return (b & kIncDiscard) ? -2 : -1;
    case OpGet: return -1;
    case OpGetK: return 0;
    case OpSet: case OpNewSlot: return b ? -2 : -3;
    case OpDup2: return 2;
    case OpPop: return -1;
    case OpPrepMethod: return 0;
    case OpPrepMethodK: return 1;
    case OpNeg: case OpNot: case OpBitNot: case OpTypeof: return 0;
    case OpJump: case OpLoop: case OpReturnNull: case OpPushTrap: case OpPopTrap: case OpForeach: return 0;
    case OpLocalAdd: case OpLocalSub: case OpLocalMul: return 0;
    case OpJumpIfFalse: case OpJumpIfTrue: case OpAndJump: case OpOrJump: case OpReturn: case OpThrow:
    case OpAppend: return -1;
    // a counts the callee's node plus the arguments, while the stack holds function, `this` and
    // arguments. For f(x, y), a is 3: four values go in, one result comes out, a change of -3.
    case OpCall: return -a;
    case OpTableSlot: case OpClassSlot: return -2;
    case OpClass: return a ? 0 : 1;
    default: return -1; // binary operators and In, InstanceOf, Delete
    }
}

// Appends an instruction with the current source line, so m_code and m_lines stay the same length,
// and raises m_maxStack when the depth reaches a new high. The returned index is what patch()
// needs.
std::int32_t CodeGen::emit(Op op, std::int32_t a, std::int32_t b) {
    Proto& p = *m_fs->m_proto;
    p.m_code.push_back({op, a, b});
    p.m_lines.push_back(m_line);
    m_fs->m_depth += stackEffect(op, a, b);
    if (m_fs->m_depth > p.m_maxStack) p.m_maxStack = m_fs->m_depth;
    return static_cast<std::int32_t>(p.m_code.size()) - 1;
}

// Gives the index of a text in this function's constants, adding it at first use. The index is per
// function, whereas the string object comes from m_strings, which all functions of the script
// share.
std::int32_t CodeGen::constant(const std::string& text) {
    auto it = m_fs->m_stringConstants.find(text);
    if (it != m_fs->m_stringConstants.end()) return it->second;
    Proto& p = *m_fs->m_proto;
    std::int32_t index = static_cast<std::int32_t>(p.m_constants.size());
    // One string object per text across the whole script: a name read in one function and set in
    // another then compares by address in the table lookup.
    auto shared = m_strings.find(text);
    if (shared == m_strings.end()) shared = m_strings.emplace(text, m_vm.makeString(text)).first;
    p.m_constants.push_back(shared->second);
    m_fs->m_stringConstants.emplace(text, index);
    return index;
}

// Takes the next free slot and makes the name visible from here on. m_slots is a count that
// includes slot 0, so it follows m_nextSlot and not the slot just given. The end position stays -1
// until closeScope fills it in.
std::int32_t CodeGen::declareLocal(const std::string& name) {
    Proto& p = *m_fs->m_proto;
    std::int32_t slot = m_fs->m_nextSlot++;
    if (m_fs->m_nextSlot > p.m_slots) p.m_slots = m_fs->m_nextSlot;
    p.m_locals.push_back({name, slot, pc(), -1});
    m_fs->m_locals.push_back({name, slot, p.m_locals.size() - 1});
    return slot;
}

// Drops the locals declared since the caller noted the two values and hands their slots back.
// Blocks that follow one another therefore share slots: if the first used 3 and 4, the next starts
// at 3 again.
void CodeGen::closeScope(std::size_t locals, std::int32_t nextSlot) {
    while (m_fs->m_locals.size() > locals) {
        m_fs->m_proto->m_locals[m_fs->m_locals.back().m_info].m_end = pc();
        m_fs->m_locals.pop_back();
    }
    m_fs->m_nextSlot = nextSlot;
}

std::int32_t CodeGen::findLocal(FuncState& fs, const std::string& name) const {
    // Searches from the newest entry, so an inner declaration hides an outer one of the same name.
    for (auto it = fs.m_locals.rbegin(); it != fs.m_locals.rend(); ++it) {
        if (it->m_name == name) return it->m_slot;
    }
    return -1;
}

// Resolves a name captured from an enclosing function, adding a capture to each function on the
// way. If c sits in b, b in a, and c uses a local x of a, then b records x as taken from a's slot,
// and c records it as taken from b's list of outers. When no enclosing function has the name the
// answer is -1 and nothing is added. Callers try findLocal first, as this does not look at fs's
// own locals.
std::int32_t CodeGen::findOuter(FuncState& fs, const std::string& name) {
    for (std::size_t i = 0; i < fs.m_outerNames.size(); ++i) {
        if (fs.m_outerNames[i] == name) return static_cast<std::int32_t>(i);
    }
    if (!fs.m_parent) return -1;
    OuterInfo info{true, findLocal(*fs.m_parent, name)};
    if (info.m_index < 0) {
        info.m_fromLocal = false;
        info.m_index = findOuter(*fs.m_parent, name);
        if (info.m_index < 0) return -1;
    }
    fs.m_outerNames.push_back(name);
    fs.m_proto->m_outers.push_back(info);
    return static_cast<std::int32_t>(fs.m_outerNames.size()) - 1;
}

// Compiles one function and, through its body, those nested in it. The walk's position (m_fs,
// m_source, m_line) is saved and restored because a nested function is met in the middle of an
// expression of its parent, and m_fs would otherwise point to the dead local state.
std::shared_ptr<Proto> CodeGen::function(const FunctionDef& def, FuncState* parent) {
    FuncState fs;
    fs.m_parent = parent;
    fs.m_proto = std::make_shared<Proto>();
    Proto& p = *fs.m_proto;
    p.m_vm = &m_vm;
    p.m_name = def.m_name;
    p.m_source = def.m_source;
    p.m_params = static_cast<std::int32_t>(def.m_params.size());
    FuncState* saved = m_fs;
    std::string savedSource = m_source;
    std::int32_t savedLine = m_line;
    m_fs = &fs;
    m_source = def.m_source;
    m_line = def.m_line;
    p.m_locals.push_back({"this", 0, 0, -1});
    fs.m_locals.push_back({"this", 0, 0});
    // Parameters come before any other declaration and so take slots 1 to m_params in order.
    for (const std::string& param : def.m_params) declareLocal(param);
    if (def.m_body) block(def.m_body);
    // Execution that runs off the end of the body returns null here. It is emitted even after an
    // explicit return, which also gives jumps patched to the end of the body an instruction to
    // land on.
    emit(OpReturnNull);
    closeScope(0, 0);
    if (p.m_slots < fs.m_nextSlot) p.m_slots = fs.m_nextSlot;
    // Room for `this` and the parameters is the minimum, even in a function that declares nothing
    // else: 1 slot without parameters, 3 with two.
    if (p.m_slots < 1 + p.m_params) p.m_slots = 1 + p.m_params;
    m_fs = saved;
    m_source = savedSource;
    m_line = savedLine;
    // The extra std::int32_t per instruction accounts for its entry in m_lines. The sum is kept in
    // the prototype as well as charged, so the amount stays known.
    p.m_charged = p.m_code.size() * (sizeof(Instruction) + sizeof(std::int32_t)) + p.m_locals.size() * sizeof(LocalInfo) + sizeof(Proto);
    m_vm.charge(p.m_charged);
    return fs.m_proto;
}

// Opens a scope for a real block; a body that is a single statement is compiled as it stands.
void CodeGen::block(const Node* n) {
    if (n->m_kind != NodeKind::Block) {
        statement(n);
        return;
    }
    std::size_t locals = m_fs->m_locals.size();
    std::int32_t next = m_fs->m_nextSlot;
    for (const Node* s : n->m_kids) {
        if (m_failed) return;
        statement(s);
    }
    closeScope(locals, next);
}

// Leaves the innermost matching construct. With 1 trap open when the loop began and 3 open now,
// two OpPopTrap precede the jump. m_traps itself is not lowered, because the code after this
// statement is still inside those try blocks.
void CodeGen::jumpOut(bool isBreak, std::int32_t line) {
    for (auto it = m_fs->m_loops.rbegin(); it != m_fs->m_loops.rend(); ++it) {
        if (!isBreak && it->m_switch) continue;
        for (std::int32_t i = it->m_traps; i < m_fs->m_traps; ++i) emit(OpPopTrap);
        if (isBreak) {
            it->m_breaks.push_back(emit(OpJump, -1));
        } else if (it->m_continueTarget >= 0) {
            emit(OpLoop, it->m_continueTarget);
        } else {
            it->m_continues.push_back(emit(OpJump, -1));
        }
        return;
    }
    fail(isBreak ? "'break' has to be in a loop block" : "'continue' has to be in a loop block", line);
}

// Compiles a body as the innermost loop and hands its unpatched jumps to the caller, who alone
// knows where they should land. The entry is fetched again through back() after the body, since
// nested loops push to the same vector and may move it.
void CodeGen::loopBody(const Node* body, Loop loop, std::int32_t continueTarget, std::vector<std::int32_t>& breaks,
                       std::vector<std::int32_t>& continues) {
    loop.m_continueTarget = continueTarget;
    loop.m_traps = m_fs->m_traps;
    m_fs->m_loops.push_back(std::move(loop));
    statement(body);
    breaks = std::move(m_fs->m_loops.back().m_breaks);
    continues = std::move(m_fs->m_loops.back().m_continues);
    m_fs->m_loops.pop_back();
}

// Compiles one statement, which leaves the operand depth as it found it. Loop and switch state is
// held in local slots for that reason: a break or continue can jump away without values left on
// the stack.
void CodeGen::statement(const Node* n) {
    if (!enter(n->m_line)) {
        --m_recursion;
        return;
    }
    m_line = n->m_line;
    std::vector<std::int32_t> breaks;
    std::vector<std::int32_t> continues;
    switch (n->m_kind) {
    case NodeKind::Empty: break;
    case NodeKind::Block: block(n); break;
    case NodeKind::ExprStmt: discard(n->m_kids[0]); break;
    case NodeKind::SourceInfo:
        m_source = n->m_text;
        // Records the instruction index from which the new source name holds. m_source changes
        // too, for error messages, until function() restores it at the end of the enclosing
        // function.
        m_fs->m_proto->m_sourceChanges.push_back({pc(), n->m_text});
        break;
    case NodeKind::Local:
        for (std::size_t i = 0; i < n->m_names.size(); ++i) {
            // The initializer is compiled before the name is declared, so in `local x = x` the
            // right side means an earlier x. Without an initializer null is stored explicitly,
            // because the slot may still hold a value from a closed scope or a previous pass of a
            // loop.
            if (n->m_kids[i]) {
                expression(n->m_kids[i]);
            } else {
                emit(OpPushNull);
            }
            emit(OpStoreLocal, declareLocal(n->m_names[i]), 0);
        }
        break;
    case NodeKind::If: {
        expression(n->m_kids[0]);
        std::int32_t toElse = emit(OpJumpIfFalse, -1);
        statement(n->m_kids[1]);
        if (n->m_kids[2]) {
            std::int32_t toEnd = emit(OpJump, -1);
            patch(toElse, pc());
            statement(n->m_kids[2]);
            patch(toEnd, pc());
        } else {
            patch(toElse, pc());
        }
        break;
    }
    case NodeKind::While: {
        std::int32_t start = pc();
        expression(n->m_kids[0]);
        std::int32_t exit = emit(OpJumpIfFalse, -1);
        // The condition's position is already known, so continue jumps straight back to it and the
        // list of continues stays empty.
        loopBody(n->m_kids[1], Loop(), start, breaks, continues);
        emit(OpLoop, start);
        patch(exit, pc());
        for (std::int32_t b : breaks) patch(b, pc());
        break;
    }
    case NodeKind::DoWhile: {
        std::int32_t start = pc();
        loopBody(n->m_kids[1], Loop(), -1, breaks, continues);
        // A continue must still test the condition, which comes after the body, so these jumps are
        // patched to this point.
        for (std::int32_t c : continues) patch(c, pc());
        m_line = n->m_line;
        expression(n->m_kids[0]);
        std::int32_t exit = emit(OpJumpIfFalse, -1);
        emit(OpLoop, start);
        patch(exit, pc());
        for (std::int32_t b : breaks) patch(b, pc());
        break;
    }
    case NodeKind::For: {
        std::size_t locals = m_fs->m_locals.size();
        std::int32_t next = m_fs->m_nextSlot;
        if (n->m_kids[0]) statement(n->m_kids[0]);
        std::int32_t start = pc();
        std::int32_t exit = -1;
        if (n->m_kids[1]) {
            expression(n->m_kids[1]);
            exit = emit(OpJumpIfFalse, -1);
        }
        loopBody(n->m_kids[3], Loop(), -1, breaks, continues);
        // A continue lands on the step expression; jumping to the condition instead would skip the
        // step.
        for (std::int32_t c : continues) patch(c, pc());
        if (n->m_kids[2]) discard(n->m_kids[2]);
        emit(OpLoop, start);
        if (exit >= 0) patch(exit, pc());
        for (std::int32_t b : breaks) patch(b, pc());
        closeScope(locals, next);
        break;
    }
    case NodeKind::Foreach: {
        std::size_t locals = m_fs->m_locals.size();
        std::int32_t next = m_fs->m_nextSlot;
        // The container is evaluated before the loop variables are declared, so a variable of the
        // same name does not hide it. Container, iterator, key and value then take four
        // consecutive slots. OpForeach is given only the first one, so neither their order nor
        // their adjacency may change.
        expression(n->m_kids[0]);
        std::int32_t base = declareLocal("@container");
        emit(OpStoreLocal, base, 0);
        declareLocal("@iterator");
        emit(OpPushNull);
        emit(OpStoreLocal, base + 1, 0);
        declareLocal(n->m_names[0].empty() ? "@key" : n->m_names[0]);
        declareLocal(n->m_names[1]);
        std::int32_t start = emit(OpForeach, base, -1);
        loopBody(n->m_kids[1], Loop(), start, breaks, continues);
        emit(OpLoop, start);
        // The exit target of OpForeach sits in m_b, as m_a is taken by the base slot, so patch()
        // cannot be used.
        m_fs->m_proto->m_code[static_cast<std::size_t>(start)].m_b = pc();
        for (std::int32_t b : breaks) patch(b, pc());
        closeScope(locals, next);
        break;
    }
    case NodeKind::Switch: {
        std::size_t locals = m_fs->m_locals.size();
        std::int32_t next = m_fs->m_nextSlot;
        expression(n->m_kids[0]);
        std::int32_t value = declareLocal("@switch");
        emit(OpStoreLocal, value, 0);
        // Children are the subject, then a value and a body per case, then the default body if
        // m_flag is set. Two cases with a default make 6 children: (6 - 1 - 1) / 2 = 2.
        std::size_t cases = (n->m_kids.size() - 1 - (n->m_flag ? 1 : 0)) / 2;
        std::vector<std::int32_t> toBody;
        // All comparisons come first and the bodies follow in one run, with no jump between them.
        // A body without break therefore falls through into the next one, and the last into the
        // default.
        for (std::size_t i = 0; i < cases; ++i) {
            emit(OpLoadLocal, value);
            expression(n->m_kids[1 + 2 * i]);
            emit(OpEq);
            toBody.push_back(emit(OpJumpIfTrue, -1));
        }
        std::int32_t toDefault = emit(OpJump, -1);
        Loop loop;
        loop.m_switch = true;
        loop.m_traps = m_fs->m_traps;
        m_fs->m_loops.push_back(std::move(loop));
        for (std::size_t i = 0; i < cases; ++i) {
            patch(toBody[i], pc());
            statement(n->m_kids[2 + 2 * i]);
        }
        // Without a default body this is already the end of the switch, so a subject that matches
        // nothing runs no body.
        patch(toDefault, pc());
        if (n->m_flag) statement(n->m_kids.back());
        for (std::int32_t b : m_fs->m_loops.back().m_breaks) patch(b, pc());
        m_fs->m_loops.pop_back();
        closeScope(locals, next);
        break;
    }
    case NodeKind::Break: jumpOut(true, n->m_line); break;
    case NodeKind::Continue: jumpOut(false, n->m_line); break;
    case NodeKind::Return:
        if (n->m_kids.empty()) {
            emit(OpReturnNull);
        } else {
            expression(n->m_kids[0]);
            emit(OpReturn);
        }
        break;
    case NodeKind::Throw:
        expression(n->m_kids[0]);
        emit(OpThrow);
        break;
    case NodeKind::Try: {
        std::int32_t trap = emit(OpPushTrap, -1);
        ++m_fs->m_traps;
        statement(n->m_kids[0]);
        // The count covers the protected body only. In the handler the trap is gone, so a break
        // there must not pop it.
        --m_fs->m_traps;
        emit(OpPopTrap);
        std::int32_t toEnd = emit(OpJump, -1);
        patch(trap, pc());
        std::size_t locals = m_fs->m_locals.size();
        std::int32_t next = m_fs->m_nextSlot;
        // The machine pushes the error value on entry to the handler.
        ++m_fs->m_depth;
        // No emitted instruction stands for that push, so the high mark is raised here by hand.
        // The store that follows takes the value off again and brings the depth back to its level
        // before the try.
        if (m_fs->m_depth > m_fs->m_proto->m_maxStack) m_fs->m_proto->m_maxStack = m_fs->m_depth;
        emit(OpStoreLocal, declareLocal(n->m_text), 0);
        statement(n->m_kids[1]);
        closeScope(locals, next);
        patch(toEnd, pc());
        break;
    }
    default: fail("statement expected", n->m_line); break;
    }
    --m_recursion;
}

// Compiles an expression for its effects only. Assignments and increments have forms that leave no
// value, which saves an OpPop; a comma list is treated part by part, and anything else is
// evaluated and popped.
void CodeGen::discard(const Node* n) {
    if (n->m_kind == NodeKind::Assign) {
        // assign() does not count nesting itself, and this path goes around expression(), which
        // otherwise would.
        if (!enter(n->m_line)) {
            --m_recursion;
            return;
        }
        assign(n, false);
        --m_recursion;
        return;
    }
    if (n->m_kind == NodeKind::Comma) {
        for (const Node* k : n->m_kids) discard(k);
        return;
    }
    if (n->m_kind == NodeKind::Inc) {
        m_line = n->m_line;
        increment(n, false);
        return;
    }
    expression(n);
    emit(OpPop);
}

// Pushes the key as an ordinary value, string literals included, because the store and increment
// instructions take it from the stack and not as a constant index.
void CodeGen::slotKey(const Node* key) {
    expression(key);
}

// Emits the operator for two operands already on the stack, the left one below the right. A
// compound assignment uses the same instruction as its plain operator.
void CodeGen::arith(Tok op) {
    switch (op) {
    case Tok::Plus: case Tok::PlusEq: emit(OpAdd); break;
    case Tok::Minus: case Tok::MinusEq: emit(OpSub); break;
    case Tok::Star: case Tok::StarEq: emit(OpMul); break;
    case Tok::Slash: case Tok::SlashEq: emit(OpDiv); break;
    case Tok::Percent: case Tok::PercentEq: emit(OpMod); break;
    case Tok::Amp: emit(OpBitAnd); break;
    case Tok::Pipe: emit(OpBitOr); break;
    case Tok::Caret: emit(OpBitXor); break;
    case Tok::Shl: emit(OpShl); break;
    case Tok::Shr: emit(OpShr); break;
    case Tok::UShr: emit(OpUShr); break;
    case Tok::EqEq: emit(OpEq); break;
    case Tok::NotEq: emit(OpNe); break;
    case Tok::Less: emit(OpLt); break;
    case Tok::LessEq: emit(OpLe); break;
    case Tok::Greater: emit(OpGt); break;
    case Tok::GreaterEq: emit(OpGe); break;
    case Tok::Cmp3: emit(OpCmp3); break;
    case Tok::KwIn: emit(OpIn); break;
    case Tok::KwInstanceof: emit(OpInstanceOf); break;
    default: fail("unknown operator", m_line); break;
    }
}

// Compiles plain, compound and new-slot assignments. With keep the assigned value stays on the
// stack as the expression's result. A target that is not an identifier must have an object and a
// key as its two children.
void CodeGen::assign(const Node* n, bool keep) {
    const Node* target = n->m_kids[0];
    const Node* value = n->m_kids[1];
    Tok op = n->m_op;
    std::int32_t k = keep ? 1 : 0;
    if (target->m_kind == NodeKind::Ident) {
        std::int32_t slot = findLocal(*m_fs, target->m_text);
        if (slot >= 0 && !keep && localArith(n, slot)) return;
        std::int32_t outer = slot < 0 ? findOuter(*m_fs, target->m_text) : -1;
        std::int32_t name = slot < 0 && outer < 0 ? constant(target->m_text) : -1;
        // A compound form loads the old value before the right side is compiled, so that it ends
        // up as the left operand.
        if (op != Tok::Eq) {
            if (slot >= 0) emit(OpLoadLocal, slot);
            else if (outer >= 0) emit(OpLoadOuter, outer);
            else emit(OpGetName, name);
        }
        expression(value);
        if (op != Tok::Eq) arith(op);
        m_line = n->m_line;
        if (slot >= 0) emit(OpStoreLocal, slot, k);
        else if (outer >= 0) emit(OpStoreOuter, outer, k);
        else emit(OpSetName, name, k);
        return;
    }
    expression(target->m_kids[0]);
    slotKey(target->m_kids[1]);
    // Object and key are evaluated once and then duplicated. For t.a += 2 the stack grows from t,
    // a to t, a, t, a, then t, a, old, then t, a, old, 2, and after the addition holds t, a, new,
    // which OpSet consumes.
    if (op != Tok::Eq && op != Tok::NewSlot) {
        emit(OpDup2);
        emit(OpGet);
    }
    expression(value);
    if (op != Tok::Eq && op != Tok::NewSlot) arith(op);
    // Compiling the operands moved m_line to their lines; this puts the store back on the line of
    // the assignment.
    m_line = n->m_line;
    emit(op == Tok::NewSlot ? OpNewSlot : OpSet, 0, k);
}

// `local op= local` and `local op= number` as statements, the commonest loop bodies, in one
// instruction.
bool CodeGen::localArith(const Node* n, std::int32_t slot) {
    // Every check that can return false comes before anything is emitted or added, so assign() can
    // go on with the general form after a refusal.
    Op op;
    switch (n->m_op) {
    case Tok::PlusEq: op = OpLocalAdd; break;
    case Tok::MinusEq: op = OpLocalSub; break;
    case Tok::StarEq: op = OpLocalMul; break;
    default: return false;
    }
    const Node* value = n->m_kids[1];
    std::int32_t operand;
    if (value->m_kind == NodeKind::Ident && findLocal(*m_fs, value->m_text) >= 0) {
        operand = findLocal(*m_fs, value->m_text);
    } else if (value->m_kind == NodeKind::Int || value->m_kind == NodeKind::Float) {
        Proto& p = *m_fs->m_proto;
        p.m_constants.push_back(value->m_kind == NodeKind::Int ? Value::integer(value->m_int) : Value::real(value->m_float));
        // The sign tells the two operand kinds apart: zero and above is a local slot, below zero
        // is a constant stored as -(index + 1). The size after the push already includes that 1,
        // so a constant at index 4 gives -5, and index 0 gives -1, distinct from slot 0.
        operand = -static_cast<std::int32_t>(p.m_constants.size());
    } else {
        return false;
    }
    m_line = n->m_line;
    emit(op, slot, operand);
    return true;
}

// One instruction reads, changes and writes the target, and the mode bits tell it the direction,
// whether the old value is the result, and whether a result is wanted at all. For an indexed
// target, object and key are thus evaluated only once.
void CodeGen::increment(const Node* n, bool keep) {
    const Node* target = n->m_kids[0];
    std::int32_t mode = (n->m_int > 0 ? kIncUp : 0) | (n->m_flag ? kIncPost : 0) | (keep ? 0 : kIncDiscard);
    if (target->m_kind == NodeKind::Ident) {
        std::int32_t slot = findLocal(*m_fs, target->m_text);
        if (slot >= 0) {
            emit(OpIncLocal, slot, mode);
            return;
        }
        std::int32_t outer = findOuter(*m_fs, target->m_text);
        if (outer >= 0) {
            emit(OpIncOuter, outer, mode);
            return;
        }
        emit(OpIncName, constant(target->m_text), mode);
        return;
    }
    expression(target->m_kids[0]);
    slotKey(target->m_kids[1]);
    m_line = n->m_line;
    emit(OpIncIndex, 0, mode);
}

// Each of the three forms puts the function and then its `this` on the stack before the arguments.
// A member call uses the object as `this`, replacing object and key by function and object; a
// plain call passes on the caller's own `this`.
void CodeGen::call(const Node* n) {
    const Node* fn = n->m_kids[0];
    if (fn->m_kind == NodeKind::Index && fn->m_kids[0]->m_kind == NodeKind::Base) {
        // base.m(...) runs the base class's member on the current `this`.
        emit(OpPushBase);
        expression(fn->m_kids[1]);
        emit(OpGet);
        emit(OpPushThis);
    } else if (fn->m_kind == NodeKind::Index) {
        expression(fn->m_kids[0]);
        const Node* key = fn->m_kids[1];
        if (key->m_kind == NodeKind::String) {
            emit(OpPrepMethodK, constant(key->m_text));
        } else {
            expression(key);
            emit(OpPrepMethod);
        }
    } else {
        expression(fn);
        emit(OpPushThis);
    }
    for (std::size_t i = 1; i < n->m_kids.size(); ++i) expression(n->m_kids[i]);
    m_line = n->m_line;
    emit(OpCall, static_cast<std::int32_t>(n->m_kids.size()));
}

// Compiles an expression so that exactly one value is added to the stack, a rule the callers'
// depth counts rest on.
void CodeGen::expression(const Node* n) {
    if (!enter(n->m_line)) {
        --m_recursion;
        return;
    }
    m_line = n->m_line;
    switch (n->m_kind) {
    case NodeKind::Null: emit(OpPushNull); break;
    case NodeKind::True: emit(OpPushTrue); break;
    case NodeKind::False: emit(OpPushFalse); break;
    case NodeKind::Int: emit(OpPushInt, n->m_int); break;
    case NodeKind::Float: {
        // Instruction operands are integers, so the float travels as its bit pattern; a conversion
        // would lose the fraction.
        std::int32_t bits;
        std::memcpy(&bits, &n->m_float, sizeof bits);
        emit(OpPushFloat, bits);
        break;
    }
    case NodeKind::String: emit(OpPushConst, constant(n->m_text)); break;
    case NodeKind::This: emit(OpPushThis); break;
    case NodeKind::Root: emit(OpPushRoot); break;
    case NodeKind::Base: emit(OpPushBase); break;
    case NodeKind::Ident: {
        std::int32_t slot = findLocal(*m_fs, n->m_text);
        if (slot >= 0) {
            emit(OpLoadLocal, slot);
            break;
        }
        std::int32_t outer = findOuter(*m_fs, n->m_text);
        if (outer >= 0) {
            emit(OpLoadOuter, outer);
            break;
        }
        emit(OpGetName, constant(n->m_text));
        break;
    }
    case NodeKind::Index:
        expression(n->m_kids[0]);
        if (n->m_kids[1]->m_kind == NodeKind::String) {
            emit(OpGetK, constant(n->m_kids[1]->m_text));
        } else {
            expression(n->m_kids[1]);
            emit(OpGet);
        }
        break;
    case NodeKind::Call: call(n); break;
    case NodeKind::Unary:
        expression(n->m_kids[0]);
        emit(n->m_op == Tok::Minus ? OpNeg : n->m_op == Tok::Not ? OpNot : OpBitNot);
        break;
    case NodeKind::Binary:
        expression(n->m_kids[0]);
        expression(n->m_kids[1]);
        m_line = n->m_line;
        arith(n->m_op);
        break;
    case NodeKind::And:
    case NodeKind::Or: {
        expression(n->m_kids[0]);
        // When the jump is taken the left value stays as the result, otherwise it is popped and
        // the right side supplies it. Either way one value remains at the patched target.
        std::int32_t jump = emit(n->m_kind == NodeKind::And ? OpAndJump : OpOrJump, -1);
        expression(n->m_kids[1]);
        patch(jump, pc());
        break;
    }
    case NodeKind::Ternary: {
        expression(n->m_kids[0]);
        std::int32_t toElse = emit(OpJumpIfFalse, -1);
        expression(n->m_kids[1]);
        std::int32_t toEnd = emit(OpJump, -1);
        // Only one branch runs, but the depth has counted the first one's value. Without this step
        // each ternary would leave the count one too high for the rest of the function.
        --m_fs->m_depth;
        patch(toElse, pc());
        expression(n->m_kids[2]);
        patch(toEnd, pc());
        break;
    }
    case NodeKind::Assign: assign(n, true); break;
    case NodeKind::Inc: increment(n, true); break;
    case NodeKind::TableCons:
        emit(OpNewTable);
        // Children alternate between key and value. Each slot instruction consumes its pair and
        // leaves the table in place for the next.
        for (std::size_t i = 0; i + 1 < n->m_kids.size(); i += 2) {
            expression(n->m_kids[i]);
            expression(n->m_kids[i + 1]);
            emit(OpTableSlot);
        }
        break;
    case NodeKind::ArrayCons:
        emit(OpNewArray, static_cast<std::int32_t>(n->m_kids.size()));
        for (const Node* k : n->m_kids) {
            expression(k);
            emit(OpAppend);
        }
        break;
    case NodeKind::Function: {
        // Compiling the child may also add captures to this function's outers, through findOuter.
        // m_fs means the parent again once the call returns, so the child is filed under the right
        // prototype.
        std::shared_ptr<Proto> child = function(*n->m_function, m_fs);
        m_line = n->m_line;
        m_fs->m_proto->m_children.push_back(child);
        emit(OpClosure, static_cast<std::int32_t>(m_fs->m_proto->m_children.size()) - 1);
        break;
    }
    case NodeKind::ClassExpr:
        if (n->m_flag) expression(n->m_kids[0]);
        emit(OpClass, n->m_flag ? 1 : 0);
        // Members start at index 1 whether or not there is a base, because child 0 is set aside
        // for it.
        for (std::size_t i = 1; i + 1 < n->m_kids.size(); i += 2) {
            expression(n->m_kids[i]);
            expression(n->m_kids[i + 1]);
            emit(OpClassSlot);
        }
        break;
    case NodeKind::Typeof:
        expression(n->m_kids[0]);
        emit(OpTypeof);
        break;
    case NodeKind::Delete:
        // The operand's own two children are compiled, not the operand as a whole, which would
        // fetch the value when OpDelete needs the object and the key.
        expression(n->m_kids[0]->m_kids[0]);
        expression(n->m_kids[0]->m_kids[1]);
        m_line = n->m_line;
        emit(OpDelete);
        break;
    case NodeKind::Comma:
        for (std::size_t i = 0; i < n->m_kids.size(); ++i) {
            expression(n->m_kids[i]);
            // The last value is kept as the result of the whole list.
            if (i + 1 < n->m_kids.size()) emit(OpPop);
        }
        break;
    default: fail("expression expected", n->m_line); break;
    }
    --m_recursion;
}

} // namespace

// Sets out only on success; on failure it stays as it was and error describes the first problem,
// from the parser or from code generation. The tree is charged to the machine's memory cap and
// lives until the return, since code generation reads its nodes.
bool compileProto(Vm& vm, std::string_view text, std::string_view source, std::shared_ptr<const Proto>& out,
                  CompileError& error) {
    Ast ast(&vm);
    Parser parser(text, source, ast, &vm);
    if (!parser.parse(error)) return false;
    CodeGen gen(vm, error);
    // The main function has no parent, so a name that is not one of its locals becomes a lookup by
    // name.
    std::shared_ptr<Proto> main = gen.function(*ast.m_main, nullptr);
    if (gen.failed()) return false;
    out = main;
    return true;
}

} // namespace sqvm
