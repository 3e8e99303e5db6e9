#pragma once

#include "platform/sqvm/sqObjects.h"
#include "platform/sqvm/sqStack.h"
#include "platform/sqvm/sqValue.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

// The script machine and its host interface.
//
// Every script is untrusted. In the sandbox profile, the one the game uses, a script reaches no
// file, stream or process: the io functions and the "file" class do not exist, and a script can
// only compute, print (bounded) and touch what the host put into its root table. Every run is
// bounded in steps, time, memory, stack, call depth and native re-entry; crossing a bound aborts
// the whole run (no script try/catch sees an abort), the host gets failure and the text, and the
// machine stays usable. The trusted profile, a constructor option that no script can reach, adds
// the io library confined under one folder, for tests and tools.
//
// Host calls by the names callers of the usual binding layer know:
//   sq_open / sq_close                 Vm(options) / ~Vm
//   sq_setprintfunc                    setPrintFunction
//   sq_pushroottable                   pushRootTable
//   sq_push* / sq_pop / sq_gettop      pushNull .. pushUserPointer, push, pop, getTop
//   sq_settop / sq_remove              setTop, remove
//   sq_get{integer,float,bool,string,  getInteger, getFloat, getBool, getString, getUserPointer
//     userpointer}
//   sq_gettype / sq_getobjtypetag      getType / getTypeTag
//   sqstd_... truth of a value         getTruth
//   sq_compilebuffer                   compileBuffer
//   sq_call                            call
//   sq_newtable / sq_newarray          newTable / newArray
//   sq_newslot / sq_rawset / sq_rawget newSlot / rawSet / rawGet
//   sq_set / sq_get                    set / get
//   sq_arrayappend                     arrayAppend
//   sq_next                            next
//   sq_getstackobj / sq_pushobject     getStackObject / pushObject
//   sq_addref / sq_release             addRef / release
//   sq_newclosure / sq_setparamscheck  newClosure / setParamsCheck
//   sq_setnativeclosurename            setNativeClosureName
//   sq_newclass / sq_settypetag        newClass / setTypeTag
//   sq_getbase / sq_getclass           getBase / getClass
//   sq_setinstanceup / sq_getinstanceup setInstanceUserPointer / getInstanceUserPointer
//   sq_setreleasehook                  setReleaseHook
//   sq_createinstance                  createInstance (no constructor runs)
//   sq_setdelegate                     setDelegate (tables, the root table's delegate)
//   sq_throwerror                      throwError
//   (abort a run)                      abortRun
//   sq_getlasterror                    getLastError, lastErrorText
//   sq_stackinfos / sq_getlocal        stackInfo / getLocal
//   sq_collectgarbage                  collectGarbage
//   sqstd_seterrorhandlers             setErrorHandlers
namespace sqvm {

enum class Profile { Sandbox, Trusted };

using PrintFunction = void (*)(Vm& vm, const char* text);
// Microseconds from any fixed origin.
using ClockFunction = std::uint64_t (*)(void* context);

struct VmOptions {
    Profile m_profile = Profile::Sandbox;
    // Trusted profile: the folder io is confined to.
    std::string m_fileRoot;
    std::size_t m_memoryCap = 32u * 1024 * 1024;
    std::int32_t m_initialStack = 1024;
    ClockFunction m_clock = nullptr; // null: the monotonic clock
    void* m_clockContext = nullptr;
};

struct RunLimits {
    std::uint64_t m_steps = 1000000;
    std::uint64_t m_microseconds = 4000;
};

struct StackInfo {
    std::string m_function;
    std::string m_source;
    std::int32_t m_line = -1;
};

// A value held outside the stack; addRef/release keep its object alive.
struct Handle {
    Type m_type = Type::Null;
    union {
        std::int32_t m_int;
        float m_float;
        bool m_bool;
        void* m_pointer;
        Object* m_object = nullptr;
    };
};

// Fixed bounds of the machine.
constexpr std::size_t kMaxString = 1024 * 1024;
constexpr std::int32_t kMaxStack = 65536;
constexpr std::int32_t kMaxCallDepth = 256;
constexpr std::int32_t kMaxNativeReentry = 32;
constexpr std::int32_t kMaxNesting = 200;
// Everything a run prints, its error report included; each printed text counts with the line break
// the print function adds.
constexpr std::size_t kMaxPrinted = 64 * 1024;
// The error report's share of kMaxPrinted (scripts themselves print at most the rest), and the
// length past which one value in it is shortened.
constexpr std::size_t kMaxReport = 8 * 1024;
constexpr std::size_t kMaxReportValue = 256;
constexpr std::size_t kMaxTypeMask = 64;
// Files a machine's scripts may hold open at once, so that no script uses up the process's
// descriptors.
constexpr std::int32_t kMaxOpenFiles = 16;
constexpr const char* kTooManyOpenFiles = "too many open files";
// Straight-line instructions that count as one step beside a loop's turn or a call.
constexpr std::uint64_t kInstructionsPerStep = 16;
constexpr std::int32_t kMatchTypeMask = -0x7fffffff; // setParamsCheck: count taken from the mask

// text, shortened past kMaxReportValue characters with "...".
std::string shortened(std::string_view text);

class Vm {
public:
    explicit Vm(const VmOptions& options = VmOptions());
    ~Vm();
    Vm(const Vm&) = delete;
    Vm& operator=(const Vm&) = delete;

    // --- Host configuration ------------------------------------------------------------------
    void setPrintFunction(PrintFunction print) { m_print = print; }
    PrintFunction printFunction() const { return m_print; }
    // Installs the run-time and compiler error reports that print through the print function.
    void setErrorHandlers(bool on) { m_reportErrors = on; }
    void setRunLimits(const RunLimits& limits) { m_limits = limits; }
    const RunLimits& runLimits() const { return m_limits; }
    void setMemoryCap(std::size_t bytes) { m_memoryCap = bytes; }
    std::size_t memoryCap() const { return m_memoryCap; }
    std::size_t memoryUsed() const { return m_memoryUsed; }
    Profile profile() const { return m_options.m_profile; }
    const std::string& fileRoot() const { return m_options.m_fileRoot; }
    void* hostData() const { return m_hostData; }
    void setHostData(void* data) { m_hostData = data; }

    // --- Stack (index 1 is the bottom of the current native frame, negative from the top) ---
    std::int32_t getTop() const;
    void setTop(std::int32_t top);
    void pop(std::int32_t n);
    void remove(std::int32_t index);
    void push(std::int32_t index);
    void pushRootTable();
    // Pushes the root table's own value under name (false and nothing pushed when it has none).
    // The machine remembers, under the caller's key (e.g. a bound class's tag), where the root
    // table held it, while the root table keeps its set of keys: a value stored there again is the
    // one pushed.
    bool pushRootSlot(const void* key, std::string_view name);
    void pushNull();
    void pushInteger(std::int32_t i);
    void pushFloat(float f);
    void pushBool(bool b);
    void pushString(std::string_view text);
    void pushUserPointer(void* p);
    Type getType(std::int32_t index) const;
    bool getInteger(std::int32_t index, std::int32_t& out) const;
    bool getFloat(std::int32_t index, float& out) const;
    bool getBool(std::int32_t index, bool& out) const;
    bool getString(std::int32_t index, std::string_view& out) const;
    bool getUserPointer(std::int32_t index, void*& out) const;
    bool getTruth(std::int32_t index) const;

    // --- Compiling and calling ----------------------------------------------------------------
    // Compiles up to the first NUL; pushes the function. On failure pushes nothing, sets the last
    // error and, with the reports on, prints the compiler report.
    bool compileBuffer(std::string_view text, std::string_view sourceName, bool report = true);
    // Calls the value below the nArgs values on top (the first of them is `this`); pops them and
    // the function, then pushes the result when pushResult. False on a script error or an abort,
    // with the text in lastErrorText.
    bool call(std::int32_t nArgs, bool pushResult, bool report = true);

    // --- Tables, arrays, classes and instances ----------------------------------------------
    void newTable();
    void newArray(std::int32_t size);
    // Pop key and value, store into the table/class at index (`<-`).
    bool newSlot(std::int32_t index);
    bool rawSet(std::int32_t index);
    // Pop key, push the value (false and nothing pushed when missing).
    bool rawGet(std::int32_t index);
    bool set(std::int32_t index);
    bool get(std::int32_t index);
    // Pop a value, append it to the array at index.
    bool arrayAppend(std::int32_t index);
    // With an iterator on top (null to start), advances it in place and pushes key and value; false
    // at the end (nothing pushed, the iterator stays).
    bool next(std::int32_t index);
    void newClosure(NativeFunction function, std::int32_t freeVariables);
    // False when the mask is over kMaxTypeMask bytes or has an unknown letter.
    bool setParamsCheck(std::int32_t index, std::int32_t count, const char* mask);
    void setNativeClosureName(std::int32_t index, const char* name);
    bool newClass(bool hasBase);
    bool setTypeTag(std::int32_t index, void* tag);
    bool getTypeTag(std::int32_t index, void*& tag) const;
    bool getBase(std::int32_t index);
    bool getClass(std::int32_t index);
    bool createInstance(std::int32_t index);
    bool setInstanceUserPointer(std::int32_t index, void* p);
    // With a tag, fails unless the instance's class or one of its bases carries it.
    bool getInstanceUserPointer(std::int32_t index, void*& out, void* tag = nullptr) const;
    bool setReleaseHook(std::int32_t index, ReleaseHook hook);
    // Pop a table (or null), make it the delegate of the table at index.
    bool setDelegate(std::int32_t index);

    // --- Handles -----------------------------------------------------------------------------
    bool getStackObject(std::int32_t index, Handle& out) const;
    void pushObject(const Handle& handle);
    void addRef(Handle& handle);
    // True when this released the last reference the handle held.
    bool release(Handle& handle);

    // --- Errors and introspection -------------------------------------------------------------
    // A script error from a native: returns the value natives return to report failure.
    std::int32_t throwError(std::string_view text);
    // Ends the whole run; nothing in the script can catch it.
    std::int32_t abortRun(std::string_view text);
    void getLastError();
    const std::string& lastErrorText() const { return m_lastErrorText; }
    // Whether the last failed call was ended by one of the machine's bounds rather than a script error.
    bool lastErrorAborted() const { return m_lastAborted; }
    bool stackInfo(std::int32_t level, StackInfo& out) const;
    // Pushes the value of the local at position index of call level level; its name, or null.
    const char* getLocal(std::int32_t level, std::int32_t index);
    std::int32_t collectGarbage();
    // Hosts charge what they allocate for scripts; false when the cap refuses it (the run aborts).
    bool charge(std::size_t bytes);
    void uncharge(std::size_t bytes);

    // Bulk work inside one instruction (copying, filling, compiling) counts as steps too, so that
    // the clock is still read about every 1,024 steps' worth of time: one step per 64 bytes.
    // Counted before the work: false when the run has been aborted (the work is then not done).
    // Outside any run nothing is counted.
    bool work(std::size_t bytes) { return spend(bytes / 64); }
    bool spend(std::uint64_t steps) {
        if (m_raised == Raised::Abort) return false;
        return m_sessions == 0 || steps == 0 || countSteps(steps);
    }
    bool inRun() const { return m_sessions > 0; }

    // One of the machine's kMaxOpenFiles, taken before a script's file is opened and given back
    // when it closes; false when all are taken.
    bool takeFileSlot() {
        if (m_openFiles >= kMaxOpenFiles) return false;
        ++m_openFiles;
        return true;
    }
    void giveFileSlot() {
        if (m_openFiles > 0) --m_openFiles;
    }
    std::int32_t openFiles() const { return m_openFiles; }

    // Printing through the print function, counted against the per-run output bound.
    void print(std::string_view text);

    // --- Internal (used by the compiler, objects and libraries) ---------------------------------
    Value& slot(std::int32_t index);
    const Value& slot(std::int32_t index) const;
    void pushValue(Value v);
    Value popValue();
    // Short texts (up to kInternedLength) give the machine's one string of that text.
    Value makeString(std::string_view text);
    // The text joined from two parts, without a copy of the joined text when it is not interned.
    Value joinStrings(std::string_view first, std::string_view second);
    // The strings of the intern table, which holds them weakly: a string leaves it when its last
    // reference goes.
    std::size_t internedStrings() const { return m_strings.size(); }
    // A table shape no table of this machine had before.
    std::uint64_t nextShape() { return ++m_shapes; }
    void forgetString(String* s);
    Value rootTable() const { return m_root; }
    Value newTableValue();
    Value newArrayValue();
    void gcLink(GcObject* o);
    void gcUnlink(GcObject* o);
    void freeLater(Object* o);
    bool callValue(const Value& function, const Value* args, std::int32_t nArgs, Value* result);
    // Raw: own slots only; Plain: also delegates, classes and default delegates; Meta: and `_get`/`_set`.
    enum class Lookup : std::uint8_t { Raw, Plain, Meta };
    // False when missing (raising the missing-index error when report) or on a raised error.
    bool getSlot(const Value& self, const Value& key, Value& out, Lookup lookup, bool report);
    bool setSlot(const Value& self, const Value& key, const Value& v, Lookup lookup, bool create);
    void raiseText(std::string_view text);
    void raiseAbort(std::string_view text);
    bool arith(std::uint8_t op, const Value& a, const Value& b, Value& out);
    bool raised() const { return m_raised != Raised::None; }
    std::string toText(const Value& v);
    bool toStringValue(const Value& v, Value& out);
    std::string describe(const Value& v);
    // describe, shortened past kMaxReportValue characters with "...".
    std::string describeShort(const Value& v);
    void setDefaultDelegate(Type type, Value table);
    std::uint32_t& randomState() { return m_random; }
    bool compare(const Value& a, const Value& b, std::int32_t& out);
    bool instanceOf(const Value& v, const Value& cls) const;
    Value makeInstance(Class* cls);

    // The metamethods' names, made once with the machine: arithmetic and comparisons on instances
    // look them up on every operation.
    enum MetaName {
        MetaAdd,
        MetaSub,
        MetaMul,
        MetaDiv,
        MetaModulo,
        MetaCmp,
        MetaGet,
        MetaSet,
        MetaToString,
        MetaCount
    };

private:
    enum class Raised : std::uint8_t { None, Script, Abort };
    struct Frame {
        GcObject* m_callee; // Closure or NativeClosure
        const Instruction* m_ip;
        std::int32_t m_base; // `this`; the function sits just below
        std::int32_t m_session;
        bool m_native;
        bool m_returnThis; // a constructor run: the call's result is the instance
    };
    // Frames in place, never moved: the interpreter keeps a pointer to the running one, and the
    // call depth bound fixes how many there can be.
    class FrameStack {
    public:
        std::size_t size() const { return m_size; }
        bool empty() const { return m_size == 0; }
        Frame& back() { return m_items[m_size - 1]; }
        const Frame& back() const { return m_items[m_size - 1]; }
        Frame& operator[](std::size_t i) { return m_items[i]; }
        const Frame& operator[](std::size_t i) const { return m_items[i]; }
        void push_back(const Frame& f) { m_items[m_size++] = f; }
        void pop_back() { --m_size; }
        // Only ever shrinks.
        void resize(std::size_t n) {
            if (n < m_size) m_size = n;
        }
        void clear() { m_size = 0; }

    private:
        Frame m_items[kMaxCallDepth + 1];
        std::size_t m_size = 0;
    };
    struct Trap {
        std::int32_t m_frame;
        std::int32_t m_top;
        const Instruction* m_target;
    };

    bool ensureStack(std::int32_t needed);
    std::int32_t absIndex(std::int32_t index) const;
    std::int32_t frameBottom() const;
    bool validIndex(std::int32_t index) const;
    bool apiDone(bool ok);
    Value makeStringUnchecked(std::string_view text);
    bool callSlot(std::int32_t function, std::int32_t nArgs);
    bool execute(std::int32_t firstFrame);
    bool enterClosure(std::int32_t function, std::int32_t nArgs, bool returnThis);
    bool invokeNative(std::int32_t function, std::int32_t nArgs);
    bool checkParams(const NativeClosure& native, std::int32_t base, std::int32_t nArgs);
    // At most two arguments after self.
    bool callMetamethod(const Value& self, MetaName name, const Value* args, std::int32_t nArgs, Value* result,
                        bool& found);
    bool countSteps(std::uint64_t n);
    // A loop's turn or a call: one step, and one more per kInstructionsPerStep instructions run
    // since the last one, so that a long body between two turns still reads the clock in time.
    bool countPassage();
    bool startRun();
    void raise(Value error);
    bool handleError(std::int32_t firstFrame);
    bool findInTableChain(const Table* t, const Value& key, Value& out, Lookup lookup, bool& failed);
    void reportError();
    void setLastError();
    void unwindTo(std::int32_t frame);
    void drainFrees();
    void freeAll();
    std::uint64_t nowMicros() const;
    bool getName(std::int32_t base, const Value& key, Value& out);
    bool setName(std::int32_t base, const Value& key, const Value& v);
    bool instantiate(std::int32_t function, std::int32_t nArgs, bool& entered);
    bool foreachStep(std::int32_t base, std::int32_t slot, bool& done);
    Value currentClassBase(const Frame& f) const;

    struct InternHash {
        using is_transparent = void;
        std::size_t operator()(const String* s) const { return s->hash(); }
        std::size_t operator()(std::string_view text) const { return hashBytes(text); }
    };
    struct InternEqual {
        using is_transparent = void;
        bool operator()(const String* a, const String* b) const { return a == b; }
        bool operator()(std::string_view a, const String* b) const { return a == b->view(); }
        bool operator()(const String* a, std::string_view b) const { return a->view() == b; }
    };

    VmOptions m_options;
    // First of the members, so that it goes last: every string leaves it when it is freed.
    std::unordered_set<String*, InternHash, InternEqual> m_strings;
    StackStorage m_stack{kMaxStack};
    std::int32_t m_top = 0;
    FrameStack m_frames;
    std::vector<Trap> m_traps;
    Value m_root;
    // Made once: every instantiation looks it up.
    Value m_constructorName;
    Value m_metaNames[MetaCount];
    Value m_defaultDelegates[16];
    Raised m_raised = Raised::None;
    Value m_errorValue;
    Value m_lastError;
    std::string m_lastErrorText;
    bool m_lastAborted = false;
    bool m_reportErrors = false;
    bool m_runReport = false;
    bool m_reported = false;
    PrintFunction m_print = nullptr;
    void* m_hostData = nullptr;
    std::int32_t m_sessions = 0;
    RunLimits m_limits;
    std::uint64_t m_steps = 0;
    std::uint64_t m_instructions = 0;
    std::uint64_t m_nextClockCheck = 0;
    std::uint64_t m_runStart = 0;
    std::size_t m_printed = 0;
    std::size_t m_memoryCap;
    std::size_t m_memoryUsed = 0;
    bool m_collecting = false;
    GcObject* m_gcHead = nullptr;
    std::vector<Object*> m_toFree;
    bool m_freeing = false;
    bool m_closing = false;
    std::uint32_t m_random = 1;
    std::uint64_t m_shapes = 0;
    struct RootSlotCache {
        const void* m_key;
        std::uint64_t m_shape;
        std::int32_t m_entry;
    };
    std::vector<RootSlotCache> m_rootSlots;
    std::int32_t m_openFiles = 0;

};

// The stack accessors every native call uses, inline for the binding's argument checks.
inline std::int32_t Vm::frameBottom() const
{
    if (!m_frames.empty() && m_frames.back().m_native)
        return m_frames.back().m_base;
    return 0;
}

inline std::int32_t Vm::absIndex(std::int32_t index) const
{
    if (index > 0)
        return frameBottom() + index - 1;
    return m_top + index;
}

inline bool Vm::validIndex(std::int32_t index) const
{
    std::int32_t i = absIndex(index);
    return i >= frameBottom() && i < m_top;
}

inline Value& Vm::slot(std::int32_t index)
{
    return m_stack[static_cast<std::size_t>(absIndex(index))];
}

inline const Value& Vm::slot(std::int32_t index) const
{
    return m_stack[static_cast<std::size_t>(absIndex(index))];
}

inline Type Vm::getType(std::int32_t index) const
{
    return validIndex(index) ? slot(index).m_type : Type::Null;
}

} // namespace sqvm
