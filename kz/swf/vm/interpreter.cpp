/*
 * Runs decoded ActionScript. For top-level code execute_block, and for functions
 * as_script_function::call, set up a frame and give it to run_range, which counts each action
 * against the player's budget and hands it to step. Actions exchange operands on the shared
 * as_environment stack, while registers sit in a window of the player's store that the frame opens
 * and closes. Names are looked up in the frame's With objects, locals and captured chain, then in
 * the target and the globals. Script calls and With bodies re-enter run_range, so a return or an
 * abort unwinds through flags tested after each action.
 */
#include "kz/swf/vm/interpreter.h"

#include "kz/swf/as_array.h"
#include "kz/swf/as_environment.h"
#include "kz/swf/as_string.h"
#include "kz/swf/builtin_tables.h"
#include "kz/swf/display/sprite_instance.h"
#include "kz/swf/native_table.h"
#include "kz/swf/player.h"
#include "kz/swf/root.h"
#include "kz/swf/vm/action_block.h"
#include "kz/swf/vm/opcodes.h"
#include "kz/swf/vm/value_ops.h"

#include "kz/base/kzLogSink.h"
#include "kz/base/kzMathDefs.h"

#include <algorithm>
#include <cmath>

namespace gameswf {

namespace {

// Locals of one call: only its own members are variables.
class as_activation final : public as_object {
public:
    explicit as_activation(player* owner) : as_object(owner) {}
    // Leaves out any prototype, so that a name the call has not defined falls through to the next
    // object of the scope chain instead of being answered by an inherited member.
    bool get_member(std::string_view name, as_value* out) override { return get_own_member(name, out); }

protected:
    bool own_member_answers(std::string_view) const override { return true; }
};

// `super` inside a method: members come from the parent class's prototype, calls keep `this`.
class as_super : public as_object {
public:
    // proto is the prototype above the running method's home, so a member read on `super` starts
    // one class up. this_value is kept apart because a method found that way must still run on the
    // original instance.
    as_super(player* owner, const as_value& this_value, as_object* proto, const as_value& constructor)
        : as_object(owner), m_this(this_value), m_constructor(constructor)
    {
        set_proto(proto);
    }
    bool get_member(std::string_view name, as_value* out) override { return get_member_default(name, out); }
    const as_value& this_value() const { return m_this; }
    const as_value& constructor() const { return m_constructor; }
    // Reports the two values this class adds to the base's. A new as_value field has to be added
    // both here and in clear_values, or a walk over the held values would miss it.
    void visit_values(void (*visit)(const as_value&, void*), void* context) const override
    {
        as_object::visit_values(visit, context);
        visit(m_this, context);
        visit(m_constructor, context);
    }
    void clear_values() override
    {
        as_object::clear_values();
        m_this = as_value();
        m_constructor = as_value();
    }

private:
    as_value m_this;
    as_value m_constructor;
};

// The state of one run of a block or function. Its raw pointers are borrowed: the block, the
// shared pointer behind block_ref and the outer chain must outlive the frame.
struct frame {
    root* movie = nullptr;
    player* owner = nullptr;
    as_environment* env = nullptr;
    const action_block* block = nullptr;
    // The block's owner (the running function's or the caller's), shared by functions defined here.
    const std::shared_ptr<const action_block>* block_ref = nullptr;
    // The scope chain, outermost first: the chain the function was defined in (the function's
    // own, not copied), the call's locals, then the With objects entered here.
    const std::vector<as_value>* outer = nullptr;
    // A function call: it has a locals object, made when first needed, since most calls keep
    // their locals in registers.
    bool has_locals = false;
    // Undefined until locals_of makes the object; the look-ups skip it while it is not an object.
    as_value locals;
    std::vector<as_value> withs;
    as_value this_value;
    // The object timeline actions work on. It is also asked for a variable after the scope chain,
    // and takes new variables that no scope object has.
    as_value target;
    // The target before SetTarget: an empty SetTarget path returns to it.
    as_value original_target;
    // The running function, from which make_super finds the class. It stays undefined in top-level
    // code, where `super` is therefore undefined too.
    as_value callee;
    // The frame's window of the player's registers.
    int register_base = 0;
    int register_count = 0;
    as_value result;
    // Set by Return. A With body runs in a nested run_range, so leaving one range is not enough:
    // the outer ranges read this flag to stop as well.
    bool returned = false;

    frame() = default;
    // A copy would close the same register window a second time in its destructor.
    frame(const frame&) = delete;
    frame& operator=(const frame&) = delete;
    ~frame()
    {
        // Zero means no window was opened, as in get_variable_path, which uses a frame for
        // look-ups alone.
        if (register_count > 0)
            owner->close_registers(register_base);
    }
    void open_registers(int count)
    {
        register_count = count;
        register_base = owner->open_registers(count);
    }
    // The index counts from the window's start: with a base of 8, index 3 is the player's register
    // 11. Going through the owner on each access means no pointer into the store is kept while
    // calls open further windows.
    as_value& reg(int index) { return owner->register_at(register_base + index); }
};

// Declared ahead because step runs the body of a With through it.
void run_range(frame& f, int begin, int end);

// The first object of the scope chain, innermost first, that `accept` takes; null when none does.
template <class Accept>
as_object* find_in_scope(const frame& f, Accept&& accept)
{
    // With withs [A, B] and an outer chain [C, D] the order is B, A, locals, D, C. The `i-- > 0`
    // test visits index 0 last and ends without wrapping, for an empty vector too.
    for (size_t i = f.withs.size(); i-- > 0;) {
        as_object* object = f.withs[i].to_object();
        if (object != nullptr && accept(object))
            return object;
    }
    if (as_object* object = f.locals.to_object(); object != nullptr && accept(object))
        return object;
    if (f.outer != nullptr) {
        for (size_t i = f.outer->size(); i-- > 0;) {
            as_object* object = (*f.outer)[i].to_object();
            if (object != nullptr && accept(object))
                return object;
        }
    }
    return nullptr;
}

// The first object a variable's look-up asks: the innermost object of the scope chain, else the
// target.
as_object* first_scope_object(const frame& f)
{
    // The order must stay that of find_in_scope. get_variable reads its cache on this one object
    // before walking the chain, so a different order here could let an outer variable win over an
    // inner one of the same name.
    for (size_t i = f.withs.size(); i-- > 0;) {
        if (as_object* object = f.withs[i].to_object())
            return object;
    }
    if (as_object* object = f.locals.to_object())
        return object;
    if (f.outer != nullptr) {
        for (size_t i = f.outer->size(); i-- > 0;) {
            if (as_object* object = (*f.outer)[i].to_object())
                return object;
        }
    }
    return f.target.to_object();
}

// The cache slot is the instruction's index, found by subtracting pointers: `ins` has to be a
// reference into the block's own code, not a copy of the instruction.
member_cache& cache_of(const frame& f, const instruction& ins)
{
    return f.block->cache_at(static_cast<size_t>(&ins - f.block->code().data()));
}

// Where `var` stores: the call's locals, else (top-level code) the target.
as_object* locals_of(frame& f)
{
    // Top-level code has no locals object, so its `var` makes a member of the target.
    if (!f.has_locals)
        return f.target.to_object();
    // Made once and then reused: functions defined during the call capture this same object, and
    // so see later changes to the locals.
    if (f.locals.is_undefined())
        f.locals = as_value(new as_activation(f.owner));
    return f.locals.to_object();
}

// A name operand popped from the stack: a text is read in place, any other value converted once.
class name_operand {
public:
    // The value is moved into the member before its text is viewed, so the view refers to storage
    // that lives as long as this operand.
    explicit name_operand(as_value value) : m_value(std::move(value))
    {
        if (m_value.is_string()) {
            m_view = m_value.text_view();
        } else {
            m_text = m_value.to_string();
            m_view = m_text;
        }
    }
    // A name folded into the action: the block's constant, read in place.
    explicit name_operand(const push_item& constant) : m_view(constant.value.text_view()) {}
    // The view may point into this object's own m_value or m_text, so a copy's view would point
    // into the original.
    name_operand(const name_operand&) = delete;
    name_operand& operator=(const name_operand&) = delete;
    std::string_view view() const { return m_view; }

private:
    as_value m_value;
    std::string m_text;
    std::string_view m_view;
};

name_operand constant_name(const frame& f, const instruction& ins)
{
    // ins.name is an index into the block's push items and must not be negative; callers test that
    // first. With copying deleted, returning by value relies on C++17 building the object directly
    // in the caller.
    return name_operand(f.block->items()[static_cast<size_t>(ins.name)]);
}

bool is_path(std::string_view name)
{
    // Taken alone, these two count as plain names. Otherwise a single separator is enough to make
    // a path, as in "a.b", "/a" or "a:b".
    if (name == "." || name == "..")
        return false;
    // A plain loop: find_first_of searches the set once per character, on every variable read.
    for (const char c : name) {
        if (c == '.' || c == '/' || c == ':')
            return true;
    }
    return false;
}

// Builds the `super` object for the running function. For class B extending A, a method stored in
// B.prototype has that object as its home: the result looks up members from A.prototype, and its
// constructor is A, which Extends stored in B.prototype as `__constructor__`.
as_value make_super(frame& f)
{
    as_script_function* callee = dynamic_cast<as_script_function*>(f.callee.to_object());
    if (callee == nullptr)
        return as_value();
    // A constructor's class is its own prototype once Extends has run on it; a method's is the
    // object it was stored in.
    as_value own_proto;
    as_object* home = callee->home();
    // Only own members are asked. An inherited `__constructor__` would belong to a class further
    // up, and `super` would then skip a level.
    if (callee->get_own_member("prototype", &own_proto) && own_proto.is_object() && own_proto.to_object()->has_own_member("__constructor__"))
        home = own_proto.to_object();
    // A function that was not stored as a method and is not an extended class has no parent to
    // offer.
    if (home == nullptr)
        return as_value();
    as_value constructor;
    home->get_own_member("__constructor__", &constructor);
    return as_value(new as_super(f.owner, f.this_value, home->get_proto(), constructor));
}

// With a cache, the variable's holder in the first scope object is remembered there; fixed_name
// when the action uses the cache with no other name (see read_cached).
as_value get_variable(frame& f, std::string_view name, member_cache* cache = nullptr, bool fixed_name = false);

// One part of a path from `current`: ".." is the parent clip, "." the clip itself.
bool step_path(frame& f, as_value& current, bool& first, std::string_view part)
{
    // Empty parts are skipped, so "a//b" reads as "a/b" and a trailing separator changes nothing.
    // A "." matters only at the start, where it picks the target.
    if (part.empty() || part == ".") {
        if (first && part == ".") {
            current = f.target;
            first = false;
        }
        return true;
    }
    if (part == "..") {
        if (first) {
            current = f.target;
            first = false;
        }
        // From here ".." is an ordinary read of the `_parent` member. `first` is already false, so
        // it is read from the target or from the clip reached so far, not looked up as a variable.
        part = "_parent";
    }
    if (first) {
        // The first part goes through the whole variable look-up, which is how "_root.a" or
        // "this.x" get their start. The part holds no separator by now, so get_variable does not
        // come back to resolve_path.
        current = get_variable(f, part);
        first = false;
    } else {
        as_value next;
        if (!get_member_of(f.movie, current, part, &next))
            return false;
        current = next;
    }
    // A part that yields undefined ends the path, since nothing can be read from it.
    return !current.is_undefined();
}

// Writes `out` on success alone. Success does not promise a defined value: an empty path has no
// part to look up and gives undefined.
bool resolve_path(frame& f, std::string_view path, as_value* out)
{
    // Dot paths ("a.b.c", "_root.a") split at dots; slash paths ("/a/b:c", "../b") at slashes
    // and the colon, with dots inside a slash part read as a dot path.
    as_value current;
    size_t start = 0;
    bool first = true;
    if (!path.empty() && path[0] == '/') {
        // A leading slash starts at the root, and clearing `first` makes the next part a member
        // read there instead of a variable look-up. For "/a/b:c" the parts are a, b and c.
        current = as_value(f.movie->get_root_object());
        start = 1;
        first = false;
    }
    // One slash or colon anywhere decides how the whole path is split: "a.b:c" gives "a.b" and
    // "c", and the first of these is then split at its dot.
    const bool slash = path.find_first_of("/:") != std::string_view::npos;
    // The `<=` lets the part after a trailing separator run as an empty one. The last part moves
    // start to size + 1, which ends the loop.
    while (start <= path.size()) {
        size_t stop = path.find_first_of(slash ? "/:" : ".", start);
        if (stop == std::string_view::npos)
            stop = path.size();
        const std::string_view part = path.substr(start, stop - start);
        // ".." is kept whole: split at its dots it would become three empty parts, which step_path
        // skips, and the step to the parent would be lost.
        if (slash && part != ".." && part.find('.') != std::string_view::npos) {
            size_t dot_start = 0;
            while (dot_start <= part.size()) {
                size_t dot = part.find('.', dot_start);
                if (dot == std::string_view::npos)
                    dot = part.size();
                if (!step_path(f, current, first, part.substr(dot_start, dot - dot_start)))
                    return false;
                dot_start = dot + 1;
            }
        } else if (!step_path(f, current, first, part)) {
            return false;
        }
        start = stop + 1;
    }
    *out = current;
    return true;
}

// With a cache, the look-up remembers where the first scope object holds the name: a name found
// there again skips the walk (a remembered name is neither a path nor one of the names below).
as_value get_variable(frame& f, std::string_view name, member_cache* cache, bool fixed_name)
{
    as_value value;
    as_object* first = cache != nullptr ? first_scope_object(f) : nullptr;
    // Reading the cache ahead of the path and special-name tests works because those names return
    // before `remember` is reached.
    if (first != nullptr && first->read_cached(name, *cache, &value, fixed_name))
        return value;
    if (is_path(name)) {
        as_value found;
        resolve_path(f, name, &found);
        return found;
    }
    // These names are answered before the scope chain, so a variable with one of these names does
    // not hide them from a plain read.
    if (name_is(name, "this"))
        return f.this_value;
    if (name_is(name, "_global"))
        return as_value(f.movie->get_global());
    if (name_is(name, "_root") || name_is(name, "_level0"))
        return as_value(f.movie->get_root_object());
    if (name_is(name, "super"))
        return make_super(f);
    if (first != nullptr)
        first->remember(name, *cache);
    // Reads accept inherited members, through get_member, while has_variable and delete_variable
    // look at own members.
    if (find_in_scope(f, [&](as_object* object) { return object->get_member(name, &value); }) != nullptr)
        return value;
    // After the chain come the target, the global object and then the native table, so a script
    // variable found earlier takes the place of a native function of the same name.
    if (as_object* target = f.target.to_object()) {
        if (target->get_member(name, &value))
            return value;
    }
    if (f.movie->get_global()->get_member(name, &value))
        return value;
    if (const as_c_function_ptr native = native_table::find(name))
        return f.owner->native_value(native);
    return as_value();
}

// Whether a scope object has the name as a variable: its own members and, for a clip, its
// display properties and children.
bool has_variable(as_object* object, std::string_view name)
{
    // Inherited members do not count. Assigning inside a With to a name its object merely inherits
    // therefore goes on to the next scope object, or ends at the target.
    if (object->has_own_member(name))
        return true;
    if (!object->is_character())
        return false;
    if (find_display_property(name) != PROP_NONE)
        return true;
    // The cast relies on is_clip having been tested first; a character that is not a clip is not
    // asked for children.
    return object->is_clip() && static_cast<sprite_instance*>(object)->child_by_name(name) != nullptr;
}

// Assigns without declaring: a name no scope object has is made on the target, not in the call's
// locals. `x = 1` in a function with no x in its chain thus sets x on the clip.
void set_variable(frame& f, std::string_view name, const as_value& value)
{
    if (is_path(name)) {
        // Splits off the last part as the member to set: "a.b:c" is cut at 3 into the owner "a.b"
        // and the member "c". For "/x" the cut is 0 and the owner is the root. If the owner is not
        // found or is not an object, nothing is stored.
        const size_t cut = name.find_last_of("./:");
        as_value owner;
        if (cut == 0 && name[0] == '/')
            owner = as_value(f.movie->get_root_object());
        else if (!resolve_path(f, name.substr(0, cut), &owner))
            return;
        if (as_object* object = owner.to_object())
            object->set_member(name.substr(cut + 1), value);
        return;
    }
    const auto has_name = [&](as_object* object) { return has_variable(object, name); };
    if (as_object* object = find_in_scope(f, has_name)) {
        object->set_member(name, value);
        return;
    }
    if (as_object* target = f.target.to_object())
        target->set_member(name, value);
}

// Goes past the With objects and the captured chain, so a `var` inside a With still makes a local
// of the call.
void define_local(frame& f, std::string_view name, const as_value& value)
{
    if (as_object* locals = locals_of(f))
        locals->set_member(name, value);
}

bool delete_variable(frame& f, std::string_view name)
{
    // The innermost object that owns the name decides the result, even when it refuses the
    // deletion; objects further out are not tried after it.
    if (as_object* object = find_in_scope(f, [&](as_object* o) { return o->has_own_member(name); }))
        return object->delete_member(name);
    as_object* target = f.target.to_object();
    if (target != nullptr && target->has_own_member(name))
        return target->delete_member(name);
    as_object* global = f.movie->get_global();
    return global->has_own_member(name) && global->delete_member(name);
}

GAMESWF_ALWAYS_INLINE bool push(frame& f, const as_value& value)
{
    // The limit is tested before the push, so the stack does not grow past max_stack here. On
    // false the run is being aborted and the caller must stop adding values.
    if (f.env->size() >= f.owner->limits().max_stack) {
        f.owner->abort_entry("stack budget");
        return false;
    }
    f.env->push(value);
    return true;
}

// The function value's call with `nargs` arguments below the call's operands, whose argument 0
// is at first_arg_index. Not a function: undefined.
as_value call_value(frame& f, const as_value& function, const as_value& this_value, int nargs, int first_arg_index)
{
    as_function* callee = function.to_function();
    if (callee == nullptr)
        return as_value();
    // The call can run script that overwrites the variable `function` came from. This copy holds
    // the function until the call returns.
    const as_value keep_alive = function;
    return callee->call(this_value, f.env, nargs, first_arg_index);
}

// Clamps a count popped from the stack to the elements below `reserved` operands.
int clamp_count(frame& f, const as_value& count, int reserved)
{
    // `reserved` counts the operands still lying above the counted values. With 5 values on the
    // stack, 2 reserved and a count of 7, the underflow is noted and 3 is returned; a negative
    // count gives 0.
    const int wanted = kz::truncateToInt32(count.to_number());
    const int available = std::max(f.env->size() - reserved, 0);
    if (wanted > available)
        f.env->count_underflow();
    return std::clamp(wanted, 0, available);
}

// Runs a constructor on a new object. A script constructor's return value is ignored and the new
// instance is the result; a value that is not a function gives undefined.
as_value construct(frame& f, const as_value& constructor, int nargs, int first_arg_index)
{
    as_function* callee = constructor.to_function();
    if (callee == nullptr)
        return as_value();
    as_object* object = new as_object(f.owner);
    as_value proto;
    // The prototype is set before the call, so the constructor's body can already use the class's
    // methods. Without an object there, the instance gets Object's prototype.
    if (callee->get_member("prototype", &proto) && proto.is_object())
        object->set_proto(proto.to_object());
    else
        object->set_proto(f.movie->get_prototype(PROTO_OBJECT));
    // Held in a value before any script runs, so the new object does not depend on the constructor
    // storing it somewhere.
    const as_value instance(object);
    const as_value result = call_value(f, constructor, instance, nargs, first_arg_index);
    // Native constructors make their own object.
    if (dynamic_cast<as_c_function*>(callee) != nullptr && result.is_object())
        return result;
    return instance;
}

void enumerate(frame& f, const as_value& value)
{
    // The end marker goes in first, below the names, so a script's loop meets it after the last
    // one. A value that is not an object gives the marker alone.
    f.env->push(as_value::null());
    as_object* object = value.to_object();
    if (object == nullptr)
        return;
    std::vector<std::string> names;
    std::vector<std::string> seen;
    if (object->is_array()) {
        for (int i = 0; i < static_cast<as_array*>(object)->size(); ++i)
            names.push_back(std::to_string(i));
    }
    int depth = 0;
    // The depth bound ends the walk even if script has linked prototypes into a loop.
    for (as_object* o = object; o != nullptr && depth < 256; o = o->get_proto(), ++depth) {
        for (int i = 0; i < o->member_count(); ++i) {
            std::string folded = fold_name(o->member_name(i));
            if (std::find(seen.begin(), seen.end(), folded) != seen.end())
                continue;
            // Recorded before the flag is tested, so a hidden member nearer the object also keeps
            // an inherited one of the same name out of the list.
            seen.push_back(std::move(folded));
            if ((o->member_flags(i) & DONT_ENUM) == 0)
                names.push_back(o->member_name(i));
        }
    }
    // The loop pops the names: pushed last first so that they come out in table order.
    for (size_t i = names.size(); i-- > 0;) {
        if (!push(f, as_value(names[i])))
            return;
    }
}

bool instance_of(const as_value& value, const as_value& constructor)
{
    as_object* object = value.to_object();
    as_object* ctor = constructor.to_object();
    if (object == nullptr || ctor == nullptr)
        return false;
    as_value proto;
    if (!ctor->get_member("prototype", &proto) || !proto.is_object())
        return false;
    // The prototype chain is asked first; the interface lists matter only when the class itself is
    // not on it.
    if (object->has_proto(proto.to_object()))
        return true;
    // Interfaces named by ImplementsOp on the classes of the chain.
    int depth = 0;
    for (as_object* p = object->get_proto(); p != nullptr && depth < 256; p = p->get_proto(), ++depth) {
        as_value list;
        if (p->get_own_member("__implements__", &list) && list.is_object() && list.to_object()->is_array()) {
            for (const as_value& iface : static_cast<as_array*>(list.to_object())->elements()) {
                // An interface matches by identity: the list holds the constructor values that
                // ImplementsOp stored.
                if (iface.to_object() == ctor)
                    return true;
            }
        }
    }
    return false;
}

// Makes a function value with a prototype object of its own. def_index selects the definition in
// the block, which the function shares through block_ref.
as_value make_function(frame& f, int def_index)
{
    // The new function's chain is this frame's whole chain, locals included so that it sees
    // the variables this call defines later.
    std::vector<as_value> chain;
    // Copied in the order find_in_scope expects, outermost first: outer chain, locals, With
    // objects. The new function's call then searches it from the end and meets the names in the
    // order they have here.
    if (f.outer != nullptr)
        chain = *f.outer;
    if (f.has_locals)
        chain.push_back(as_value(locals_of(f)));
    chain.insert(chain.end(), f.withs.begin(), f.withs.end());
    // The current target is captured as well: the body later works on the clip in force at this
    // definition, not on the caller's.
    auto* function = new as_script_function(f.owner, f.movie, *f.block_ref, def_index, std::move(chain), f.target);
    const as_value value(function);
    function->set_proto(f.movie->get_prototype(PROTO_FUNCTION));
    as_object* proto = new as_object(f.owner);
    proto->set_proto(f.movie->get_prototype(PROTO_OBJECT));
    // The function and its prototype refer to each other from here on. DONT_ENUM keeps both links
    // out of enumerate's names.
    proto->init_member("constructor", value, DONT_ENUM);
    function->init_member("prototype", as_value(proto), DONT_ENUM);
    function->set_name(f.block->functions()[static_cast<size_t>(def_index)].name);
    return value;
}

// Logs an action that has no effect here beyond taking its operands off the stack.
void no_target(const instruction& ins)
{
    KZ_LOG_DEBUG("%s: no target\n", opcode_name(ins.op));
}

void pop_n(frame& f, int count)
{
    for (int i = 0; i < count; ++i)
        f.env->pop();
}

character* as_character(const as_value& value)
{
    as_object* object = value.to_object();
    // The is_character test has to come before the cast, which checks nothing itself. as_clip
    // follows the same pattern.
    return object != nullptr && object->is_character() ? static_cast<character*>(object) : nullptr;
}

sprite_instance* as_clip(const as_value& value)
{
    as_object* object = value.to_object();
    return object != nullptr && object->is_clip() ? static_cast<sprite_instance*>(object) : nullptr;
}

// The character an action names: a character, the current target for an empty text, else a
// path from the current target.
character* find_target(frame& f, const as_value& value)
{
    if (character* c = as_character(value))
        return c;
    // Any other value is read as text. What the path leads to counts only if it is a character; a
    // path to a number, for example, gives null.
    const std::string path = value.to_string();
    if (path.empty())
        return as_character(f.target);
    as_value found;
    if (!resolve_path(f, path, &found) && !is_path(path))
        found = get_variable(f, path);
    return as_character(found);
}

void set_target(frame& f, const as_value& path)
{
    if (path.is_string() && path.text_view().empty()) {
        f.target = f.original_target;
        return;
    }
    // When nothing is found the target stays as it was, so the actions that follow still work on
    // the earlier clip.
    if (character* c = find_target(f, path)) {
        f.target = as_value(static_cast<as_object*>(c));
        return;
    }
    KZ_LOG_DEBUG("SetTarget: no clip '%s'\n", path.to_string().c_str());
}

void goto_target_frame(frame& f, const as_value& frame_value, bool play)
{
    sprite_instance* clip = as_clip(f.target);
    if (clip == nullptr)
        return;
    const int index = clip->find_frame(frame_value);
    // An unknown frame or label leaves the clip alone, its playing state included.
    if (index < 0)
        return;
    clip->set_playing(play);
    clip->goto_frame(index);
}

as_value property_of(frame& f, const as_value& target, const as_value& index)
{
    character* c = find_target(f, target);
    const int id = kz::truncateToInt32(index.to_number());
    // The range test guards the cast to display_property below. A fractional index is truncated
    // first, so 5.9 reads property 5.
    if (c == nullptr || id < 0 || id >= PROP_INDEXED_COUNT)
        return as_value();
    return c->get_property(static_cast<display_property>(id));
}

// One action. Returns false to leave the range (Return, End). Inlined into the range's loop, so
// that an action sets up no frame of its own and the loop keeps its state in registers.
GAMESWF_ALWAYS_INLINE bool step(frame& f, const instruction& ins, int& pc)
{
    as_environment& env = *f.env;
    player* owner = f.owner;
    // pc already names the next instruction here. Most actions leave it alone; Jump, If, function
    // definitions and With set it to an absolute index in the block's code.
    switch (ins.op) {
    case OP_END:
        return false;
    case OP_PUSH: {
        const auto& items = f.block->items();
        // ins.a is the first item and ins.b the number of items: a = 4 and b = 2 push items 4 and
        // 5, leaving 5 on top. A register item is read now, so it gives the register's current
        // value.
        for (int i = 0; i < ins.b; ++i) {
            const push_item& item = items[static_cast<size_t>(ins.a + i)];
            if (!push(f, item.reg >= 0 ? f.reg(item.reg) : item.value))
                return false;
        }
        return true;
    }
    case OP_POP:
        env.pop();
        return true;
    case OP_PUSH_DUPLICATE: {
        // A copy, so that the value being pushed does not refer into the stack while it grows.
        const as_value top = env.top();
        return push(f, top);
    }
    case OP_STACK_SWAP: {
        as_value a = env.pop();
        as_value b = env.pop();
        env.push(a);
        env.push(b);
        return true;
    }
    case OP_JUMP:
        pc = ins.a;
        return true;
    case OP_IF:
        if (env.pop().to_bool())
            pc = ins.a;
        return true;
    case OP_STORE_REGISTER:
        // The value stays on the stack, so a store can be part of a larger expression.
        f.reg(ins.a) = env.top();
        return true;
    case OP_CONSTANT_POOL:
        // Nothing is left to do at run time: push items carry their value or their register
        // number.
        return true;
    case OP_ADD:
    case OP_SUBTRACT:
    case OP_MULTIPLY:
    case OP_DIVIDE:
    case OP_MODULO:
    case OP_ADD2:
    case OP_BIT_AND:
    case OP_BIT_OR:
    case OP_BIT_XOR:
    case OP_BIT_LSHIFT:
    case OP_BIT_RSHIFT:
    case OP_BIT_URSHIFT:
    case OP_EQUALS:
    case OP_EQUALS2:
    case OP_STRICT_EQUALS:
    case OP_LESS:
    case OP_LESS2:
    case OP_GREATER:
    case OP_STRING_EQUALS:
    case OP_STRING_LESS:
    case OP_STRING_GREATER:
    case OP_STRING_ADD:
    case OP_AND:
    case OP_OR: {
        // The top of the stack is the right operand: for 10 - 3, a is 3 and b is 10, hence the
        // order (b, a) in both calls below.
        const as_value a = env.pop();
        const as_value b = env.pop();
        as_value result;
        // Two numbers try number_op first. When it returns false, or when either operand is not a
        // number, binary_op does the work.
        if (!a.is_number() || !b.is_number() || !number_op(ins.op, b.to_number(), a.to_number(), &result)) {
            result = binary_op(ins.op, b, a);
            // Joining texts can double their size with each action, so a text result is put to the
            // player's budget before it reaches the stack.
            if (result.is_string() && !owner->allow_text(static_cast<int64_t>(result.text_view().size())))
                result = as_value("");
        }
        env.push(result);
        return true;
    }
    case OP_NOT:
        env.push(as_value(!env.pop().to_bool()));
        return true;
    case OP_INCREMENT:
        env.push(as_value(env.pop().to_number() + 1.0f));
        return true;
    case OP_DECREMENT:
        env.push(as_value(env.pop().to_number() - 1.0f));
        return true;
    case OP_TO_INTEGER:
        env.push(as_value(static_cast<float>(kz::truncateToInt32(env.pop().to_number()))));
        return true;
    case OP_TO_NUMBER:
        env.push(as_value(env.pop().to_number()));
        return true;
    case OP_TO_STRING:
        env.push(as_value(env.pop().to_string()));
        return true;
    case OP_TYPE_OF:
        env.push(as_value(env.pop().type_name()));
        return true;
    case OP_STRING_LENGTH:
    case OP_MB_STRING_LENGTH:
        // Lengths count UTF-16 units, not bytes: "é" takes two bytes in UTF-8 and counts 1, while
        // a character outside the basic plane counts 2.
        env.push(as_value(static_cast<float>(utf8_to_utf16(env.pop().to_string()).size())));
        return true;
    case OP_STRING_EXTRACT:
    case OP_MB_STRING_EXTRACT: {
        const int count = kz::truncateToInt32(env.pop().to_number());
        // Script positions start at 1. The subtraction is done in 64 bits because the smallest
        // 32-bit integer minus 1 would overflow.
        const int64_t index = int64_t{kz::truncateToInt32(env.pop().to_number())} - 1;
        const std::u16string text = utf8_to_utf16(env.pop().to_string());
        const int start = static_cast<int>(std::clamp<int64_t>(index, 0, static_cast<int64_t>(text.size())));
        // A negative count takes the rest of the text. For "hello", position 2 and count 3, start
        // is 1 and length is min(3, 4) = 3, giving "ell"; a position past the end gives an empty
        // text.
        const int length = count < 0 ? static_cast<int>(text.size()) - start : std::min(count, static_cast<int>(text.size()) - start);
        env.push(as_value(utf16_to_utf8(std::u16string_view(text).substr(static_cast<size_t>(start), static_cast<size_t>(length)))));
        return true;
    }
    case OP_CHAR_TO_ASCII:
    case OP_MB_CHAR_TO_ASCII: {
        const std::u16string text = utf8_to_utf16(env.pop().to_string());
        // The code of the first UTF-16 unit; an empty text has none and gives NaN.
        env.push(text.empty() ? as_value(NAN) : as_value(static_cast<float>(text[0])));
        return true;
    }
    case OP_ASCII_TO_CHAR:
    case OP_MB_ASCII_TO_CHAR: {
        // Keeps the low 16 bits: 65601 becomes 65, which is "A".
        const char16_t unit = static_cast<char16_t>(kz::truncateToInt32(env.pop().to_number()));
        env.push(as_value(utf16_to_utf8(std::u16string_view(&unit, 1))));
        return true;
    }
    case OP_GET_VARIABLE: {
        // A folded name pops nothing, so the stack grows and the budget is checked through push.
        // The other form replaces the name by its value and leaves the size unchanged.
        if (ins.name >= 0)
            return push(f, get_variable(f, constant_name(f, ins).view(), &cache_of(f, ins), true));
        const name_operand name(env.pop());
        env.push(get_variable(f, name.view(), &cache_of(f, ins)));
        return true;
    }
    case OP_SET_VARIABLE: {
        const as_value value = env.pop();
        const name_operand name(env.pop());
        set_variable(f, name.view(), value);
        return true;
    }
    case OP_DEFINE_LOCAL: {
        const as_value value = env.pop();
        const name_operand name(env.pop());
        define_local(f, name.view(), value);
        return true;
    }
    case OP_DEFINE_LOCAL2: {
        const name_operand name(env.pop());
        as_object* locals = locals_of(f);
        // A declaration without a value: repeating `var x` must not reset an x that already holds
        // something.
        if (locals != nullptr && !locals->has_own_member(name.view()))
            locals->set_member(name.view(), as_value());
        return true;
    }
    case OP_GET_MEMBER: {
        // With a folded name the object itself is on top; otherwise the name lies above it.
        const name_operand name = ins.name >= 0 ? constant_name(f, ins) : name_operand(env.pop());
        const as_value object = env.pop();
        as_value value;
        as_object* holder = object.to_object();
        member_cache& cache = cache_of(f, ins);
        if (holder == nullptr || !holder->read_cached(name.view(), cache, &value, ins.name >= 0)) {
            // Values that are not objects have no holder to cache on, but still go through
            // get_member_of.
            get_member_of(f.movie, object, name.view(), &value);
            if (holder != nullptr)
                holder->remember(name.view(), cache);
        }
        env.push(std::move(value));
        return true;
    }
    case OP_SET_MEMBER: {
        const as_value value = env.pop();
        const name_operand name(env.pop());
        const as_value object = env.pop();
        if (as_object* target = object.to_object()) {
            member_cache& cache = cache_of(f, ins);
            // The member is remembered after the store, because set_member may be what creates it.
            if (!target->write_cached(name.view(), cache, value)) {
                target->set_member(name.view(), value);
                target->remember(name.view(), cache);
            }
        }
        return true;
    }
    case OP_DELETE: {
        const name_operand name(env.pop());
        as_object* object = env.pop().to_object();
        env.push(as_value(object != nullptr && object->delete_member(name.view())));
        return true;
    }
    case OP_DELETE2: {
        const name_operand name(env.pop());
        env.push(as_value(delete_variable(f, name.view())));
        return true;
    }
    case OP_CALL_FUNCTION:
    case OP_NEW_OBJECT: {
        // Stack: arguments, count, name (top). The name stays on top during the call.
        const name_operand name(env.top(0));
        // With a size of 10 and 3 arguments, the name is at 9, the count at 8 and the arguments at
        // 7, 6 and 5, argument 0 uppermost. So `first` is 7, and the stack is cut back to 5 before
        // the result is pushed.
        const int base_size = env.size();
        const int nargs = clamp_count(f, env.top(1), 2);
        const int first = base_size - 3;
        const as_value function = get_variable(f, name.view(), &cache_of(f, ins));
        as_value result;
        if (ins.op == OP_NEW_OBJECT) {
            result = construct(f, function, nargs, first);
        } else if (!function.is_function()) {
            KZ_LOG_DEBUG("call of '%.*s', which is not a function\n", static_cast<int>(name.view().size()), name.view().data());
        } else {
            // A call by plain name runs with the current target as `this`.
            result = call_value(f, function, f.target, nargs, first);
        }
        // Cut to a size computed before the call, not by popping. The max covers a stack too short
        // to hold both the count and the name.
        env.truncate(std::max(base_size - 2 - nargs, 0));
        env.push(result);
        return true;
    }
    case OP_CALL_METHOD:
    case OP_NEW_METHOD: {
        // Stack: arguments, count, object, name (top): the name on top, its object below.
        const as_value name_value = env.top(0);
        const as_value object = env.top(1);
        const int base_size = env.size();
        const int nargs = clamp_count(f, env.top(2), 3);
        // One operand more than in a plain call: with a size of 10 and 2 arguments, the name is at
        // 9, the object at 8, the count at 7 and the arguments at 6 and 5.
        const int first = base_size - 4;
        const name_operand name(name_value);
        as_value function;
        as_value this_value = object;
        // Without a name the object itself is the function to call. This is how `super(...)`
        // arrives: the parent's constructor is taken from the super object and runs on the
        // original instance.
        if (name_value.is_undefined() || name.view().empty()) {
            function = object;
            if (auto* super = dynamic_cast<as_super*>(object.to_object())) {
                function = super->constructor();
                this_value = super->this_value();
            }
        } else {
            get_member_of(f.movie, object, name.view(), &function);
            // For `super.name(...)` the function was found from the parent's prototype, but `this`
            // must be the instance, not the super object.
            if (auto* super = dynamic_cast<as_super*>(object.to_object()))
                this_value = super->this_value();
        }
        as_value result;
        if (ins.op == OP_NEW_METHOD)
            result = construct(f, function, nargs, first);
        else if (function.is_function())
            result = call_value(f, function, this_value, nargs, first);
        else
            KZ_LOG_DEBUG("method '%.*s' is not a function\n", static_cast<int>(name.view().size()), name.view().data());
        env.truncate(std::max(base_size - 3 - nargs, 0));
        env.push(result);
        return true;
    }
    case OP_RETURN:
        f.result = env.pop();
        f.returned = true;
        return false;
    case OP_INIT_ARRAY: {
        const int count = clamp_count(f, env.pop(), 0);
        if (!owner->allow_elements(count)) {
            // A refused array still consumes its elements and leaves one value, so the operands
            // below it stay in place.
            pop_n(f, count);
            env.push(as_value());
            return true;
        }
        as_array* array = new as_array(owner);
        const as_value value(array);
        array->set_proto(f.movie->get_prototype(PROTO_ARRAY));
        // Sized first, so that elements can be stored by index; the first value popped becomes
        // element 0.
        array->resize(count);
        for (int i = 0; i < count; ++i)
            array->elements()[static_cast<size_t>(i)] = env.pop();
        env.push(value);
        return true;
    }
    case OP_INIT_OBJECT: {
        const int pairs = std::min(std::max(kz::truncateToInt32(env.pop().to_number()), 0), env.size() / 2);
        as_object* object = new as_object(owner);
        const as_value value(object);
        object->set_proto(f.movie->get_prototype(PROTO_OBJECT));
        // Popped last pair first: stored in the order they were written.
        std::vector<std::pair<std::string, as_value>> members;
        for (int i = 0; i < pairs; ++i) {
            // Popped in a statement of its own: the value lies above its name, and C++ does not
            // fix the order in which one call's arguments are evaluated.
            as_value member = env.pop();
            members.emplace_back(env.pop().to_string(), std::move(member));
        }
        for (size_t i = members.size(); i-- > 0;)
            object->set_member(members[i].first, members[i].second);
        env.push(value);
        return true;
    }
    case OP_ENUMERATE:
        // Enumerate finds its object by a variable name or path; Enumerate2 takes the object from
        // the stack.
        enumerate(f, get_variable(f, env.pop().to_string()));
        return true;
    case OP_ENUMERATE2:
        enumerate(f, env.pop());
        return true;
    case OP_INSTANCE_OF: {
        const as_value constructor = env.pop();
        const as_value object = env.pop();
        env.push(as_value(instance_of(object, constructor)));
        return true;
    }
    case OP_CAST_OP: {
        // The operands lie the other way round from InstanceOf: here the object is on top. A cast
        // that does not fit gives null.
        const as_value object = env.pop();
        const as_value constructor = env.pop();
        env.push(instance_of(object, constructor) ? object : as_value::null());
        return true;
    }
    case OP_IMPLEMENTS_OP: {
        const as_value constructor = env.pop();
        // The interfaces are popped whether or not the constructor is usable, which keeps the
        // stack balanced. The list goes on the class's prototype, where instance_of finds it along
        // an instance's chain.
        const int count = clamp_count(f, env.pop(), 0);
        as_array* list = new as_array(owner);
        const as_value keep(list);
        for (int i = 0; i < count; ++i)
            list->push(env.pop());
        as_value proto;
        if (as_object* ctor = constructor.to_object()) {
            if (ctor->get_member("prototype", &proto) && proto.is_object())
                proto.to_object()->init_member("__implements__", keep, DONT_ENUM);
        }
        return true;
    }
    case OP_EXTENDS: {
        const as_value super_class = env.pop();
        const as_value sub_class = env.pop();
        as_object* sub = sub_class.to_object();
        as_object* sup = super_class.to_object();
        if (sub == nullptr || sup == nullptr)
            return true;
        // The subclass gets a new prototype whose parent is the superclass's. Members of its
        // earlier prototype are not carried over, so methods have to be stored after this action.
        as_object* proto = new as_object(owner);
        const as_value keep(proto);
        as_value super_proto;
        if (sup->get_member("prototype", &super_proto))
            proto->set_proto(super_proto.to_object());
        // This is the member make_super reads, both to tell that a function is an extended class
        // and to find the constructor `super(...)` calls.
        proto->init_member("__constructor__", super_class, DONT_ENUM);
        proto->init_member("constructor", sub_class, DONT_ENUM);
        sub->set_member("prototype", keep);
        sub->set_member_flags("prototype", DONT_ENUM);
        return true;
    }
    case OP_TARGET_PATH: {
        const as_value object = env.pop();
        if (character* c = as_character(object))
            env.push(as_value(c->dot_path()));
        else
            env.push(object.to_object() == f.movie->get_root_object() ? as_value("_level0") : as_value());
        return true;
    }
    case OP_DEFINE_FUNCTION:
    case OP_DEFINE_FUNCTION2: {
        const as_value function = make_function(f, ins.a);
        const std::string& name = f.block->functions()[static_cast<size_t>(ins.a)].name;
        // A function without a name is an expression and leaves its value on the stack. A named
        // one becomes a local and leaves nothing.
        if (name.empty()) {
            if (!push(f, function))
                return false;
        } else {
            define_local(f, name, function);
        }
        // The body follows the definition in the same code, and ins.b is the index just past it.
        // Without this step the body would run at once.
        pc = ins.b;
        return true;
    }
    case OP_WITH: {
        const as_value object = env.pop();
        const int end = ins.a;
        if (object.is_object()) {
            // Nested bodies nest C++ calls: they count against the recursion budget.
            if (!owner->enter_call())
                return false;
            // While it is on this list the object is searched first for names, and functions
            // defined in the body capture it.
            f.withs.push_back(object);
            run_range(f, pc, end);
            f.withs.pop_back();
            owner->leave_call();
        } else {
            KZ_LOG_DEBUG("With on a value that is not an object\n");
        }
        // The nested range kept its own pc, so this one moves past the body itself. The body is
        // skipped in the same way when the value was not an object.
        pc = end;
        return !f.returned;
    }
    case OP_TRACE: {
        const std::string text = env.pop().to_string();
        // A conversion that ran over a budget leaves a cut text: not shown.
        if (!owner->aborted())
            owner->trace(text);
        return true;
    }
    case OP_GET_TIME:
        env.push(as_value(static_cast<float>(f.movie->get_timer())));
        return true;
    case OP_RANDOM_NUMBER: {
        const int range = kz::truncateToInt32(env.pop().to_number());
        // A range of 5 and a draw of 0.9 give 4.5, truncated to 4. A range of zero or less gives 0
        // and draws no number.
        env.push(as_value(static_cast<float>(range > 0 ? kz::truncateToInt32(f.movie->next_random() * static_cast<float>(range)) : 0)));
        return true;
    }
    // Actions on clips: the target's timeline, properties and display list.
    case OP_NEXT_FRAME:
    case OP_PREV_FRAME:
        if (sprite_instance* clip = as_clip(f.target)) {
            // Stepping by one frame also stops the clip, so it stays on the frame it reaches.
            clip->set_playing(false);
            clip->goto_frame(clip->current_frame() + (ins.op == OP_NEXT_FRAME ? 1 : -1));
        }
        return true;
    case OP_PLAY:
    case OP_STOP:
        if (sprite_instance* clip = as_clip(f.target))
            clip->set_playing(ins.op == OP_PLAY);
        return true;
    case OP_GOTO_FRAME:
        // The operand counts frames from 0, while a frame value counts from 1: operand 4 is looked
        // up as frame 5.
        goto_target_frame(f, as_value(ins.a + 1), false);
        return true;
    case OP_GOTO_LABEL:
        goto_target_frame(f, as_value(f.block->texts()[static_cast<size_t>(ins.a)]), false);
        return true;
    case OP_GOTO_FRAME2: {
        as_value frame_value = env.pop();
        // ins.b is an offset for numbers: 7 with an offset of 10 becomes 17. A label is looked up
        // as it stands. Bit 0 of ins.a tells whether to play from there.
        if (frame_value.is_number() && ins.b != 0)
            frame_value = as_value(frame_value.to_number() + static_cast<float>(ins.b));
        goto_target_frame(f, frame_value, (ins.a & 1) != 0);
        return true;
    }
    case OP_SET_TARGET:
        set_target(f, as_value(f.block->texts()[static_cast<size_t>(ins.a)]));
        return true;
    case OP_SET_TARGET2:
        set_target(f, env.pop());
        return true;
    case OP_GET_PROPERTY: {
        const as_value index = env.pop();
        const as_value target = env.pop();
        env.push(property_of(f, target, index));
        return true;
    }
    case OP_SET_PROPERTY: {
        const as_value value = env.pop();
        const int id = kz::truncateToInt32(env.pop().to_number());
        // The target is popped even if the property index turns out to be out of range, so the
        // action takes its three operands in either case.
        character* c = find_target(f, env.pop());
        if (c != nullptr && id >= 0 && id < PROP_INDEXED_COUNT)
            c->set_property(static_cast<display_property>(id), value);
        return true;
    }
    case OP_CLONE_SPRITE: {
        const as_value depth = env.pop();
        const as_value name = env.pop();
        sprite_instance* source = as_clip(as_value(static_cast<as_object*>(find_target(f, env.pop()))));
        if (source != nullptr) {
            as_value method;
            source->get_member("duplicateMovieClip", &method);
            // The work is left to the clip's own duplicateMovieClip member, whose arguments are
            // the name and then the depth, the reverse of the order they were popped in.
            owner->call_method(method, as_value(static_cast<as_object*>(source)), {name, depth});
        }
        return true;
    }
    case OP_REMOVE_SPRITE: {
        character* c = find_target(f, env.pop());
        // A character without a parent, such as the root clip, is in no display list and stays.
        if (c != nullptr && c->get_parent() != nullptr)
            c->get_parent()->remove_child(c);
        return true;
    }
    // The actions without effect are grouped by the operands they take from the stack: none here,
    // one or two in the groups below.
    case OP_TOGGLE_QUALITY:
    case OP_STOP_SOUNDS:
    case OP_END_DRAG:
    case OP_WAIT_FOR_FRAME:
    case OP_GET_URL:
        no_target(ins);
        return true;
    case OP_WAIT_FOR_FRAME2:
    case OP_CALL:
        no_target(ins);
        env.pop();
        return true;
    case OP_GET_URL2:
        no_target(ins);
        pop_n(f, 2);
        return true;
    case OP_START_DRAG: {
        no_target(ins);
        env.pop();
        env.pop();
        // The third operand tells whether four bounds follow. They must be popped only then, or
        // the values below would be lost.
        if (env.pop().to_bool())
            pop_n(f, 4);
        return true;
    }
    default:
        // The decoder admits no other code.
        return false;
    }
}

void run_range(frame& f, int begin, int end)
{
    const std::vector<instruction>& code = f.block->code();
    int pc = begin;
    // `end` is exclusive, and a jump to it or past it ends the range normally. A function body
    // that ends this way without a Return gives undefined.
    while (pc < end) {
        const instruction& ins = code[static_cast<size_t>(pc)];
        ++pc;
        // The action is counted before it runs, so one that exceeds the budget is not executed.
        const bool go_on = f.owner->count_action() && step(f, ins, pc);
        // Tested after each action, because an abort can begin deep inside it, in a push, a
        // conversion or a nested call, and need not show in step's result.
        if (f.owner->aborted()) {
            f.owner->report_abort(*f.block, ins.offset);
            return;
        }
        if (!go_on || f.returned)
            return;
    }
}

} // namespace

// The shared block keeps the code alive for as long as the function exists, which can be longer
// than the run that defined it.
as_script_function::as_script_function(player* owner, root* movie, std::shared_ptr<const action_block> block, int def,
                                       std::vector<as_value> scope, const as_value& target)
    : as_function(owner), m_root(movie), m_block(std::move(block)), m_def(def), m_scope(std::move(scope)), m_target(target)
{
}

// Settles the home from which make_super starts. The first holder wins: a method later copied to
// another object keeps the `super` of the class it was first stored in.
void as_script_function::on_stored(as_object* holder, std::string_view name)
{
    as_function::on_stored(holder, name);
    // A prototype's "constructor" (every function's own prototype names it) is not where the
    // function is a method: taking it as home would start `super` at Object.
    if (m_home.is_undefined() && !name_is(name, "constructor"))
        m_home = as_value(holder);
}

void as_script_function::visit_values(void (*visit)(const as_value&, void*), void* context) const
{
    as_function::visit_values(visit, context);
    // The captured scope is reported because it can lead back here: a function kept in a local
    // holds, through m_scope, the locals object that holds it.
    for (const as_value& value : m_scope)
        visit(value, context);
    visit(m_target, context);
    visit(m_home, context);
}

// Drops the references visit_values reports, which breaks such loops. The two must cover the same
// fields.
void as_script_function::clear_values()
{
    as_function::clear_values();
    m_scope.clear();
    m_target = as_value();
    m_home = as_value();
}

as_value as_script_function::call(const as_value& this_value, as_environment* env, int nargs, int first_arg_index)
{
    player* owner = get_player();
    // A refused call returns without leave_call. Once this succeeds, leave_call must be reached
    // exactly once, as it is after the body.
    if (!owner->enter_call())
        return as_value();
    const function_def& def = m_block->functions()[static_cast<size_t>(m_def)];
    frame f;
    f.movie = m_root;
    f.owner = owner;
    // A caller without a stack of its own passes null, and the movie's environment is used.
    f.env = env != nullptr ? env : m_root->get_environment();
    f.block = m_block.get();
    f.block_ref = &m_block;
    f.outer = &m_scope;
    f.has_locals = true;
    f.this_value = this_value;
    f.target = m_target;
    // Used for `super` and `arguments.callee`. It also holds this function while the frame points
    // into its block and scope.
    f.callee = as_value(this);
    f.original_target = f.target;
    // A v2 function states how many registers it needs and gets at least one. Other functions get
    // a window of the fixed size that top-level code uses.
    f.open_registers(def.v2 ? std::max(def.register_count, 1) : kGlobalRegisters);

    fn_call args;
    // Arguments are read in place from the caller's stack. Nothing is popped here; the calling
    // action cuts the stack back afterwards.
    args.env = f.env;
    args.nargs = nargs;
    args.first_arg_index = first_arg_index;

    // The array is left out only when a v2 function suppresses `arguments` and does not ask for it
    // in a register, which saves an allocation on such calls.
    const bool want_arguments = !def.v2 || (def.flags & SUPPRESS_ARGUMENTS) == 0 || (def.flags & PRELOAD_ARGUMENTS) != 0;
    as_value arguments;
    if (want_arguments) {
        as_array* list = new as_array(owner);
        arguments = as_value(list);
        list->set_proto(m_root->get_prototype(PROTO_ARRAY));
        for (int i = 0; i < nargs; ++i)
            list->push(args.arg(i));
        list->init_member("callee", f.callee, DONT_ENUM);
    }
    if (def.v2) {
        // Preloaded values fill registers from 1 in the fixed order below, and one whose flag is
        // clear takes no register. With only `this` and the root flagged, `this` is in 1 and the
        // root in 2.
        int reg = 1;
        auto preload = [&](uint16_t flag, const as_value& value) {
            if ((def.flags & flag) != 0 && reg < f.register_count)
                f.reg(reg++) = value;
        };
        preload(PRELOAD_THIS, this_value);
        preload(PRELOAD_ARGUMENTS, arguments);
        // Tested here as well because the argument is evaluated before preload sees the flag:
        // without the test, a super object would be made on each v2 call.
        if ((def.flags & PRELOAD_SUPER) != 0)
            preload(PRELOAD_SUPER, make_super(f));
        preload(PRELOAD_ROOT, as_value(m_root->get_root_object()));
        character* self = as_character(this_value);
        // Undefined when `this` is not a character or has no parent, but it still takes its
        // register, so the ones after it keep their numbers.
        preload(PRELOAD_PARENT, self != nullptr && self->get_parent() != nullptr ? as_value(static_cast<as_object*>(self->get_parent())) : as_value());
        preload(PRELOAD_GLOBAL, as_value(m_root->get_global()));
        if ((def.flags & SUPPRESS_ARGUMENTS) == 0)
            locals_of(f)->init_member("arguments", arguments, DONT_ENUM);
    } else {
        locals_of(f)->init_member("arguments", arguments, DONT_ENUM);
    }
    for (size_t i = 0; i < def.params.size(); ++i) {
        const as_value& value = args.arg(static_cast<int>(i));
        const int reg = def.params[i].second;
        // Register 0 marks a parameter that is kept by name in the locals. Parameters are stored
        // after the preloads, so one that shares a register with a preloaded value replaces it.
        if (def.v2 && reg != 0)
            f.reg(reg) = value;
        else
            locals_of(f)->init_member(def.params[i].first, value);
    }
    // Values the body leaves behind go with it: the caller's operands must be where it left them.
    const int base = f.env->size();
    run_range(f, def.body_begin, def.body_end);
    f.env->truncate(base);
    owner->leave_call();
    return f.result;
}

// Runs a block as top-level code on `target`, which serves as `this` and receives its variables.
// Returns false when a budget cut the run short. The caller's shared pointer must stay valid
// throughout, as the frame refers to it.
bool execute_block(root* movie, const std::shared_ptr<const action_block>& block, as_object* target)
{
    player* owner = movie->get_player();
    frame f;
    f.movie = movie;
    f.owner = owner;
    f.env = movie->get_environment();
    f.block = block.get();
    f.block_ref = &block;
    f.this_value = as_value(target);
    f.target = as_value(target);
    f.original_target = f.target;
    // A window of its own for this run, closed again by the frame's destructor.
    f.open_registers(kGlobalRegisters);
    run_range(f, 0, static_cast<int>(block->code().size()));
    return !owner->aborted();
}

// Reads a variable from outside any script, as code on the root would see it. The frame has no
// block and no registers, so get_variable is called without a cache. A path that fails leaves
// `out` alone, while a plain name that is not found sets it to undefined.
bool get_variable_path(root* movie, std::string_view path, as_value* out)
{
    frame f;
    f.movie = movie;
    f.owner = movie->get_player();
    f.env = movie->get_environment();
    f.this_value = as_value(movie->get_root_object());
    f.target = f.this_value;
    if (is_path(path))
        return resolve_path(f, path, out);
    *out = get_variable(f, path);
    return !out->is_undefined();
}

} // namespace gameswf
