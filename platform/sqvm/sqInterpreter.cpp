/*
 * Runs compiled script instructions on a value stack shared by frames, natives and helper methods.
 * execute decodes one instruction at a time, does number work in place and hands slot access,
 * mixed arithmetic, comparison and calls to the methods above it. Those methods report failure by
 * returning false with m_raised set, and the loop then lets handleError either resume at a trap or
 * unwind and return false. A call finds its callee on the stack with `this` and the arguments
 * directly above, and its single result replaces them. Step, time, depth, stack and string limits
 * raise an Abort, which scripts cannot catch.
 */
#include "platform/sqvm/sqOpcodes.h"
#include "platform/sqvm/sqVm.h"

#include <cmath>
#include <cstring>

// The interpreter loop. Script-to-script calls push a frame and stay in the loop; only natives and
// metamethods that call back into scripts nest (bounded by the re-entry limit).
namespace sqvm {

namespace {

// Slots every native may push without asking.
constexpr std::int32_t kNativeReserve = 32;

// Script integers wrap at 32 bits. Signed overflow is undefined in C++, so the sum is formed in
// unsigned arithmetic and converted back: 2147483647 + 1 gives -2147483648.
std::int32_t wrapAdd(std::int32_t a, std::int32_t b) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b)); }
std::int32_t wrapSub(std::int32_t a, std::int32_t b) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b)); }
std::int32_t wrapMul(std::int32_t a, std::int32_t b) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b)); }

// The binary operators on two integers; false for a zero divisor.
bool integerArith(std::uint8_t op, std::int32_t x, std::int32_t y, std::int32_t& r) {
    switch (op) {
    case OpAdd: r = wrapAdd(x, y); return true;
    case OpSub: r = wrapSub(x, y); return true;
    case OpMul: r = wrapMul(x, y); return true;
    case OpDiv:
        if (y == 0) return false;
        // The lowest integer divided by -1 does not fit in 32 bits and can trap the processor, so
        // -1 becomes a wrapping negation and -2147483648 / -1 stays -2147483648. Other quotients
        // truncate towards zero: -7 / 2 is -3.
        r = y == -1 ? wrapSub(0, x) : x / y;
        return true;
    case OpMod:
        if (y == 0) return false;
        // The remainder by -1 is always 0 and is given directly, since computing it for the lowest
        // integer would overflow like the division. Other remainders take the sign of the left
        // side: -7 % 2 is -1.
        r = y == -1 ? 0 : x % y;
        return true;
    case OpBitAnd: r = x & y; return true;
    case OpBitOr: r = x | y; return true;
    case OpBitXor: r = x ^ y; return true;
    // The count is masked to 0..31 because a shift by 32 or more, or by a negative count, is
    // undefined in C++. A shift by 33 therefore acts as a shift by 1.
    case OpShl: r = static_cast<std::int32_t>(static_cast<std::uint32_t>(x) << (y & 31)); return true;
    case OpShr: r = x >> (y & 31); return true;
    // Shifting the unsigned form fills with zeros where OpShr keeps the sign: -8 >>> 1 is
    // 2147483644, while -8 >> 1 is -4.
    case OpUShr: r = static_cast<std::int32_t>(static_cast<std::uint32_t>(x) >> (y & 31)); return true;
    default: return false;
    }
}

const char* opName(std::uint8_t op) {
    switch (op) {
    case OpAdd: return "+";
    case OpSub: return "-";
    case OpMul: return "*";
    case OpDiv: return "/";
    case OpMod: return "%";
    case OpBitAnd: return "&";
    case OpBitOr: return "|";
    case OpBitXor: return "^";
    case OpShl: return "<<";
    case OpShr: return ">>";
    case OpUShr: return ">>>";
    default: return "?";
    }
}

// The metamethod of an arithmetic instruction, or -1.
int metaName(std::uint8_t op)
{
    // Bitwise operators and shifts have no metamethod. They give -1, which makes arith skip the
    // instance lookup and end in its type error.
    switch (op) {
    case OpAdd:
        return Vm::MetaAdd;
    case OpSub:
        return Vm::MetaSub;
    case OpMul:
        return Vm::MetaMul;
    case OpDiv:
        return Vm::MetaDiv;
    case OpMod:
        return Vm::MetaModulo;
    default:
        return -1;
    }
}

} // namespace

// Adds n steps to the running total and checks both budgets. Reaching the step limit exactly is
// still allowed; one step beyond it aborts.
bool Vm::countSteps(std::uint64_t n) {
    m_steps += n;
    if (m_steps > m_limits.m_steps) {
        raiseAbort("script step budget exceeded");
        return false;
    }
    // The clock is read at most once per 1024 counted steps to keep its cost out of tight loops. A
    // time overrun is thus noticed at the next check and not at the moment it happens.
    if (m_steps >= m_nextClockCheck) {
        m_nextClockCheck = m_steps + 1024;
        if (nowMicros() - m_runStart > m_limits.m_microseconds) {
            raiseAbort("script time budget exceeded");
            return false;
        }
    }
    return true;
}

// Turns the instructions executed since the last passage into steps, with at least one step per
// passage. If kInstructionsPerStep were 8, 20 instructions would cost 1 + 20 / 8 = 3 steps. The
// remainder is dropped when the counter restarts at zero. Script calls and OpLoop come through
// here, so repeated work keeps being charged.
bool Vm::countPassage() {
    const std::uint64_t steps = 1 + m_instructions / kInstructionsPerStep;
    m_instructions = 0;
    return countSteps(steps);
}

// Makes the stack at least `needed` slots long. The size doubles, is raised to `needed` if
// doubling falls short, and is then capped: from 1000 slots a need of 2500 gives 2500, not 2000.
// The cap cannot undercut the request, because a need above kMaxStack has already aborted.
bool Vm::ensureStack(std::int32_t needed) {
    if (needed <= static_cast<std::int32_t>(m_stack.size())) return true;
    if (needed > kMaxStack) {
        raiseAbort("script stack limit exceeded");
        return false;
    }
    std::size_t size = m_stack.size() * 2;
    if (size < static_cast<std::size_t>(needed)) size = static_cast<std::size_t>(needed);
    if (size > static_cast<std::size_t>(kMaxStack)) size = kMaxStack;
    m_stack.resize(size);
    return true;
}

// Pushes a script frame without running it; the caller's loop carries on inside it. nArgs counts
// `this`, so a function with two parameters needs nArgs of 3. With returnThis the frame's own
// return value is replaced by `this`, which is how a constructor call yields the instance.
bool Vm::enterClosure(std::int32_t function, std::int32_t nArgs, bool returnThis) {
    Closure* cl = m_stack[static_cast<std::size_t>(function)].as<Closure>();
    const Proto& p = *cl->m_proto;
    if (nArgs - 1 != p.m_params) {
        raiseText("wrong number of parameters");
        return false;
    }
    if (static_cast<std::int32_t>(m_frames.size()) >= kMaxCallDepth) {
        raiseAbort("stack overflow");
        return false;
    }
    if (!countPassage()) return false;
    std::int32_t base = function + 1;
    if (!ensureStack(base + p.m_slots + p.m_maxStack + kNativeReserve)) return false;
    // The arguments already lie at the start of the new frame, so the top is just raised over the
    // remaining slots. With function at 4 and m_slots of 5, base is 5, temporaries start at 10,
    // and slot 5 is `this`.
    m_top = base + p.m_slots;
    m_frames.push_back({cl, p.m_code.data(), base, m_sessions, false, returnThis});
    return true;
}

// Checks a native's argument count and types before it runs. A positive m_paramCount is exact, a
// negative one is a minimum (-2 accepts two or more) and zero accepts any count; `this` is counted
// in all of them.
bool Vm::checkParams(const NativeClosure& native, std::int32_t base, std::int32_t nArgs) {
    std::int32_t count = native.m_paramCount;
    if ((count > 0 && nArgs != count) || (count < 0 && nArgs < -count)) {
        raiseText("wrong number of parameters");
        return false;
    }
    // Masks line up with the arguments from `this` at index 0, one bit per Type value. Masks for
    // arguments that were not passed are ignored, and a zero mask accepts every type.
    for (std::size_t i = 0; i < native.m_typeMasks.size() && static_cast<std::int32_t>(i) < nArgs; ++i) {
        std::uint32_t mask = native.m_typeMasks[i];
        if (mask == 0) continue;
        const Value& v = m_stack[static_cast<std::size_t>(base) + i];
        if (!(mask & (1u << static_cast<unsigned>(v.m_type)))) {
            raiseText("parameter " + std::to_string(i) + " has an invalid type '" + typeName(v.m_type) + "'");
            return false;
        }
    }
    return true;
}

bool Vm::invokeNative(std::int32_t function, std::int32_t nArgs) {
    // This copy keeps the native closure alive through the call, because the stack slot it came
    // from is cleared before the method ends.
    Value callee = m_stack[static_cast<std::size_t>(function)];
    NativeClosure* nc = callee.as<NativeClosure>();
    if (static_cast<std::int32_t>(m_frames.size()) >= kMaxCallDepth) {
        raiseAbort("stack overflow");
        return false;
    }
    std::int32_t base = function + 1;
    if (!checkParams(*nc, base, nArgs)) return false;
    if (!ensureStack(m_top + static_cast<std::int32_t>(nc->m_outers.size()) + kNativeReserve)) return false;
    // The native's captured values go on top of its arguments, so it sees them as extra stack
    // values behind the ones the script passed. checkParams has already run and does not count
    // them.
    for (const Value& v : nc->m_outers) m_stack[static_cast<std::size_t>(m_top++)] = v;
    std::size_t frameIndex = m_frames.size();
    // A native gets a frame too, so it counts towards the call depth. It has no code pointer, and
    // the native flag stops currentClassBase from treating the callee as a script closure.
    m_frames.push_back({nc, nullptr, base, m_sessions, true, false});
    std::int32_t r = nc->m_function(*this);
    m_frames.resize(frameIndex);
    Value result;
    // A positive return means the native left its result on top. It is copied out before the
    // clearing below, which removes the callee, the arguments and anything else the native pushed.
    // A return of zero gives null.
    if (r > 0 && m_top > base) result = m_stack[static_cast<std::size_t>(m_top - 1)];
    while (m_top > function) m_stack[static_cast<std::size_t>(--m_top)].reset();
    // An abort wins over whatever the native returned, so a native cannot swallow an exceeded
    // limit by reporting success.
    if (m_raised == Raised::Abort) return false;
    if (r < 0) {
        if (m_raised == Raised::None) raiseText("native function failed");
        return false;
    }
    // A native that handled a failed call back into scripts goes on normally.
    m_raised = Raised::None;
    m_stack[static_cast<std::size_t>(m_top++)] = std::move(result);
    return true;
}

// Creates an instance and gives it its own copy of the default fields of the whole class chain. No
// constructor runs here; instantiate does that. The new object is held in a Value before it is
// linked to the collector, so it has an owner from the start.
Value Vm::makeInstance(Class* cls) {
    Instance* inst = new Instance(*this, cls);
    Value result(inst);
    gcLink(inst);
    // Fields are copied from the bases down, so a derived class's default wins. Short chains (all
    // but contrived ones) are held without an allocation.
    constexpr std::size_t kShortChain = 16;
    Class* shortChain[kShortChain];
    std::vector<Class*> longChain;
    std::size_t depth = 0;
    bool hasFields = false;
    for (Class* c = cls; c; c = c->m_base.isNull() ? nullptr : c->m_base.as<Class>()) {
        // From its first instance on, a class and all its bases are closed to changes: setSlot
        // refuses to write to a locked class.
        c->m_locked = true;
        // The walk goes from the class to its bases, so the hook nearest to the instantiated class
        // is the one that stays.
        if (!inst->m_hook && c->m_hook)
            inst->m_hook = c->m_hook;
        // Every class's list is brought up to date here: the copy below reads them as they stand.
        if (!c->fieldEntries().empty())
            hasFields = true;
        // On the 17th class the sixteen held so far move to the vector, and this and later classes
        // are appended there. A chain of exactly 16 never gets here and stays in the array, which
        // matches the depth > kShortChain test below.
        if (depth == kShortChain)
            longChain.assign(shortChain, shortChain + kShortChain);
        if (depth >= kShortChain) {
            longChain.push_back(c);
        } else {
            shortChain[depth] = c;
        }
        ++depth;
    }
    // Classes of methods only make instances without a field table.
    if (!hasFields)
        return result;
    inst->m_fields = newTableValue();
    Table* fields = inst->m_fields.as<Table>();
    Class* const* chain = depth > kShortChain ? longChain.data() : shortChain;
    // Reads the chain from its end, the root base, back to cls. If a base sets x to 1 and the
    // derived class sets x to 2, the second write replaces the first and the instance starts with
    // 2.
    while (depth > 0) {
        const Class* c = chain[--depth];
        const std::vector<Table::Entry>& members = c->m_members.as<Table>()->m_entries;
        for (std::int32_t at : c->m_fieldEntries) {
            const Table::Entry& e = members[static_cast<std::size_t>(at)];
            fields->set(e.m_key, e.m_value);
        }
    }
    return result;
}

// Turns a call on a class into a new instance in place of the call. `entered` tells the loop
// whether a script constructor's frame was pushed and still has to run, or whether the finished
// instance is already on the stack.
bool Vm::instantiate(std::int32_t function, std::int32_t nArgs, bool& entered) {
    entered = false;
    // Held by value because the stack slot with the class is overwritten by the constructor below
    // while cls is still in use.
    Value clsValue = m_stack[static_cast<std::size_t>(function)];
    Class* cls = clsValue.as<Class>();
    Value instance = makeInstance(cls);
    if (raised()) return false;
    // The slot after the callee is `this`; the value the caller put there gives way to the new
    // instance, so the constructor works on it.
    m_stack[static_cast<std::size_t>(function) + 1] = instance;
    Value ctor;
    const Value* found = cls->find(m_constructorName);
    if (found) ctor = *found;
    if (ctor.m_type == Type::Closure) {
        m_stack[static_cast<std::size_t>(function)] = ctor;
        if (!enterClosure(function, nArgs, true)) return false;
        entered = true;
        return true;
    }
    if (ctor.m_type == Type::NativeClosure) {
        m_stack[static_cast<std::size_t>(function)] = ctor;
        if (!invokeNative(function, nArgs)) return false;
        // A native constructor's own result is discarded in favour of the instance, as returnThis
        // does for a script constructor.
        m_stack[static_cast<std::size_t>(m_top - 1)] = instance;
        return true;
    }
    // Without a callable constructor there is nothing to take arguments, so only `this` may have
    // been passed.
    if (nArgs != 1) {
        raiseText("wrong number of parameters");
        return false;
    }
    while (m_top > function) m_stack[static_cast<std::size_t>(--m_top)].reset();
    m_stack[static_cast<std::size_t>(m_top++)] = instance;
    return true;
}

// Removes the given frame and those above it, along with their traps and stack values. Clearing
// goes down to the slot below m_base, which held the callee, so the caller finds its stack as it
// was before the call was set up. A frame index that is already gone changes nothing.
void Vm::unwindTo(std::int32_t frame) {
    if (frame >= static_cast<std::int32_t>(m_frames.size())) return;
    std::int32_t bottom = m_frames[static_cast<std::size_t>(frame)].m_base - 1;
    while (!m_traps.empty() && m_traps.back().m_frame >= frame) m_traps.pop_back();
    m_frames.resize(static_cast<std::size_t>(frame));
    while (m_top > bottom) m_stack[static_cast<std::size_t>(--m_top)].reset();
}

// Decides what happens after a failure in an execute call that started at firstFrame. It returns
// true when a trap took the error and the loop can go on, and false once the frames of this run
// are gone. Only a Script error can be caught; an Abort passes by every trap.
bool Vm::handleError(std::int32_t firstFrame) {
    // A trap below firstFrame belongs to an outer execute call with a native or metamethod in
    // between. Jumping there would skip that C++ code, so this run fails first and the outer one
    // handles the error when it gets control back.
    if (m_raised == Raised::Script && !m_traps.empty() && m_traps.back().m_frame >= firstFrame) {
        Trap trap = m_traps.back();
        m_traps.pop_back();
        while (!m_traps.empty() && m_traps.back().m_frame > trap.m_frame) m_traps.pop_back();
        m_frames.resize(static_cast<std::size_t>(trap.m_frame) + 1);
        while (m_top > trap.m_top) m_stack[static_cast<std::size_t>(--m_top)].reset();
        // The catch code expects the stack as it was when the trap was set, plus the error value
        // on top. With a saved height of 12, the error lands in slot 12 and the top becomes 13.
        m_stack[static_cast<std::size_t>(m_top++)] = m_errorValue;
        m_frames.back().m_ip = trap.m_target;
        m_raised = Raised::None;
        return true;
    }
    // While an outer trap is still open a script error may yet be caught, so it is reported only
    // when no trap remains. An Abort is reported in either case.
    if (m_raised == Raised::Abort || m_traps.empty()) reportError();
    unwindTo(firstFrame);
    return false;
}

// Looks up and calls a metamethod on an instance's class or a table's delegate. Returning true
// with `found` false means there is none and the caller should try something else; false means the
// call itself failed. `self` is passed as `this`, followed by at most two arguments.
bool Vm::callMetamethod(const Value& self, MetaName name, const Value* args, std::int32_t nArgs, Value* result,
                        bool& found)
{
    found = false;
    Value method;
    const Value& key = m_metaNames[name];
    if (self.m_type == Type::Instance) {
        const Value* m = self.as<Instance>()->m_class.as<Class>()->find(key);
        if (!m) return true;
        method = *m;
    } else if (self.m_type == Type::Table) {
        const Value& d = self.as<Table>()->m_delegate;
        if (d.m_type != Type::Table) return true;
        const Value* m = d.as<Table>()->find(key);
        if (!m) return true;
        method = *m;
    } else {
        return true;
    }
    found = true;
    Value all[3] = {self};
    for (std::int32_t i = 0; i < nArgs && i < 2; ++i)
        all[i + 1] = args[i];
    return callValue(method, all, nArgs + 1, result);
}

// Searches a table and then its delegates. Raw stops after the table itself, Plain follows the
// delegates, and Meta also lets a delegate's getter answer. `failed` separates a getter that
// raised an error from a key that was not found, as both return false.
bool Vm::findInTableChain(const Table* t, const Value& key, Value& out, Lookup lookup, bool& failed) {
    failed = false;
    // The limit of 64 tables ends the search even if delegates form a ring.
    for (int depth = 0; t && depth < 64; ++depth) {
        if (const Value* v = t->find(key)) {
            out = *v;
            return true;
        }
        if (lookup == Lookup::Raw || t->m_delegate.m_type != Type::Table) return false;
        const Table* d = t->m_delegate.as<Table>();
        // A getter is asked as soon as its own delegate lacks the key, before deeper delegates are
        // searched. In a chain t, d, e, with the key present in e alone, a getter in d answers and
        // e is never reached.
        if (lookup == Lookup::Meta && !d->find(key)) {
            Value getter;
            const Value* g = d->find(m_metaNames[MetaGet]);
            if (g) {
                Value self(const_cast<Table*>(t));
                Value args[2] = {self, key};
                if (!callValue(*g, args, 2, &out)) failed = true;
                return !failed;
            }
        }
        t = d;
    }
    return false;
}

// Reads self[key] for any value type. False means either not found or an error raised by a getter,
// so a caller passing report as false must check raised() to tell them apart. With report set, a
// missing key becomes a script error.
bool Vm::getSlot(const Value& self, const Value& key, Value& out, Lookup lookup, bool report) {
    bool failed = false;
    switch (self.m_type) {
    case Type::Table: {
        const Table* t = self.as<Table>();
        if (findInTableChain(t, key, out, lookup, failed)) return true;
        if (failed) return false;
        // The built-in table methods serve only tables without a delegate of their own; setting a
        // delegate replaces them in this lookup.
        if (lookup != Lookup::Raw && t->m_delegate.isNull()) {
            if (const Value* v = m_defaultDelegates[static_cast<int>(Type::Table)].as<Table>()->find(key)) {
                out = *v;
                return true;
            }
        }
        break;
    }
    case Type::Array: {
        const Array* a = self.as<Array>();
        // A number always means an element. An index out of range goes straight to the error and
        // is not looked up among the array's default methods.
        if (key.isNumber()) {
            std::int32_t i = key.toInt();
            if (i >= 0 && static_cast<std::size_t>(i) < a->m_items.size()) {
                out = a->m_items[static_cast<std::size_t>(i)];
                return true;
            }
            break;
        }
        if (lookup == Lookup::Raw) break;
        if (const Value* v = m_defaultDelegates[static_cast<int>(Type::Array)].as<Table>()->find(key)) {
            out = *v;
            return true;
        }
        break;
    }
    case Type::String: {
        const String* s = self.as<String>();
        if (key.isNumber()) {
            std::int32_t i = key.toInt();
            if (i >= 0 && static_cast<std::uint32_t>(i) < s->m_length) {
                // Indexing a string gives the byte as an integer from 0 to 255. Without the
                // unsigned cast, a byte such as 0xE9 could come out as -23 where char is signed;
                // here it is 233.
                out = Value::integer(static_cast<unsigned char>(s->m_text[static_cast<std::size_t>(i)]));
                return true;
            }
            break;
        }
        if (const Value* v = m_defaultDelegates[static_cast<int>(Type::String)].as<Table>()->find(key)) {
            out = *v;
            return true;
        }
        break;
    }
    case Type::Instance: {
        const Instance* inst = self.as<Instance>();
        if (!inst->m_fields.isNull()) {
            if (const Value* v = inst->m_fields.as<Table>()->find(key)) {
                out = *v;
                return true;
            }
        }
        if (lookup == Lookup::Raw || inst->m_class.isNull()) break;
        if (const Value* v = inst->m_class.as<Class>()->find(key)) {
            out = *v;
            return true;
        }
        if (const Value* v = m_defaultDelegates[static_cast<int>(Type::Instance)].as<Table>()->find(key)) {
            out = *v;
            return true;
        }
        // The getter comes last for an instance, after its fields, its class and the default
        // methods, so it never hides a member that exists.
        if (lookup == Lookup::Meta) {
            bool found = false;
            Value result;
            if (!callMetamethod(self, MetaGet, &key, 1, &result, found))
                return false;
            if (found) {
                out = result;
                return true;
            }
        }
        break;
    }
    case Type::Class: {
        const Class* c = self.as<Class>();
        if (const Value* v = c->find(key)) {
            out = *v;
            return true;
        }
        if (lookup == Lookup::Raw) break;
        if (const Value* v = m_defaultDelegates[static_cast<int>(Type::Class)].as<Table>()->find(key)) {
            out = *v;
            return true;
        }
        break;
    }
    case Type::Blob: {
        const Blob* b = self.as<Blob>();
        if (key.isNumber()) {
            std::int32_t i = key.toInt();
            if (i >= 0 && static_cast<std::size_t>(i) < b->m_bytes.size()) {
                out = Value::integer(b->m_bytes[static_cast<std::size_t>(i)]);
                return true;
            }
            break;
        }
        if (const Value* v = m_defaultDelegates[static_cast<int>(Type::Blob)].as<Table>()->find(key)) {
            out = *v;
            return true;
        }
        break;
    }
    default: {
        const Value& d = m_defaultDelegates[static_cast<int>(self.m_type)];
        if (d.m_type == Type::Table && lookup != Lookup::Raw) {
            if (const Value* v = d.as<Table>()->find(key)) {
                out = *v;
                return true;
            }
        }
        break;
    }
    }
    // An error raised further down, for example in a getter, is kept and not replaced by the
    // general message.
    if (report && !raised()) raiseText("the index '" + describe(key) + "' does not exist");
    return false;
}

// Writes self[key]. With `create` a table or class may gain a slot; without it the slot must
// exist, or a setter metamethod must accept the write. Null is refused as a key for every type.
bool Vm::setSlot(const Value& self, const Value& key, const Value& v, Lookup lookup, bool create) {
    if (key.isNull()) {
        raiseText("null cannot be used as index");
        return false;
    }
    switch (self.m_type) {
    case Type::Table: {
        Table* t = self.as<Table>();
        if (create) return t->set(key, v);
        // Plain assignment changes the table's own slot only. A slot found just in the delegate is
        // not written; the delegate is asked solely for a setter.
        if (Value* slot = t->find(key)) {
            *slot = v;
            return true;
        }
        if (lookup == Lookup::Meta && t->m_delegate.m_type == Type::Table) {
            if (const Value* setter = t->m_delegate.as<Table>()->find(m_metaNames[MetaSet])) {
                Value args[3] = {self, key, v};
                Value ignored;
                return callValue(*setter, args, 3, &ignored);
            }
        }
        break;
    }
    case Type::Array: {
        Array* a = self.as<Array>();
        if (key.isNumber()) {
            std::int32_t i = key.toInt();
            // Assignment never grows an array: with three items, index 3 is an error.
            if (i >= 0 && static_cast<std::size_t>(i) < a->m_items.size()) {
                a->m_items[static_cast<std::size_t>(i)] = v;
                return true;
            }
        }
        break;
    }
    case Type::Instance: {
        Instance* inst = self.as<Instance>();
        if (create) {
            raiseText("class instances do not support the new slot operator");
            return false;
        }
        if (!inst->m_fields.isNull()) {
            if (Value* slot = inst->m_fields.as<Table>()->find(key)) {
                *slot = v;
                return true;
            }
        }
        if (lookup == Lookup::Meta && !inst->m_class.isNull()) {
            bool found = false;
            Value args[2] = {key, v};
            Value ignored;
            if (!callMetamethod(self, MetaSet, args, 2, &ignored, found))
                return false;
            if (found) return true;
        }
        break;
    }
    case Type::Class: {
        Class* c = self.as<Class>();
        if (c->m_locked) {
            raiseText("trying to modify a class that has already been instantiated");
            return false;
        }
        Table* members = c->m_members.as<Table>();
        if (!create && !members->find(key)) break;
        // The first class a closure is stored in becomes its owner, and later stores do not change
        // that. currentClassBase depends on this to find the base class of a running method.
        if (v.m_type == Type::Closure && v.as<Closure>()->m_ownerClass.isNull()) v.as<Closure>()->m_ownerClass = self;
        return members->set(key, v);
    }
    case Type::Blob: {
        Blob* b = self.as<Blob>();
        if (key.isNumber() && v.isNumber()) {
            std::int32_t i = key.toInt();
            if (i >= 0 && static_cast<std::size_t>(i) < b->m_bytes.size()) {
                // Only the low eight bits are kept, so 300 is stored as 44 and -1 as 255.
                b->m_bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v.toInt());
                return true;
            }
        }
        break;
    }
    default:
        raiseText(std::string("trying to set '") + typeName(self.m_type) + "'");
        return false;
    }
    if (!raised()) raiseText("the index '" + describe(key) + "' does not exist");
    return false;
}

// Resolves a bare name, first on `this` and then in the root table. The lookup on `this` is Plain,
// so its getter is not consulted, whereas the root's delegate may answer through one. Finding
// nothing is an error.
bool Vm::getName(std::int32_t base, const Value& key, Value& out) {
    const Value& self = m_stack[static_cast<std::size_t>(base)];
    if (self.m_type == Type::Table || self.m_type == Type::Instance || self.m_type == Type::Class) {
        if (getSlot(self, key, out, Lookup::Plain, false)) return true;
        if (raised()) return false;
    }
    const Table* root = m_root.as<Table>();
    if (const Value* v = root->find(key)) {
        out = *v;
        return true;
    }
    bool failed = false;
    if (findInTableChain(root, key, out, Lookup::Meta, failed)) return true;
    if (failed) return false;
    raiseText("the index '" + describe(key) + "' does not exist");
    return false;
}

// Assigns to a bare name. A slot or field that `this` itself holds is written first; anything else
// goes to the root table. Since `create` is false there, assigning to an unknown name fails and
// does not make a new global, unless a setter takes it.
bool Vm::setName(std::int32_t base, const Value& key, const Value& v) {
    const Value& self = m_stack[static_cast<std::size_t>(base)];
    if (self.m_type == Type::Table) {
        if (Value* slot = self.as<Table>()->find(key)) {
            *slot = v;
            return true;
        }
    } else if (self.m_type == Type::Instance && !self.as<Instance>()->m_fields.isNull()) {
        if (Value* slot = self.as<Instance>()->m_fields.as<Table>()->find(key)) {
            *slot = v;
            return true;
        }
    }
    return setSlot(m_root, key, v, Lookup::Meta, false);
}

// Orders two values and sets `out` to -1, 0 or 1. Two integers are compared exactly; if either
// number is a float, both are compared as floats. Of other mixed pairs, only those with an
// instance on the left can be ordered, through its metamethod.
bool Vm::compare(const Value& a, const Value& b, std::int32_t& out) {
    if (a.m_type == Type::Integer && b.m_type == Type::Integer) {
        out = a.m_int < b.m_int ? -1 : a.m_int > b.m_int ? 1 : 0;
        return true;
    }
    if (a.isNumber() && b.isNumber()) {
        float x = a.toFloat();
        float y = b.toFloat();
        out = x < y ? -1 : x > y ? 1 : 0;
        return true;
    }
    if (a.m_type == Type::String && b.m_type == Type::String) {
        std::string_view x = a.as<String>()->view();
        std::string_view y = b.as<String>()->view();
        int c = x.compare(y);
        out = c < 0 ? -1 : c > 0 ? 1 : 0;
        return true;
    }
    if (a.m_type == Type::Instance) {
        bool found = false;
        Value result;
        if (!callMetamethod(a, MetaCmp, &b, 1, &result, found))
            return false;
        if (found) {
            if (!result.isNumber()) {
                raiseText("_cmp must return an integer");
                return false;
            }
            std::int32_t r = result.toInt();
            // The metamethod may return any number. Reducing it to its sign lets OpCmp3 push the
            // same three values for every type.
            out = r < 0 ? -1 : r > 0 ? 1 : 0;
            return true;
        }
    }
    raiseText(std::string("comparison between '") + typeName(a.m_type) + "' and '" + typeName(b.m_type) + "'");
    return false;
}

// The full form of the binary operators, used when the shortcuts in execute do not apply. The
// order is integers, floats, metamethod, then text joining for +; a pair that fits none of these
// is a type error.
bool Vm::arith(std::uint8_t op, const Value& a, const Value& b, Value& out) {
    if (a.m_type == Type::Integer && b.m_type == Type::Integer) {
        std::int32_t x = a.m_int;
        std::int32_t y = b.m_int;
        std::int32_t r;
        if (integerArith(op, x, y, r)) {
            out = Value::integer(r);
            return true;
        }
        raiseText(op == OpDiv ? "division by zero" : "modulo by zero");
        return false;
    }
    // The test relies on the five arithmetic opcodes being numbered before the bitwise ones. A
    // bitwise operator on floats thus falls through to the type error and never reaches the fmod
    // default. Dividing floats by zero raises no error, unlike integers.
    if (a.isNumber() && b.isNumber() && op <= OpMod) {
        float x = a.toFloat();
        float y = b.toFloat();
        switch (op) {
        case OpAdd: out = Value::real(x + y); return true;
        case OpSub: out = Value::real(x - y); return true;
        case OpMul: out = Value::real(x * y); return true;
        case OpDiv: out = Value::real(x / y); return true;
        default: out = Value::real(std::fmod(x, y)); return true;
        }
    }
    // An instance on the left answers through its metamethod before any text join.
    if (a.m_type == Type::Instance && metaName(op) >= 0) {
        bool found = false;
        if (!callMetamethod(a, static_cast<MetaName>(metaName(op)), &b, 1, &out, found))
            return false;
        if (found) return true;
    }
    if (op == OpAdd && a.m_type == Type::String && b.m_type == Type::String) {
        std::string_view x = a.as<String>()->view();
        std::string_view y = b.as<String>()->view();
        // The combined length is checked before the text is built, so an oversized result is never
        // allocated. This is an abort, so a script cannot catch it and try again.
        if (x.size() + y.size() > kMaxString) {
            raiseAbort("script string limit exceeded");
            return false;
        }
        out = joinStrings(x, y);
        return !raised();
    }
    if (op == OpAdd && (a.m_type == Type::String || b.m_type == Type::String)) {
        std::string text = toText(a);
        // Converting a value to text can itself raise an error, so each side is checked before the
        // next step and the first error is the one kept.
        if (raised()) return false;
        std::string right = toText(b);
        if (raised()) return false;
        if (text.size() + right.size() > kMaxString) {
            raiseAbort("script string limit exceeded");
            return false;
        }
        text += right;
        out = makeString(text);
        return !raised();
    }
    raiseText(std::string("arith op ") + opName(op) + " on between '" + typeName(a.m_type) + "' and '" +
              typeName(b.m_type) + "'");
    return false;
}

// Advances a foreach loop that keeps its state in four neighbouring slots: container, position,
// key and value. A null position means the loop has not started. At the end `done` is set and the
// key and value slots keep their last contents.
bool Vm::foreachStep(std::int32_t base, std::int32_t slot, bool& done) {
    Value* s = &m_stack[static_cast<std::size_t>(base + slot)];
    const Value& container = s[0];
    std::int32_t position = s[1].isNull() ? 0 : s[1].m_int;
    done = false;
    switch (container.m_type) {
    case Type::Table:
    case Type::Instance:
    case Type::Class: {
        const Table* t = container.m_type == Type::Table ? container.as<Table>()
                         : container.m_type == Type::Instance ? container.as<Instance>()->m_fields.as<Table>()
                                                              : container.as<Class>()->m_members.as<Table>();
        // The position is an entry index and not a count of items seen. If nextEntry(1) returns 3,
        // entry 3 is delivered and 4 is stored as the place to continue.
        std::int32_t e = t ? t->nextEntry(static_cast<std::uint32_t>(position)) : -1;
        if (e < 0) {
            done = true;
            return true;
        }
        s[2] = t->m_entries[static_cast<std::size_t>(e)].m_key;
        s[3] = t->m_entries[static_cast<std::size_t>(e)].m_value;
        s[1] = Value::integer(e + 1);
        return true;
    }
    case Type::Array: {
        const Array* a = container.as<Array>();
        // The size is read again on each step, so items appended by the loop body are visited too
        // and a shortened array ends the loop early.
        if (static_cast<std::size_t>(position) >= a->m_items.size()) {
            done = true;
            return true;
        }
        s[2] = Value::integer(position);
        s[3] = a->m_items[static_cast<std::size_t>(position)];
        s[1] = Value::integer(position + 1);
        return true;
    }
    case Type::String: {
        const String* str = container.as<String>();
        if (static_cast<std::uint32_t>(position) >= str->m_length) {
            done = true;
            return true;
        }
        s[2] = Value::integer(position);
        s[3] = Value::integer(static_cast<unsigned char>(str->m_text[static_cast<std::size_t>(position)]));
        s[1] = Value::integer(position + 1);
        return true;
    }
    case Type::Blob: {
        const Blob* b = container.as<Blob>();
        if (static_cast<std::size_t>(position) >= b->m_bytes.size()) {
            done = true;
            return true;
        }
        s[2] = Value::integer(position);
        s[3] = Value::integer(b->m_bytes[static_cast<std::size_t>(position)]);
        s[1] = Value::integer(position + 1);
        return true;
    }
    default:
        raiseText(std::string("cannot iterate ") + typeName(container.m_type));
        return false;
    }
}

// Finds the base from the class that owns the running closure, not from the class of `this`. With
// C derived from B and B from A, a method defined in B gets A even when called on an instance of
// C. Natives and functions without an owner class get null.
Value Vm::currentClassBase(const Frame& f) const {
    if (f.m_native) return Value();
    const Value& owner = static_cast<const Closure*>(f.m_callee)->m_ownerClass;
    if (owner.m_type != Type::Class) return Value();
    return owner.as<Class>()->m_base;
}

// Runs the top frame until the frame at firstFrame returns or an error escapes it. On success it
// returns true with the result on the stack in place of the callee; on failure the frames from
// firstFrame up have been removed.
bool Vm::execute(std::int32_t firstFrame) {
    Value* S = m_stack.data();
    Frame* f = &m_frames.back();
    const Closure* cl = static_cast<const Closure*>(f->m_callee);
    const Proto* proto = cl->m_proto.get();
    const Value* constants = proto->m_constants.data();
    std::int32_t base = f->m_base;
    const Instruction* ip = f->m_ip;

// The loop keeps copies of the current frame's closure, constants, base and instruction pointer.
// They must be refreshed whenever another frame becomes the current one: after entering a closure,
// after a return and after a caught error.
#define SQ_RELOAD()                                            \
    do {                                                       \
        f = &m_frames.back();                                  \
        cl = static_cast<const Closure*>(f->m_callee);         \
        proto = cl->m_proto.get();                             \
        constants = proto->m_constants.data();                 \
        base = f->m_base;                                      \
        ip = f->m_ip;                                          \
    } while (0)
#define SQ_PUSH(v) (S[m_top++] = (v))
#define SQ_TOP(n) S[m_top - (n)]
#define SQ_FAIL() goto failure

    for (;;) {
        const Instruction in = *ip++;
        // The frame records the next instruction before the current one runs. A call can therefore
        // switch frames at once, and the return resumes right after the call.
        f->m_ip = ip;
        ++m_instructions;
        switch (in.m_op) {
        case OpPushNull: SQ_PUSH(Value()); break;
        case OpPushTrue: SQ_PUSH(Value::boolean(true)); break;
        case OpPushFalse: SQ_PUSH(Value::boolean(false)); break;
        case OpPushInt: SQ_PUSH(Value::integer(in.m_a)); break;
        case OpPushFloat: {
            float v;
            // The operand holds the float's bit pattern in an integer field. Copying the bytes
            // gives the value back without a numeric conversion or a type-punned read.
            std::memcpy(&v, &in.m_a, sizeof v);
            SQ_PUSH(Value::real(v));
            break;
        }
        case OpPushConst: SQ_PUSH(constants[in.m_a]); break;
        case OpPushThis: SQ_PUSH(S[base]); break;
        case OpPushRoot: SQ_PUSH(m_root); break;
        case OpPushBase: SQ_PUSH(currentClassBase(*f)); break;
        case OpLoadLocal: SQ_PUSH(S[base + in.m_a]); break;
        case OpStoreLocal:
            // A nonzero m_b leaves the value on the stack, for an assignment used as an
            // expression. Otherwise the value is moved out and the stack shrinks by one.
            if (in.m_b) S[base + in.m_a] = SQ_TOP(1);
            else S[base + in.m_a] = std::move(S[--m_top]);
            break;
        case OpLoadOuter: SQ_PUSH(cl->m_outers[static_cast<std::size_t>(in.m_a)]); break;
        case OpStoreOuter:
            // This writes the closure's own copy, made when OpClosure ran. The enclosing
            // function's local does not change, but later calls of the same closure see the new
            // value.
            const_cast<Closure*>(cl)->m_outers[static_cast<std::size_t>(in.m_a)] = SQ_TOP(1);
            if (!in.m_b) S[--m_top].reset();
            break;
        case OpGetName: {
            // The common case first: a slot of `this` itself (the root table for plain scripts).
            if (S[base].m_type == Type::Table) {
                const Table* self = S[base].as<Table>();
                const Value& key = constants[in.m_a];
                if (const Value* v = self->find(key)) {
                    SQ_PUSH(*v);
                    break;
                }
                // Then, for a table without a delegate, what getName looks at next: the tables'
                // default delegate and the root table (a global).
                if (self->m_delegate.isNull()) {
                    const Table* delegate = m_defaultDelegates[static_cast<int>(Type::Table)].as<Table>();
                    const Table* root = m_root.as<Table>();
                    // The cache has one entry per constant and is sized on first use, so functions
                    // that never get this far carry no cache.
                    if (proto->m_globalCaches.empty())
                        proto->m_globalCaches.resize(proto->m_constants.size());
                    Proto::GlobalCache& cache = proto->m_globalCaches[static_cast<std::size_t>(in.m_a)];
                    // A hit needs the same root and delegate tables with unchanged shapes. The
                    // cache stores a position, not a value, so an ordinary assignment to the
                    // global is seen at once. `this` has already been searched above, so a slot
                    // added there still comes first.
                    if (cache.m_root == root && cache.m_rootShape == root->m_shape && cache.m_delegate == delegate &&
                        cache.m_delegateShape == delegate->m_shape) {
                        SQ_PUSH(root->m_entries[static_cast<std::size_t>(cache.m_entry)].m_value);
                        break;
                    }
                    // The delegate is searched before the root to keep getName's order. A name
                    // found in the delegate is not cached, because an entry index refers to the
                    // root table.
                    const Value* v = delegate->find(key);
                    if (!v) {
                        const std::int32_t entry = root->findEntry(key);
                        if (entry >= 0) {
                            cache = {root, root->m_shape, delegate, delegate->m_shape, entry};
                            v = &root->m_entries[static_cast<std::size_t>(entry)].m_value;
                        }
                    }
                    if (v) {
                        SQ_PUSH(*v);
                        break;
                    }
                }
            }
            Value out;
            if (!getName(base, constants[in.m_a], out)) SQ_FAIL();
            SQ_PUSH(std::move(out));
            break;
        }
        case OpSetName: {
            if (!setName(base, constants[in.m_a], SQ_TOP(1))) SQ_FAIL();
            if (!in.m_b) S[--m_top].reset();
            break;
        }
        case OpGet: {
            Value out;
            // The container and key stay on the stack during the lookup, which may run a getter,
            // and are replaced by the result only once it has succeeded.
            if (!getSlot(SQ_TOP(2), SQ_TOP(1), out, Lookup::Meta, true)) SQ_FAIL();
            S[--m_top].reset();
            SQ_TOP(1) = std::move(out);
            break;
        }
        case OpGetK: {
            Value out;
            if (!getSlot(SQ_TOP(1), constants[in.m_a], out, Lookup::Meta, true)) SQ_FAIL();
            SQ_TOP(1) = std::move(out);
            break;
        }
        case OpSet:
        case OpNewSlot: {
            if (!setSlot(SQ_TOP(3), SQ_TOP(2), SQ_TOP(1), Lookup::Meta, in.m_op == OpNewSlot)) SQ_FAIL();
            // The value is taken out first because it lies above the container and key, yet must
            // outlive all three pops when m_b asks for it as the expression's result.
            Value v = std::move(SQ_TOP(1));
            S[--m_top].reset();
            S[--m_top].reset();
            S[--m_top].reset();
            if (in.m_b) SQ_PUSH(std::move(v));
            break;
        }
        case OpDup: {
            // Copied to a local first, since SQ_PUSH changes m_top in the same expression in which
            // SQ_TOP would read it.
            Value v = SQ_TOP(1);
            SQ_PUSH(std::move(v));
            break;
        }
        case OpDup2: {
            Value a = SQ_TOP(2);
            Value b = SQ_TOP(1);
            SQ_PUSH(std::move(a));
            SQ_PUSH(std::move(b));
            break;
        }
        case OpPop: S[--m_top].reset(); break;
        case OpPrepMethod:
        case OpPrepMethodK: {
            Value out;
            bool keyed = in.m_op == OpPrepMethodK;
            // Finds the method and puts it below its object, the order OpCall needs. With the key
            // on the stack, object and key become method and object; with a constant key, the
            // object alone becomes method and object, one slot more.
            const Value& self = SQ_TOP(keyed ? 1 : 2);
            if (!getSlot(self, keyed ? constants[in.m_a] : SQ_TOP(1), out, Lookup::Meta, true)) SQ_FAIL();
            if (keyed) {
                Value obj = std::move(SQ_TOP(1));
                SQ_TOP(1) = std::move(out);
                SQ_PUSH(std::move(obj));
            } else {
                Value obj = std::move(SQ_TOP(2));
                SQ_TOP(2) = std::move(out);
                SQ_TOP(1) = std::move(obj);
            }
            break;
        }
        case OpIncLocal:
        case OpIncOuter:
        case OpIncName:
        case OpIncIndex: {
            // Decrementing is an addition of -1, so a single path through arith serves both
            // directions, and an instance is asked for its add metamethod in both cases.
            std::int32_t delta = (in.m_b & kIncUp) ? 1 : -1;
            bool post = (in.m_b & kIncPost) != 0;
            bool discard = (in.m_b & kIncDiscard) != 0;
            if (in.m_op == OpIncLocal && S[base + in.m_a].m_type == Type::Integer) {
                std::int32_t old = S[base + in.m_a].m_int;
                S[base + in.m_a].m_int = wrapAdd(old, delta);
                if (!discard) SQ_PUSH(Value::integer(post ? old : S[base + in.m_a].m_int));
                break;
            }
            Value old;
            if (in.m_op == OpIncLocal) old = S[base + in.m_a];
            else if (in.m_op == OpIncOuter) old = cl->m_outers[static_cast<std::size_t>(in.m_a)];
            else if (in.m_op == OpIncName) {
                if (!getName(base, constants[in.m_a], old)) SQ_FAIL();
            } else if (!getSlot(SQ_TOP(2), SQ_TOP(1), old, Lookup::Meta, true)) {
                SQ_FAIL();
            }
            Value now;
            if (!arith(OpAdd, old, Value::integer(delta), now)) SQ_FAIL();
            if (in.m_op == OpIncLocal) S[base + in.m_a] = now;
            else if (in.m_op == OpIncOuter) const_cast<Closure*>(cl)->m_outers[static_cast<std::size_t>(in.m_a)] = now;
            else if (in.m_op == OpIncName) {
                if (!setName(base, constants[in.m_a], now)) SQ_FAIL();
            } else {
                if (!setSlot(SQ_TOP(2), SQ_TOP(1), now, Lookup::Meta, false)) SQ_FAIL();
                // The container and key were kept for both the read and the write, so an index
                // expression with side effects is evaluated once. They go only after the new value
                // is stored.
                S[--m_top].reset();
                S[--m_top].reset();
            }
            // The postfix form yields the value from before the change: for x of 5, x++ pushes 5
            // and ++x pushes 6, while both leave 6 in x.
            if (!discard) SQ_PUSH(post ? std::move(old) : std::move(now));
            break;
        }
        case OpAdd:
        case OpSub:
        case OpMul: {
            Value& a = SQ_TOP(2);
            const Value& b = SQ_TOP(1);
            if (a.m_type == Type::Integer && b.m_type == Type::Integer) {
                a.m_int = in.m_op == OpAdd ? wrapAdd(a.m_int, b.m_int) : in.m_op == OpSub ? wrapSub(a.m_int, b.m_int) : wrapMul(a.m_int, b.m_int);
                // The result has overwritten the left operand and the right one is a plain integer
                // with no object reference to release, so lowering the top is enough.
                --m_top;
                break;
            }
            if (a.isNumber() && b.isNumber()) {
                float x = a.toFloat();
                float y = b.toFloat();
                a = Value::real(in.m_op == OpAdd ? x + y : in.m_op == OpSub ? x - y : x * y);
                --m_top;
                break;
            }
            Value out;
            if (!arith(in.m_op, a, b, out)) SQ_FAIL();
            S[--m_top].reset();
            SQ_TOP(1) = std::move(out);
            break;
        }
        case OpDiv: case OpMod: case OpBitAnd: case OpBitOr: case OpBitXor:
        case OpShl: case OpShr: case OpUShr: {
            Value& a = SQ_TOP(2);
            const Value& b = SQ_TOP(1);
            // integerArith takes its operands by value, so the result may go straight into a. For
            // a zero divisor it returns false without touching a, and arith below then sees the
            // original operands and raises the error.
            if (a.m_type == Type::Integer && b.m_type == Type::Integer && integerArith(in.m_op, a.m_int, b.m_int, a.m_int)) {
                --m_top;
                break;
            }
            Value out;
            if (!arith(in.m_op, SQ_TOP(2), SQ_TOP(1), out)) SQ_FAIL();
            S[--m_top].reset();
            SQ_TOP(1) = std::move(out);
            break;
        }
        case OpEq:
        case OpNe: {
            const Value& a = SQ_TOP(2);
            const Value& b = SQ_TOP(1);
            // Values of the same type use rawEqual, and an integer and a float are compared as
            // floats, so 1 == 1.0 holds. Any other pair of different types is unequal. No
            // metamethod is involved and no error is raised.
            bool eq = a.m_type == b.m_type ? rawEqual(a, b) : a.isNumber() && b.isNumber() && a.toFloat() == b.toFloat();
            S[--m_top].reset();
            SQ_TOP(1) = Value::boolean(in.m_op == OpEq ? eq : !eq);
            break;
        }
        case OpLt: case OpLe: case OpGt: case OpGe: case OpCmp3: {
            std::int32_t c;
            const Value& a = SQ_TOP(2);
            const Value& b = SQ_TOP(1);
            if (a.m_type == Type::Integer && b.m_type == Type::Integer) {
                c = a.m_int < b.m_int ? -1 : a.m_int > b.m_int ? 1 : 0;
            } else if (!compare(a, b, c)) {
                SQ_FAIL();
            }
            if (in.m_op != OpCmp3 && (ip->m_op == OpJumpIfFalse || ip->m_op == OpJumpIfTrue)) {
                // A comparison that only steers a jump pushes no bool.
                bool t = in.m_op == OpLt ? c < 0 : in.m_op == OpLe ? c <= 0 : in.m_op == OpGt ? c > 0 : c >= 0;
                S[--m_top].reset();
                S[--m_top].reset();
                // The following jump is carried out here as well. For 5 < 3, c is 1 and t is
                // false, so OpJumpIfFalse takes its target. When the jump is not taken, ++ip steps
                // over it, because the bool it would have popped was never pushed.
                if (t == (ip->m_op == OpJumpIfTrue)) ip = proto->m_code.data() + ip->m_a;
                else ++ip;
                break;
            }
            Value r;
            switch (in.m_op) {
            case OpLt: r = Value::boolean(c < 0); break;
            case OpLe: r = Value::boolean(c <= 0); break;
            case OpGt: r = Value::boolean(c > 0); break;
            case OpGe: r = Value::boolean(c >= 0); break;
            default: r = Value::integer(c); break;
            }
            S[--m_top].reset();
            SQ_TOP(1) = r;
            break;
        }
        case OpNeg: {
            Value& v = SQ_TOP(1);
            // Negation wraps as well: -2147483648 stays as it is.
            if (v.m_type == Type::Integer) v.m_int = wrapSub(0, v.m_int);
            else if (v.m_type == Type::Float) v.m_float = -v.m_float;
            else {
                raiseText(std::string("attempt to negate a ") + typeName(v.m_type));
                SQ_FAIL();
            }
            break;
        }
        case OpNot: SQ_TOP(1) = Value::boolean(!SQ_TOP(1).truth()); break;
        case OpBitNot:
            if (SQ_TOP(1).m_type != Type::Integer) {
                raiseText(std::string("attempt to perform a bitwise op on a ") + typeName(SQ_TOP(1).m_type));
                SQ_FAIL();
            }
            SQ_TOP(1).m_int = ~SQ_TOP(1).m_int;
            break;
        case OpTypeof: SQ_TOP(1) = makeString(typeName(SQ_TOP(1).m_type)); break;
        case OpIn: {
            Value out;
            // The key is the left operand and the container the right one. A Plain lookup counts
            // members reached through delegates or the class, but does not let a getter answer. A
            // missing key yields false, not an error.
            bool found = getSlot(SQ_TOP(1), SQ_TOP(2), out, Lookup::Plain, false);
            if (raised()) SQ_FAIL();
            S[--m_top].reset();
            SQ_TOP(1) = Value::boolean(found);
            break;
        }
        case OpInstanceOf: {
            if (SQ_TOP(1).m_type != Type::Class) {
                raiseText("cannot apply instanceof between a non-class");
                SQ_FAIL();
            }
            bool r = instanceOf(SQ_TOP(2), SQ_TOP(1));
            S[--m_top].reset();
            SQ_TOP(1) = Value::boolean(r);
            break;
        }
        case OpDelete: {
            const Value& obj = SQ_TOP(2);
            Value old;
            // Only a table's own slots can be deleted. The removed value becomes the result of the
            // expression.
            if (obj.m_type != Type::Table) {
                raiseText(std::string("cannot delete a slot from ") + typeName(obj.m_type));
                SQ_FAIL();
            }
            if (!obj.as<Table>()->remove(SQ_TOP(1), &old)) {
                raiseText("the index '" + describe(SQ_TOP(1)) + "' does not exist");
                SQ_FAIL();
            }
            S[--m_top].reset();
            SQ_TOP(1) = std::move(old);
            break;
        }
        case OpLoop:
            // Loops are charged here before the jump, so even a loop with an empty body uses up
            // the step budget and comes to an end.
            if (!countPassage()) SQ_FAIL();
            ip = proto->m_code.data() + in.m_a;
            break;
        case OpJump: ip = proto->m_code.data() + in.m_a; break;
        case OpJumpIfFalse:
        case OpJumpIfTrue: {
            bool t = SQ_TOP(1).truth();
            S[--m_top].reset();
            if (t == (in.m_op == OpJumpIfTrue)) ip = proto->m_code.data() + in.m_a;
            break;
        }
        case OpAndJump:
        case OpOrJump: {
            bool t = SQ_TOP(1).truth();
            // When the left side decides the result it stays on the stack as the value of the
            // whole expression: a false left side for OpAndJump, a true one for OpOrJump.
            // Otherwise it is dropped and the right side supplies the value.
            if (t == (in.m_op == OpOrJump)) ip = proto->m_code.data() + in.m_a;
            else S[--m_top].reset();
            break;
        }
        case OpCall: {
            // m_a counts `this` and the arguments. With m_top at 10 and m_a of 3, the callee is in
            // slot 6, `this` in 7 and two arguments in 8 and 9.
            std::int32_t function = m_top - in.m_a - 1;
            switch (S[function].m_type) {
            case Type::Closure:
                if (!enterClosure(function, in.m_a, false)) SQ_FAIL();
                SQ_RELOAD();
                break;
            case Type::NativeClosure:
                if (!invokeNative(function, in.m_a)) SQ_FAIL();
                break;
            case Type::Class: {
                bool entered = false;
                if (!instantiate(function, in.m_a, entered)) SQ_FAIL();
                // Only a script constructor changes the current frame. With a native constructor
                // or none, the instance is already on the stack and this frame simply continues.
                if (entered) SQ_RELOAD();
                break;
            }
            default:
                raiseText(std::string("attempt to call '") + typeName(S[function].m_type) + "'");
                SQ_FAIL();
            }
            break;
        }
        case OpReturn:
        case OpReturnNull: {
            Value result;
            // The result is taken off the stack before the frame's slots are cleared, and for a
            // constructor it is replaced by `this` while slot `base` still holds it.
            if (in.m_op == OpReturn) result = std::move(S[--m_top]);
            if (f->m_returnThis) result = S[base];
            // A return from inside a try block skips its OpPopTrap. Traps of this frame are
            // dropped here; otherwise a later error could jump into a function that has already
            // ended.
            std::int32_t frameIndex = static_cast<std::int32_t>(m_frames.size()) - 1;
            while (!m_traps.empty() && m_traps.back().m_frame >= frameIndex) m_traps.pop_back();
            std::int32_t function = base - 1;
            while (m_top > function) S[--m_top].reset();
            S[m_top++] = std::move(result);
            m_frames.pop_back();
            // When the frame this run began with returns, control goes back to the C++ caller.
            // Deeper frames return to a script caller and the loop continues there.
            if (frameIndex <= firstFrame) return true;
            SQ_RELOAD();
            break;
        }
        case OpClosure: {
            const std::shared_ptr<Proto>& child = proto->m_children[static_cast<std::size_t>(in.m_a)];
            Closure* c = new Closure(*this, child);
            Value v(c);
            gcLink(c);
            // The memory for the captured values is charged before it is reserved. An exceeded
            // limit shows up in the raised() check after the push, when the closure is complete
            // and on the stack.
            charge(child->m_outers.size() * sizeof(Value));
            c->m_outers.reserve(child->m_outers.size());
            for (const OuterInfo& o : child->m_outers) {
                // A capture copies the current value from a local of this function or from one of
                // its own outers. A function nested two levels deep thus gets an outermost local
                // through the middle function, which must have captured it as well.
                c->m_outers.push_back(o.m_fromLocal ? S[base + o.m_index] : cl->m_outers[static_cast<std::size_t>(o.m_index)]);
            }
            SQ_PUSH(std::move(v));
            if (raised()) SQ_FAIL();
            break;
        }
        case OpNewTable:
            SQ_PUSH(newTableValue());
            if (raised()) SQ_FAIL();
            break;
        case OpNewArray:
            SQ_PUSH(newArrayValue());
            if (raised()) SQ_FAIL();
            break;
        case OpAppend: {
            if (!SQ_TOP(2).as<Array>()->append(SQ_TOP(1))) SQ_FAIL();
            S[--m_top].reset();
            break;
        }
        case OpTableSlot:
        case OpClassSlot: {
            // Used for table literals and class bodies: the slot is created without asking
            // metamethods. Only the key and value are popped, so the container stays on the stack
            // for the next member.
            if (!setSlot(SQ_TOP(3), SQ_TOP(2), SQ_TOP(1), Lookup::Raw, true)) SQ_FAIL();
            S[--m_top].reset();
            S[--m_top].reset();
            break;
        }
        case OpClass: {
            Value baseClass;
            // A nonzero m_a means a base class was pushed. Its type is checked before the class is
            // created, so m_base is either null or a class, as the chain walk in makeInstance
            // assumes.
            if (in.m_a) {
                baseClass = std::move(S[--m_top]);
                if (baseClass.m_type != Type::Class) {
                    raiseText("invalid base type");
                    SQ_FAIL();
                }
            }
            Class* c = new Class(*this);
            Value v(c);
            gcLink(c);
            c->m_base = baseClass;
            c->m_members = newTableValue();
            SQ_PUSH(std::move(v));
            if (raised()) SQ_FAIL();
            break;
        }
        case OpPushTrap:
            // Saves what handleError needs to resume: the frame index, the stack height to cut
            // back to and the first instruction of the catch code.
            m_traps.push_back({static_cast<std::int32_t>(m_frames.size()) - 1, m_top, proto->m_code.data() + in.m_a});
            break;
        case OpPopTrap: m_traps.pop_back(); break;
        case OpThrow:
            m_errorValue = std::move(S[--m_top]);
            // Marking the error as Script makes it catchable. A thrown value of any type, null
            // included, is passed on unchanged as the error value.
            m_raised = Raised::Script;
            SQ_FAIL();
        case OpLocalAdd:
        case OpLocalSub:
        case OpLocalMul: {
            Value& a = S[base + in.m_a];
            // m_b names either a local or a constant. Negative numbers select constants counted
            // from -1, so -1 is constant 0 and -3 is constant 2.
            const Value& b = in.m_b >= 0 ? S[base + in.m_b] : constants[-in.m_b - 1];
            if (a.m_type == Type::Integer && b.m_type == Type::Integer) {
                a.m_int = in.m_op == OpLocalAdd ? wrapAdd(a.m_int, b.m_int) : in.m_op == OpLocalSub ? wrapSub(a.m_int, b.m_int) : wrapMul(a.m_int, b.m_int);
                break;
            }
            if (a.isNumber() && b.isNumber()) {
                float x = a.toFloat();
                float y = b.toFloat();
                a = Value::real(in.m_op == OpLocalAdd ? x + y : in.m_op == OpLocalSub ? x - y : x * y);
                break;
            }
            Value out;
            if (!arith(in.m_op == OpLocalAdd ? OpAdd : in.m_op == OpLocalSub ? OpSub : OpMul, a, b, out)) SQ_FAIL();
            // The local is written only after arith has succeeded, so an error caught in this
            // function finds its old value still there.
            S[base + in.m_a] = std::move(out);
            break;
        }
        case OpForeach: {
            bool done = false;
            if (!foreachStep(base, in.m_a, done)) SQ_FAIL();
            // At the end of the iteration the loop is left through m_b; otherwise the next
            // instruction is the loop body, with the key and value slots already filled.
            if (done) ip = proto->m_code.data() + in.m_b;
            break;
        }
        default:
            raiseAbort("invalid instruction");
            SQ_FAIL();
        }
        // Catches errors from helpers whose outcome a case does not check itself, such as
        // makeString in OpTypeof. Without this, the next instruction would run with an error
        // pending.
        if (m_raised != Raised::None) SQ_FAIL();
        continue;
    failure:
        // handleError needs a raised state to choose between trap and unwinding, so a failure that
        // set none is given a general script error first.
        if (m_raised == Raised::None) raiseText("unknown error");
        if (!handleError(firstFrame)) return false;
        // A trap may lie in a frame several calls below the one that failed. Reloading switches to
        // that frame and to the catch address handleError stored in it.
        SQ_RELOAD();
    }
#undef SQ_RELOAD
#undef SQ_PUSH
#undef SQ_TOP
#undef SQ_FAIL
}

} // namespace sqvm
