/*
 * Creates script objects and counts their memory, collects cycles, starts calls and gives the host
 * an indexed stack to pass values through. The host pushes a function and its arguments and uses
 * call, which goes through callSlot into a closure, native or class and comes back with one result
 * or cleared slots. m_sessions counts the calls under way; at zero, callSlot starts a run with
 * fresh budgets. Failures travel in m_raised as a script error or an abort, and setLastError
 * copies them for the host before m_raised is cleared.
 */
#include "platform/sqvm/sqVm.h"

#include "platform/os/osTime.h"
#include "platform/sqvm/sqCompiler.h"
#include "platform/sqvm/sqLibraries.h"

#include <cstdio>
#include <cstring>

namespace sqvm {

namespace {

std::uint64_t monotonicMicros(void*) {
    // The inner division gives ticks per microsecond: a 10 MHz counter has 10, so a count of 50
    // reads as 5.
    return platform::os::queryPerformanceCounter() / (platform::os::queryPerformanceFrequency() / 1000000);
}

// Type letters of parameter masks.
bool maskBit(char c, std::uint32_t& mask) {
    // Letters add to the mask instead of replacing it, so one parameter can take several types:
    // 'i' then 's' sets bits 1 and 5, which is 0x22.
    auto bit = [](Type t) { return 1u << static_cast<unsigned>(t); };
    switch (c) {
    case 'o': mask |= bit(Type::Null); return true;
    case 'i': mask |= bit(Type::Integer); return true;
    case 'f': mask |= bit(Type::Float); return true;
    case 'n': mask |= bit(Type::Integer) | bit(Type::Float); return true;
    case 's': mask |= bit(Type::String); return true;
    case 't': mask |= bit(Type::Table); return true;
    case 'a': mask |= bit(Type::Array); return true;
    case 'u': mask |= bit(Type::Blob); return true;
    case 'c': mask |= bit(Type::Closure) | bit(Type::NativeClosure); return true;
    case 'b': mask |= bit(Type::Bool); return true;
    case 'p': mask |= bit(Type::UserPointer); return true;
    case 'x': mask |= bit(Type::Instance); return true;
    case 'y': mask |= bit(Type::Class); return true;
    case '.': mask = 0xFFFFFFFFu; return true;
    default: return false; // generators, threads and weak references do not exist here
    }
}

// Six significant digits, and no decimal point on whole numbers: 3.0 gives 3 and 1234567.0 gives
// 1.23457e+06.
std::string formatFloat(float f) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(f));
    // The process locale must not change script output.
    for (char* p = buffer; *p; ++p) {
        if (*p == ',') *p = '.';
    }
    return buffer;
}

} // namespace

Vm::Vm(const VmOptions& options) : m_options(options), m_memoryCap(options.m_memoryCap) {
    if (!m_options.m_clock) m_options.m_clock = monotonicMicros;
    std::int32_t initial = options.m_initialStack;
    // The starting size is brought into the range 64 to kMaxStack, whatever the options ask for.
    if (initial < 64) initial = 64;
    if (initial > kMaxStack) initial = kMaxStack;
    m_stack.resize(static_cast<std::size_t>(initial));
    m_root = newTableValue();
    m_constructorName = makeString("constructor");
    // The order must match the Meta constants that index m_metaNames: toText uses MetaToString and
    // has to find "_tostring" there.
    static const char* const metaNames[MetaCount] = {"_add", "_sub", "_mul", "_div",     "_modulo",
                                                     "_cmp", "_get", "_set", "_tostring"};
    for (int i = 0; i < MetaCount; ++i)
        m_metaNames[i] = makeString(metaNames[i]);
    registerDefaultDelegates(*this);
    registerBaseLibrary(*this);
    registerMathLibrary(*this);
    registerStringLibrary(*this);
    registerBlobLibrary(*this);
    // With another profile the io library is never registered, so its functions do not exist for
    // scripts.
    if (m_options.m_profile == Profile::Trusted) registerIoLibrary(*this);
    m_reportErrors = true;
}

Vm::~Vm() { freeAll(); }

std::uint64_t Vm::nowMicros() const { return m_options.m_clock(m_options.m_clockContext); }

// --- Objects and memory --------------------------------------------------------------------------

bool Vm::charge(std::size_t bytes) {
    // The bytes are counted first and taken back on failure. With a cap of 100 and 90 in use,
    // charging 20 gives 110 and starts a collection. If that brings the count to 80, the charge
    // stands; if it only reaches 105, the count returns to 85 and the run aborts.
    m_memoryUsed += bytes;
    if (m_memoryUsed <= m_memoryCap || m_closing) return true;
    if (!m_collecting) collectGarbage();
    if (m_memoryUsed <= m_memoryCap) return true;
    m_memoryUsed -= bytes;
    raiseAbort("script memory budget exceeded");
    return false;
}

// Stops at zero, because an unsigned counter that wrapped round would make later charges fail.
void Vm::uncharge(std::size_t bytes) { m_memoryUsed = bytes > m_memoryUsed ? 0 : m_memoryUsed - bytes; }

// The callers here link an object after its constructor has finished, so a collection does not
// walk a half-built one.
void Vm::gcLink(GcObject* o) {
    o->m_gcPrev = nullptr;
    o->m_gcNext = m_gcHead;
    if (m_gcHead) m_gcHead->m_gcPrev = o;
    m_gcHead = o;
}

void Vm::gcUnlink(GcObject* o) {
    // An object with no predecessor that is not the head is not on the list; the head then stays
    // as it is, and unlinking twice does no harm.
    if (o->m_gcPrev) o->m_gcPrev->m_gcNext = o->m_gcNext;
    else if (m_gcHead == o) m_gcHead = static_cast<GcObject*>(o->m_gcNext);
    if (o->m_gcNext) o->m_gcNext->m_gcPrev = o->m_gcPrev;
    o->m_gcPrev = o->m_gcNext = nullptr;
}

// Objects are freed from a list, not recursively, so dropping a long chain cannot exhaust the
// C++ stack.
void Vm::freeLater(Object* o) {
    // A string waiting to be freed must not be found again by its text.
    if (o->m_type == Type::String && static_cast<String*>(o)->m_interned)
        forgetString(static_cast<String*>(o));
    // Objects that lose their last reference while a drain is running only join the list; the loop
    // already at work in drainFrees picks them up.
    m_toFree.push_back(o);
    if (!m_freeing) drainFrees();
}

void Vm::drainFrees() {
    m_freeing = true;
    while (!m_toFree.empty()) {
        Object* o = m_toFree.back();
        // Taken off the list before the hook and the clearing, since both can add more objects to
        // m_toFree.
        m_toFree.pop_back();
        // The hook runs while the instance still has its values. Strings are skipped below because
        // they are not GcObjects and hold no values.
        if (o->m_type == Type::Instance) static_cast<Instance*>(o)->runHook();
        if (o->m_type != Type::String) static_cast<GcObject*>(o)->clearValues();
        delete o;
    }
    m_freeing = false;
}

// Finds unreachable cycles by comparing counts. Two tables that hold only each other have one
// reference each; taking away the inner ones leaves 0 and 0, so neither is marked. If a stack slot
// also holds the first, it starts at 2 and keeps 1, is marked as a root, and marks the second
// through its values. Returns the number of objects found unreachable, or 0 when called during a
// collection.
std::int32_t Vm::collectGarbage() {
    if (m_collecting) return 0;
    m_collecting = true;
    for (Object* o = m_gcHead; o; o = o->m_gcNext) {
        o->m_gcRefs = o->m_refs;
        o->m_marked = false;
    }
    // What remains after taking away the references objects hold to each other comes from outside.
    for (Object* o = m_gcHead; o; o = o->m_gcNext) {
        static_cast<GcObject*>(o)->forEachValue([](const Value& v, void*) {
            // Strings are not on the list, so their m_gcRefs was not set above and must not be
            // counted down.
            if (v.isRef() && v.m_type != Type::String) --v.m_object->m_gcRefs;
        }, nullptr);
    }
    // An explicit work list instead of recursion, so a deeply nested structure does not use up the
    // C++ stack.
    std::vector<GcObject*> work;
    for (Object* o = m_gcHead; o; o = o->m_gcNext) {
        // A count of zero does not settle it yet: the object can still be marked from a root
        // further down the list.
        if (o->m_gcRefs == 0 || o->m_marked) continue;
        o->m_marked = true;
        work.push_back(static_cast<GcObject*>(o));
        while (!work.empty()) {
            GcObject* g = work.back();
            work.pop_back();
            g->forEachValue([](const Value& v, void* context) {
                if (!v.isRef() || v.m_type == Type::String || v.m_object->m_marked) return;
                // Marked when pushed, not when popped, so an object reached along several paths
                // enters the work list once.
                v.m_object->m_marked = true;
                static_cast<std::vector<GcObject*>*>(context)->push_back(static_cast<GcObject*>(v.m_object));
            }, &work);
        }
    }
    // These values hold a reference to each garbage object, so clearing one cannot free another
    // that the loops below have still to visit.
    std::vector<Value> garbage;
    for (Object* o = m_gcHead; o; o = o->m_gcNext) {
        if (!o->m_marked) garbage.emplace_back(o);
    }
    // The hooks run in a pass of their own, before any values are cleared, so a hook still finds
    // the other objects of its cycle filled in.
    for (Value& v : garbage) {
        if (v.m_type == Type::Instance) v.as<Instance>()->runHook();
    }
    // Clearing the values breaks the cycles; the references in garbage are then the ones left to
    // drop.
    for (Value& v : garbage) v.as<GcObject>()->clearValues();
    std::int32_t freed = static_cast<std::int32_t>(garbage.size());
    // m_collecting stays set until these frees are over, so a charge made meanwhile does not start
    // a collection inside this one.
    garbage.clear();
    m_collecting = false;
    return freed;
}

void Vm::freeAll() {
    // From here on charge accepts any amount, so release hooks that allocate during teardown do
    // not run into the memory cap.
    m_closing = true;
    m_frames.clear();
    m_traps.clear();
    for (Value& v : m_stack) v = Value();
    m_root = Value();
    m_constructorName = Value();
    for (Value& v : m_metaNames)
        v = Value();
    for (Value& v : m_defaultDelegates) v = Value();
    m_errorValue = Value();
    m_lastError = Value();
    // What is still linked is held by a cycle or from outside the fields cleared above. As in
    // collectGarbage, an extra reference keeps each object alive while hooks run and values are
    // cleared.
    std::vector<Value> all;
    for (Object* o = m_gcHead; o; o = o->m_gcNext) all.emplace_back(o);
    for (Value& v : all) {
        if (v.m_type == Type::Instance) v.as<Instance>()->runHook();
    }
    for (Value& v : all) v.as<GcObject>()->clearValues();
    all.clear();
    // Whatever a host still holds by handle goes with the machine.
    while (m_gcHead) delete m_gcHead;
}

// Short texts are shared: asking twice for the same one gives the same object while it lives.
// Texts longer than kInternedLength get a new object each time, so equal strings can have
// different addresses. Over kMaxString the run aborts and the result is null, which callers notice
// through raised().
Value Vm::makeString(std::string_view text) {
    if (text.size() > kMaxString) {
        raiseAbort("script string limit exceeded");
        return Value();
    }
    if (text.size() > kInternedLength)
        return Value(new String(*this, text));
    const auto found = m_strings.find(text);
    if (found != m_strings.end())
        return Value(*found);
    String* s = new String(*this, text);
    s->m_interned = true;
    // The set keeps the bare pointer and counts no reference, so an entry does not keep its string
    // alive; freeLater takes it out when the last reference goes.
    m_strings.insert(s);
    return Value(s);
}

Value Vm::joinStrings(std::string_view first, std::string_view second)
{
    if (first.size() + second.size() > kInternedLength)
        return Value(new String(*this, first, second));
    // The test above guarantees that both parts together fit in this buffer.
    char joined[kInternedLength];
    std::memcpy(joined, first.data(), first.size());
    std::memcpy(joined + first.size(), second.data(), second.size());
    return makeString(std::string_view(joined, first.size() + second.size()));
}

void Vm::forgetString(String* s)
{
    // Erased while the string still has its text, by which the set finds entries. With the flag
    // down, freeLater will not try to erase it again.
    m_strings.erase(s);
    s->m_interned = false;
}

Value Vm::newTableValue() {
    Table* t = new Table(*this);
    gcLink(t);
    return Value(t);
}

Value Vm::newArrayValue() {
    Array* a = new Array(*this);
    gcLink(a);
    return Value(a);
}

void Vm::setDefaultDelegate(Type type, Value table) { m_defaultDelegates[static_cast<int>(type)] = std::move(table); }

bool Vm::instanceOf(const Value& v, const Value& cls) const {
    if (v.m_type != Type::Instance || cls.m_type != Type::Class) return false;
    // Climbs from the instance's own class through its bases, so an instance of a derived class
    // also counts as one of the base. A null base ends the climb.
    const Value* c = &v.as<Instance>()->m_class;
    while (c->m_type == Type::Class) {
        if (c->m_object == cls.m_object) return true;
        c = &c->as<Class>()->m_base;
    }
    return false;
}

// --- Text ----------------------------------------------------------------------------------------

std::string Vm::describe(const Value& v) {
    // Runs no script code, which lets error reporting use it on any value; toText is the variant
    // that calls _tostring. Objects other than strings give just their type name in parentheses.
    switch (v.m_type) {
    case Type::Null: return "null";
    case Type::Integer: return std::to_string(v.m_int);
    case Type::Float: return formatFloat(v.m_float);
    case Type::Bool: return v.m_bool ? "true" : "false";
    case Type::String: return std::string(v.as<String>()->view());
    default: return std::string("(") + typeName(v.m_type) + ")";
    }
}

std::string Vm::toText(const Value& v) {
    if (v.m_type == Type::Instance) {
        if (const Value* m = v.as<Instance>()->m_class.as<Class>()->find(m_metaNames[MetaToString])) {
            Value result;
            // A failing _tostring gives empty text and leaves its error raised, so callers must
            // check raised(). One that returns something other than a string falls through to
            // describe.
            if (!callValue(*m, &v, 1, &result)) return std::string();
            if (result.m_type == Type::String) return std::string(result.as<String>()->view());
        }
    }
    return describe(v);
}

bool Vm::toStringValue(const Value& v, Value& out) {
    if (v.m_type == Type::String) {
        out = v;
        return true;
    }
    std::string text = toText(v);
    // Empty text is also a valid result, so failure is read from the raised state and not from the
    // text.
    if (raised()) return false;
    out = makeString(text);
    return !raised();
}

void Vm::print(std::string_view text) {
    if (!m_print) return;
    if (m_sessions > 0) {
        // The print function adds a line break; the error report keeps its own share.
        const std::size_t charged = text.size() + 1;
        // The text is refused as a whole when it does not fit; no part of it is printed. Output
        // outside a run is not counted.
        if (m_printed + charged > kMaxPrinted - kMaxReport) {
            raiseAbort("script output limit exceeded");
            return;
        }
        m_printed += charged;
    }
    // A string_view need not end in a zero byte, but the print function takes a C string.
    std::string copy(text);
    m_print(*this, copy.c_str());
}

std::string Vm::describeShort(const Value& v) {
    // Cut straight from the view, so a very long string is not copied in full just to be
    // shortened.
    if (v.m_type == Type::String) return shortened(v.as<String>()->view());
    return shortened(describe(v));
}

std::string shortened(std::string_view text) {
    // The dots come on top of the limit, so a shortened text is up to three characters longer than
    // kMaxReportValue.
    if (text.size() <= kMaxReportValue) return std::string(text);
    return std::string(text.substr(0, kMaxReportValue)) + "...";
}

// --- Errors --------------------------------------------------------------------------------------

void Vm::raise(Value error) {
    // A pending abort stays in force: a later script error must not take its place. An earlier
    // script error, by contrast, is replaced by the new one.
    if (m_raised == Raised::Abort) return;
    m_errorValue = std::move(error);
    m_raised = Raised::Script;
}

void Vm::raiseText(std::string_view text) {
    if (m_raised == Raised::Abort) return;
    // The text must not itself hit the string bound and turn into an abort.
    raise(makeString(text.substr(0, 1024)));
}

void Vm::raiseAbort(std::string_view text) {
    if (m_raised == Raised::Abort) return;
    m_raised = Raised::Abort;
    m_errorValue = Value();
    // Kept as plain text because makeString can itself raise an abort; setLastError builds the
    // script string afterwards.
    m_lastErrorText.assign(text);
}

std::int32_t Vm::throwError(std::string_view text) {
    raiseText(text);
    return -1;
}

std::int32_t Vm::abortRun(std::string_view text) {
    raiseAbort(text);
    return -1;
}

void Vm::setLastError() {
    // Has to run before m_raised and m_errorValue are cleared, as it reads both.
    m_lastAborted = m_raised == Raised::Abort;
    if (m_raised == Raised::Abort) {
        m_lastError = makeStringUnchecked(m_lastErrorText);
        return;
    }
    m_lastError = m_errorValue;
    // describe and not toText, so recording a thrown instance does not call back into script code.
    m_lastErrorText = m_errorValue.m_type == Type::String ? std::string(m_errorValue.as<String>()->view()) : describe(m_errorValue);
}

void Vm::getLastError() { pushValue(m_lastError); }

void Vm::reportError() {
    // Reads the live frames and their slots, so it must run before callSlot unwinds them. One
    // report is let through per run, since startRun resets m_reported, and m_runReport holds the
    // choice made by the outermost call.
    if (m_reported || !m_runReport || !m_print || m_frames.empty()) return;
    m_reported = true;
    std::string out = "\nAN ERROR HAS OCCURED [";
    if (m_raised == Raised::Abort) out += shortened(m_lastErrorText);
    else if (m_errorValue.m_type == Type::String) out += describeShort(m_errorValue);
    else out += "unknown";
    out += "]\n\nCALLSTACK\n";
    StackInfo info;
    for (std::int32_t level = 0; stackInfo(level, info); ++level) {
        char line[64];
        std::snprintf(line, sizeof line, "%d", info.m_line);
        out += "*FUNCTION [" + shortened(info.m_function) + "()] " + shortened(info.m_source) + " line [" + line + "]\n";
        // Stops a deep call stack from building a huge text; the exact cut is made at the end.
        if (out.size() > kMaxReport) break;
    }
    out += "\nLOCALS\n";
    for (std::int32_t level = 0; level < static_cast<std::int32_t>(m_frames.size()); ++level) {
        const Frame& f = m_frames[m_frames.size() - 1 - static_cast<std::size_t>(level)];
        if (f.m_native) continue;
        const Proto& p = *static_cast<const Closure*>(f.m_callee)->m_proto;
        // m_ip already points past the instruction being executed, hence the minus one.
        std::int32_t pc = static_cast<std::int32_t>(f.m_ip - p.m_code.data()) - 1;
        for (const LocalInfo& local : p.m_locals) {
            if (local.m_name.empty() || local.m_name[0] == '@') continue;
            // The range is half open, and a negative m_end sets no upper limit: a local with start
            // 4 and end 9 is listed for pc 4 to 8.
            if (pc < local.m_start || (local.m_end >= 0 && pc >= local.m_end)) continue;
            if (out.size() > kMaxReport) break;
            const Value& v = m_stack[static_cast<std::size_t>(f.m_base + local.m_slot)];
            out += "[" + shortened(local.m_name) + "] " + describeShort(v) + "\n";
        }
    }
    // The whole report stays within its share of the run's output; the print function adds the
    // line break, which counts too.
    if (out.size() + 1 > kMaxReport) {
        // kMaxReport - 5 characters plus the four of the ending make kMaxReport - 1, and the line
        // break fills the share exactly.
        out.resize(kMaxReport - 5);
        out += "\n...";
    }
    // Counted here and printed directly, because print stops kMaxReport short of the total and
    // could refuse the report or raise an abort over it.
    m_printed += out.size() + 1;
    m_print(*this, out.c_str());
}

bool Vm::stackInfo(std::int32_t level, StackInfo& out) const {
    if (level < 0 || level >= static_cast<std::int32_t>(m_frames.size())) return false;
    // Level 0 is the newest frame: with three frames on the stack it reads m_frames[2], and level
    // 2 reads m_frames[0].
    const Frame& f = m_frames[m_frames.size() - 1 - static_cast<std::size_t>(level)];
    if (f.m_native) {
        const NativeClosure* nc = static_cast<const NativeClosure*>(f.m_callee);
        out.m_function = nc->m_name.empty() ? "unknown" : nc->m_name;
        out.m_source = "NATIVE";
        out.m_line = -1;
        return true;
    }
    const Proto& p = *static_cast<const Closure*>(f.m_callee)->m_proto;
    std::int32_t pc = static_cast<std::int32_t>(f.m_ip - p.m_code.data()) - 1;
    // A frame that has not executed anything yet has m_ip at the start of its code, which gives
    // -1; it is reported at its first instruction.
    if (pc < 0) pc = 0;
    out.m_function = p.m_name;
    out.m_source = p.sourceAt(pc);
    out.m_line = pc < static_cast<std::int32_t>(p.m_lines.size()) ? p.m_lines[static_cast<std::size_t>(pc)] : -1;
    return true;
}

const char* Vm::getLocal(std::int32_t level, std::int32_t index) {
    if (level < 0 || level >= static_cast<std::int32_t>(m_frames.size())) return nullptr;
    const Frame& f = m_frames[m_frames.size() - 1 - static_cast<std::size_t>(level)];
    if (f.m_native) return nullptr;
    const Proto& p = *static_cast<const Closure*>(f.m_callee)->m_proto;
    std::int32_t pc = static_cast<std::int32_t>(f.m_ip - p.m_code.data()) - 1;
    std::int32_t seen = 0;
    for (const LocalInfo& local : p.m_locals) {
        if (local.m_name.empty() || local.m_name[0] == '@') continue;
        if (pc < local.m_start || (local.m_end >= 0 && pc >= local.m_end)) continue;
        // Counts just the locals that passed both tests, so index 0 is the first named local live
        // at this point. The value is pushed and the name returned; the name belongs to the
        // function's Proto and must not outlive it. A null return pushes nothing.
        if (seen++ == index) {
            pushValue(m_stack[static_cast<std::size_t>(f.m_base + local.m_slot)]);
            return local.m_name.c_str();
        }
    }
    return nullptr;
}

// --- Calls ---------------------------------------------------------------------------------------

bool Vm::startRun() {
    // A bound a host call crossed outside any run (a charge, a push) does not outlive it.
    m_raised = Raised::None;
    // Steps, time and output are budgets of the whole run. Calls made from natives inside it go
    // through callSlot with m_sessions above zero and go on using the same ones.
    m_steps = 0;
    m_instructions = 0;
    m_nextClockCheck = 1024;
    m_runStart = nowMicros();
    m_printed = 0;
    m_reported = false;
    return true;
}

bool Vm::callSlot(std::int32_t function, std::int32_t nArgs) {
    // m_sessions is the number of calls already under way, so kMaxNativeReentry + 1 of them can be
    // nested before the next is refused. The refused call still clears its function and arguments,
    // like any other failure.
    if (m_sessions > kMaxNativeReentry) {
        raiseAbort("native re-entry limit exceeded");
        while (m_top > function) m_stack[static_cast<std::size_t>(--m_top)].reset();
        return false;
    }
    if (m_sessions == 0) startRun();
    ++m_sessions;
    bool ok = false;
    // The depth to return to: frames above this count belong to this call and are unwound if it
    // fails.
    std::int32_t frames = static_cast<std::int32_t>(m_frames.size());
    switch (m_stack[static_cast<std::size_t>(function)].m_type) {
    case Type::Closure:
        ok = enterClosure(function, nArgs, false) && execute(frames);
        break;
    case Type::NativeClosure: ok = invokeNative(function, nArgs); break;
    case Type::Class: {
        bool entered = false;
        // execute is needed only when instantiate reports through entered that there is script
        // code to run.
        ok = instantiate(function, nArgs, entered) && (!entered || execute(frames));
        break;
    }
    default:
        raiseText(std::string("attempt to call '") + typeName(m_stack[static_cast<std::size_t>(function)].m_type) + "'");
        break;
    }
    if (!ok) {
        // Guarantees that a failed call leaves an error raised, so setLastError has something to
        // record.
        if (m_raised == Raised::None) raiseText("unknown error");
        if (static_cast<std::int32_t>(m_frames.size()) > frames) unwindTo(frames);
        while (m_top > function) m_stack[static_cast<std::size_t>(--m_top)].reset();
    }
    --m_sessions;
    return ok;
}

bool Vm::callValue(const Value& function, const Value* args, std::int32_t nArgs, Value* result) {
    if (!ensureStack(m_top + nArgs + 1 + 32)) return false;
    std::int32_t slot = m_top;
    m_stack[static_cast<std::size_t>(m_top++)] = function;
    // Stack slots never move, so args may point at live slots further down the stack.
    for (std::int32_t i = 0; i < nArgs; ++i) m_stack[static_cast<std::size_t>(m_top++)] = args[i];
    if (!callSlot(slot, nArgs)) return false;
    // Taking the result off brings m_top back to where it was before the call.
    Value r = std::move(m_stack[static_cast<std::size_t>(--m_top)]);
    if (result) *result = std::move(r);
    return true;
}

bool Vm::call(std::int32_t nArgs, bool pushResult, bool report) {
    // The function lies below its arguments: with m_top at 10 and two arguments it is in slot 7,
    // and the arguments are in 8 and 9. It must belong to the current frame, and there must be at
    // least one argument.
    std::int32_t function = m_top - nArgs - 1;
    if (nArgs < 1 || function < frameBottom()) {
        m_lastErrorText = "invalid call";
        return false;
    }
    bool outermost = m_sessions == 0;
    if (outermost) m_runReport = report && m_reportErrors;
    bool ok = callSlot(function, nArgs);
    if (!ok) {
        setLastError();
        // A nested call leaves the error raised so that the surrounding run sees it too; the
        // outermost one clears it, after setLastError has kept a copy.
        if (outermost) {
            m_raised = Raised::None;
            m_errorValue = Value();
        }
        return false;
    }
    // callSlot leaves a result on success whether or not it is wanted, so it is dropped here to
    // keep the stack balanced.
    if (!pushResult) m_stack[static_cast<std::size_t>(--m_top)].reset();
    return true;
}

bool Vm::compileBuffer(std::string_view text, std::string_view sourceName, bool report) {
    std::shared_ptr<const Proto> proto;
    CompileError error;
    if (m_sessions == 0) m_raised = Raised::None;
    // The parse tree is transient; its size is bounded by the text, which is charged while it lives.
    std::size_t treeCharge = text.size() * 16;
    if (!charge(treeCharge)) {
        if (m_sessions == 0) m_raised = Raised::None;
        return false;
    }
    bool ok = compileProto(*this, text, sourceName, proto, error);
    uncharge(treeCharge);
    // Running into a budget while compiling is not a syntax error: there is no position to print,
    // and raiseAbort has already set m_lastErrorText. Inside a run the abort stays raised and ends
    // that run.
    if (raised() && m_raised == Raised::Abort) {
        m_lastAborted = true;
        if (m_sessions == 0) m_raised = Raised::None;
        return false;
    }
    if (!ok) {
        // A syntax error is recorded for getLastError but not raised; the caller learns of it from
        // the false return.
        m_lastAborted = false;
        m_lastErrorText = error.m_message;
        m_lastError = makeStringUnchecked(error.m_message);
        if (report && m_reportErrors && m_print) {
            char line[64];
            std::snprintf(line, sizeof line, " line = (%d) column = (%d) : error ", error.m_line, error.m_column);
            std::string out = shortened(error.m_source) + line + shortened(error.m_message) + "\n";
            // Within a run it counts as printed output.
            print(out);
        }
        return false;
    }
    // The compiled text becomes a closure on the stack and is not run here; the host uses call for
    // that.
    Closure* c = new Closure(*this, proto);
    gcLink(c);
    pushValue(Value(c));
    return true;
}

Value Vm::makeStringUnchecked(std::string_view text)
{
    // Cutting the text first keeps an overlong error message from raising the string limit while
    // the error is being recorded.
    text = text.substr(0, kMaxString);
    return text.size() > kInternedLength ? Value(new String(*this, text)) : makeString(text);
}

// --- Stack API -----------------------------------------------------------------------------------

void Vm::pushValue(Value v) {
    // If the stack cannot grow, the value is dropped and m_top stays unchanged.
    if (!ensureStack(m_top + 1)) return;
    m_stack[static_cast<std::size_t>(m_top++)] = std::move(v);
}

Value Vm::popValue() {
    // Stops at the current frame's bottom and gives null there, so a native cannot pop its
    // caller's values.
    if (m_top <= frameBottom()) return Value();
    // Moving out leaves a null in the slot, so nothing above m_top goes on holding a reference.
    return std::move(m_stack[static_cast<std::size_t>(--m_top)]);
}

std::int32_t Vm::getTop() const { return m_top - frameBottom(); }

void Vm::setTop(std::int32_t top) {
    std::int32_t target = frameBottom() + (top < 0 ? 0 : top);
    if (!ensureStack(target)) return;
    while (m_top > target) m_stack[static_cast<std::size_t>(--m_top)].reset();
    // Matters when growing: the slots gained are null already, because popping resets or empties
    // them.
    m_top = target;
}

void Vm::pop(std::int32_t n) {
    for (std::int32_t i = 0; i < n && m_top > frameBottom(); ++i) m_stack[static_cast<std::size_t>(--m_top)].reset();
}

void Vm::remove(std::int32_t index) {
    if (!validIndex(index)) return;
    // With five values in slots 0 to 4, removing slot 2 moves 3 and 4 down by one and frees slot
    // 4.
    for (std::int32_t i = absIndex(index); i + 1 < m_top; ++i) {
        m_stack[static_cast<std::size_t>(i)] = std::move(m_stack[static_cast<std::size_t>(i) + 1]);
    }
    m_stack[static_cast<std::size_t>(--m_top)].reset();
}

// An invalid index pushes null instead of nothing, so the host can still count on one new value.
void Vm::push(std::int32_t index) { pushValue(validIndex(index) ? slot(index) : Value()); }
void Vm::pushRootTable() { pushValue(m_root); }

bool Vm::pushRootSlot(const void* key, std::string_view name)
{
    if (m_root.m_type != Type::Table)
        return false;
    const Table* root = m_root.as<Table>();
    RootSlotCache* cache = nullptr;
    for (RootSlotCache& c : m_rootSlots) {
        if (c.m_key == key) {
            cache = &c;
            break;
        }
    }
    // An unchanged shape lets the remembered entry index be used without a lookup. The name is
    // still compared, since the same cache key may come with a different name.
    if (cache && cache->m_shape == root->m_shape) {
        const Table::Entry& e = root->m_entries[static_cast<std::size_t>(cache->m_entry)];
        if (e.m_key.m_type == Type::String && e.m_key.as<String>()->view() == name) {
            pushValue(e.m_value);
            return true;
        }
    }
    const std::int32_t entry = root->findEntry(makeString(name));
    // An absent name is not cached and raises nothing, so a slot added later is found by the next
    // call.
    if (entry < 0)
        return false;
    if (!cache)
        cache = &m_rootSlots.emplace_back(RootSlotCache{key, 0, -1});
    cache->m_shape = root->m_shape;
    cache->m_entry = entry;
    pushValue(root->m_entries[static_cast<std::size_t>(entry)].m_value);
    return true;
}
void Vm::pushNull() { pushValue(Value()); }
void Vm::pushInteger(std::int32_t i) { pushValue(Value::integer(i)); }
void Vm::pushFloat(float f) { pushValue(Value::real(f)); }
void Vm::pushBool(bool b) { pushValue(Value::boolean(b)); }
void Vm::pushString(std::string_view text) { pushValue(makeString(text)); }
void Vm::pushUserPointer(void* p) { pushValue(Value::userPointer(p)); }

bool Vm::getInteger(std::int32_t index, std::int32_t& out) const {
    // Accepts either kind of number and converts it; bools and strings are refused. On false, out
    // keeps its old value, as in the getters that follow.
    if (!validIndex(index) || !slot(index).isNumber()) return false;
    out = slot(index).toInt();
    return true;
}

bool Vm::getFloat(std::int32_t index, float& out) const {
    if (!validIndex(index) || !slot(index).isNumber()) return false;
    out = slot(index).toFloat();
    return true;
}

bool Vm::getBool(std::int32_t index, bool& out) const {
    if (!validIndex(index) || slot(index).m_type != Type::Bool) return false;
    out = slot(index).m_bool;
    return true;
}

bool Vm::getString(std::int32_t index, std::string_view& out) const {
    if (!validIndex(index) || slot(index).m_type != Type::String) return false;
    // The view points into the string object, so it is valid only while a reference, such as this
    // slot, keeps the string alive.
    out = slot(index).as<String>()->view();
    return true;
}

bool Vm::getUserPointer(std::int32_t index, void*& out) const {
    if (!validIndex(index) || slot(index).m_type != Type::UserPointer) return false;
    out = slot(index).m_pointer;
    return true;
}

bool Vm::getTruth(std::int32_t index) const { return validIndex(index) && slot(index).truth(); }

// --- Tables, arrays, classes ---------------------------------------------------------------------

void Vm::newTable() { pushValue(newTableValue()); }

void Vm::newArray(std::int32_t size) {
    Value a = newArrayValue();
    if (size > 0) a.as<Array>()->resize(static_cast<std::size_t>(size));
    pushValue(std::move(a));
}

bool Vm::apiDone(bool ok) {
    // Errors raised by host calls outside any run are the host's to see, not a pending abort.
    if (!ok) {
        // Copied before the clearing below, so getLastError still works afterwards. Inside a run
        // the error stays raised. A failure that raised nothing leaves the previous last error in
        // place.
        if (raised()) setLastError();
        if (m_sessions == 0) {
            m_raised = Raised::None;
            m_errorValue = Value();
        }
    }
    return ok;
}

bool Vm::newSlot(std::int32_t index) {
    if (!validIndex(index) || getTop() < 2) return false;
    // Copied before the pops, because a relative index shifts with the top: with table, key and
    // value pushed, -3 is the table only until the first pop. The copy also keeps the target
    // alive.
    Value target = slot(index);
    Value v = popValue();
    Value key = popValue();
    return apiDone(setSlot(target, key, v, Lookup::Raw, true));
}

bool Vm::rawSet(std::int32_t index) {
    if (!validIndex(index) || getTop() < 2) return false;
    Value target = slot(index);
    Value v = popValue();
    Value key = popValue();
    // Creating a missing slot is allowed for tables; in other containers the slot must already
    // exist.
    return apiDone(setSlot(target, key, v, Lookup::Raw, target.m_type == Type::Table));
}

bool Vm::set(std::int32_t index) {
    if (!validIndex(index) || getTop() < 2) return false;
    Value target = slot(index);
    Value v = popValue();
    Value key = popValue();
    // Goes through metamethod lookup and, unlike newSlot, does not create a missing slot.
    return apiDone(setSlot(target, key, v, Lookup::Meta, false));
}

bool Vm::rawGet(std::int32_t index) {
    if (!validIndex(index) || getTop() < 1) return false;
    Value target = slot(index);
    Value key = popValue();
    Value out;
    // On failure the key is already gone and nothing is pushed, so the stack is one value shorter.
    if (!getSlot(target, key, out, Lookup::Raw, false)) return apiDone(false);
    pushValue(std::move(out));
    return true;
}

bool Vm::get(std::int32_t index) {
    if (!validIndex(index) || getTop() < 1) return false;
    Value target = slot(index);
    Value key = popValue();
    Value out;
    if (!getSlot(target, key, out, Lookup::Meta, false)) return apiDone(false);
    pushValue(std::move(out));
    return true;
}

bool Vm::arrayAppend(std::int32_t index) {
    if (!validIndex(index) || slot(index).m_type != Type::Array || getTop() < 2) return false;
    Value target = slot(index);
    Value v = popValue();
    return apiDone(target.as<Array>()->append(v));
}

bool Vm::next(std::int32_t index) {
    if (!validIndex(index) || getTop() < 1) return false;
    Value container = slot(index);
    Value iterator = slot(-1);
    // The host starts a loop by pushing null as the iterator; each later round leaves the integer
    // to go on from.
    if (iterator.m_type != Type::Null && iterator.m_type != Type::Integer) return false;
    if (!ensureStack(m_top + 8)) return apiDone(false);
    // The loop's own step, on a scratch block of four slots.
    std::int32_t scratch = m_top;
    m_stack[static_cast<std::size_t>(scratch)] = container;
    m_stack[static_cast<std::size_t>(scratch) + 1] = iterator;
    // m_top moves past the block so that anything pushed during the step lands above it.
    m_top += 4;
    bool done = false;
    bool ok = foreachStep(scratch, 0, done);
    Value nextIterator = m_stack[static_cast<std::size_t>(scratch) + 1];
    Value key = m_stack[static_cast<std::size_t>(scratch) + 2];
    Value v = m_stack[static_cast<std::size_t>(scratch) + 3];
    while (m_top > scratch) m_stack[static_cast<std::size_t>(--m_top)].reset();
    if (!ok || done) {
        // The end of the loop and an error both give false, but apiDone touches the error state
        // only in the second case.
        apiDone(ok);
        return false;
    }
    // The scratch block is gone, so -1 is the host's iterator again. It is updated in place, and
    // the host must pop the key and value before the next round.
    slot(-1) = nextIterator;
    pushValue(key);
    pushValue(v);
    return true;
}

void Vm::newClosure(NativeFunction function, std::int32_t freeVariables) {
    NativeClosure* nc = new NativeClosure(*this, function);
    Value v(nc);
    gcLink(nc);
    std::int32_t n = freeVariables < 0 ? 0 : freeVariables > getTop() ? getTop() : freeVariables;
    nc->m_outers.resize(static_cast<std::size_t>(n));
    // Popped from the last to the first, so the order of pushing is kept: after pushing a and then
    // b, m_outers is a, b. The count is limited to what the frame holds.
    for (std::int32_t i = n - 1; i >= 0; --i) nc->m_outers[static_cast<std::size_t>(i)] = popValue();
    pushValue(std::move(v));
}

bool Vm::setParamsCheck(std::int32_t index, std::int32_t count, const char* mask) {
    if (!validIndex(index) || slot(index).m_type != Type::NativeClosure) return false;
    NativeClosure* nc = slot(index).as<NativeClosure>();
    std::vector<std::uint32_t> masks;
    if (mask) {
        if (std::strlen(mask) >= kMaxTypeMask) return false;
        if (mask[0] != '*') {
            std::uint32_t current = 0;
            bool any = false;
            // A letter not preceded by '|' starts a new parameter. For "is|n", 's' closes the
            // first mask as integer, and 'n' joins the second, which takes string, integer or
            // float: two parameters in all.
            for (const char* p = mask; *p; ++p) {
                if (*p == '|') continue;
                if (any && p[-1] != '|') {
                    masks.push_back(current);
                    current = 0;
                }
                if (!maskBit(*p, current)) return false;
                any = true;
            }
            if (any) masks.push_back(current);
        }
    }
    // Stored only after the whole mask has been read, so a bad letter leaves the closure's earlier
    // check as it was.
    nc->m_typeMasks = std::move(masks);
    nc->m_paramCount = count == kMatchTypeMask ? static_cast<std::int32_t>(nc->m_typeMasks.size()) : count;
    return true;
}

void Vm::setNativeClosureName(std::int32_t index, const char* name) {
    if (validIndex(index) && slot(index).m_type == Type::NativeClosure) slot(index).as<NativeClosure>()->m_name = name;
}

bool Vm::newClass(bool hasBase) {
    Value base;
    if (hasBase) {
        // When the top is not a class, it is left on the stack; a valid base is popped.
        if (getTop() < 1 || slot(-1).m_type != Type::Class) return false;
        base = popValue();
    }
    Class* c = new Class(*this);
    Value v(c);
    gcLink(c);
    c->m_base = base;
    c->m_members = newTableValue();
    pushValue(std::move(v));
    return true;
}

bool Vm::setTypeTag(std::int32_t index, void* tag) {
    if (!validIndex(index) || slot(index).m_type != Type::Class) return false;
    slot(index).as<Class>()->m_typeTag = tag;
    return true;
}

bool Vm::getTypeTag(std::int32_t index, void*& tag) const {
    if (!validIndex(index)) return false;
    const Value& v = slot(index);
    if (v.m_type == Type::Class) {
        tag = v.as<Class>()->m_typeTag;
        return true;
    }
    if (v.m_type == Type::Instance && !v.as<Instance>()->m_class.isNull()) {
        tag = v.as<Instance>()->m_class.as<Class>()->m_typeTag;
        return true;
    }
    return false;
}

bool Vm::getBase(std::int32_t index) {
    if (!validIndex(index) || slot(index).m_type != Type::Class) return false;
    // A class without a base pushes null and still returns true.
    pushValue(slot(index).as<Class>()->m_base);
    return true;
}

bool Vm::getClass(std::int32_t index) {
    if (!validIndex(index) || slot(index).m_type != Type::Instance) return false;
    pushValue(slot(index).as<Instance>()->m_class);
    return true;
}

bool Vm::createInstance(std::int32_t index) {
    if (!validIndex(index) || slot(index).m_type != Type::Class) return false;
    Value cls = slot(index);
    Value instance = makeInstance(cls.as<Class>());
    if (!apiDone(!raised())) return false;
    pushValue(std::move(instance));
    return true;
}

bool Vm::setInstanceUserPointer(std::int32_t index, void* p) {
    if (!validIndex(index) || slot(index).m_type != Type::Instance) return false;
    slot(index).as<Instance>()->m_userPointer = p;
    return true;
}

bool Vm::getInstanceUserPointer(std::int32_t index, void*& out, void* tag) const {
    if (!validIndex(index) || slot(index).m_type != Type::Instance) return false;
    const Instance* inst = slot(index).as<Instance>();
    // The tag may belong to a base, so an instance of a script class derived from a tagged class
    // also matches. A null tag skips the test.
    if (tag) {
        const Value* c = &inst->m_class;
        bool match = false;
        while (c->m_type == Type::Class && !match) {
            match = c->as<Class>()->m_typeTag == tag;
            c = &c->as<Class>()->m_base;
        }
        if (!match) return false;
    }
    out = inst->m_userPointer;
    return true;
}

bool Vm::setReleaseHook(std::int32_t index, ReleaseHook hook) {
    if (!validIndex(index)) return false;
    Value& v = slot(index);
    if (v.m_type == Type::Instance) {
        v.as<Instance>()->m_hook = hook;
        return true;
    }
    if (v.m_type == Type::Class) {
        v.as<Class>()->m_hook = hook;
        return true;
    }
    return false;
}

bool Vm::setDelegate(std::int32_t index) {
    if (!validIndex(index) || slot(index).m_type != Type::Table || getTop() < 1) return false;
    Value target = slot(index);
    // Popped before its type is tested, so the delegate is gone from the stack even when it is
    // refused. Null removes the current delegate.
    Value d = popValue();
    if (d.m_type != Type::Table && d.m_type != Type::Null) return false;
    // A delegate chain that loops back would make lookups circle.
    for (const Value* p = &d; p->m_type == Type::Table; p = &p->as<Table>()->m_delegate) {
        // If A already delegates to B, setting A as B's delegate walks from A to B, meets the
        // target and is refused. A table as its own delegate is caught in the first step.
        if (p->m_object == target.m_object) return false;
    }
    target.as<Table>()->m_delegate = d;
    return true;
}

// --- Handles -------------------------------------------------------------------------------------

bool Vm::getStackObject(std::int32_t index, Handle& out) const {
    if (!validIndex(index)) return false;
    const Value& v = slot(index);
    // The handle takes no reference. A host that keeps it longer than the value stays on the stack
    // must call addRef and later release.
    out.m_type = v.m_type;
    out.m_object = v.m_object;
    return true;
}

void Vm::pushObject(const Handle& handle) {
    Value v;
    v.m_type = handle.m_type;
    v.m_object = handle.m_object;
    // The fields were set by hand, so the reference must be counted by hand too; otherwise
    // dropping the pushed value would take away one that belongs to the handle.
    if (v.isRef()) ++v.m_object->m_refs;
    pushValue(std::move(v));
}

void Vm::addRef(Handle& handle) {
    if (handle.m_type >= Type::String) ++handle.m_object->m_refs;
}

bool Vm::release(Handle& handle) {
    if (handle.m_type < Type::String) return false;
    Object* o = handle.m_object;
    // Emptied before the object is released, since a release hook may run from there. A second
    // release of the same handle then does nothing and returns false; true means the last
    // reference went.
    handle.m_type = Type::Null;
    handle.m_object = nullptr;
    if (--o->m_refs == 0) {
        releaseObject(o);
        return true;
    }
    return false;
}

} // namespace sqvm
