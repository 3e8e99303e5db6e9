#pragma once

#include "kz/swf/as_object.h"
#include "kz/swf/fn_call.h"

#include <string>

namespace gameswf {

class as_environment;

// A callable object: a script function of the interpreter or a native.
class as_function : public as_object {
public:
    explicit as_function(player* owner);

    // Runs the function with `this`, `nargs` arguments of which argument n is the stack element
    // first_arg_index - n. The arguments stay on the stack: the caller drops them.
    virtual as_value call(const as_value& this_value, as_environment* env, int nargs, int first_arg_index) = 0;

    // The definition's name, else the name of the first member the function was stored under.
    const std::string& name() const { return m_name; }
    void set_name(std::string_view name) { m_name = name; }
    // The function was stored as member `name` of `holder`: an unnamed function takes the name.
    virtual void on_stored(as_object* holder, std::string_view name);

    bool is_function() const override { return true; }
    const char* type_name() const override { return "function"; }
    std::string to_string() override { return "[type Function]"; }

private:
    std::string m_name;
};

// A native wrapped as an object of one player (the player keeps one per native).
class as_c_function : public as_function {
public:
    as_c_function(player* owner, as_c_function_ptr function) : as_function(owner), m_function(function) {}
    as_c_function_ptr function() const { return m_function; }
    as_value call(const as_value& this_value, as_environment* env, int nargs, int first_arg_index) override;

private:
    as_c_function_ptr m_function;
};

} // namespace gameswf
