/*
 * Gives natives their calling frame: as_c_function::call fills an fn_call from the caller's stack,
 * and the native reads its operands back through arg() and answers through the result pointer.
 */
#include "kz/swf/as_function.h"

#include "kz/swf/as_environment.h"
#include "kz/swf/player.h"

namespace gameswf {

as_value fn_call::arg(int n) const
{
    // Arguments run downwards: with first_arg_index 7, argument 2 is stack element 5.
    const int index = first_arg_index - n;
    if (n < 0 || n >= nargs || env == nullptr || index < 0 || index >= env->size())
        return as_value();
    return env->bottom(index);
}

as_function::as_function(player* owner) : as_object(owner) {}

void as_function::on_stored(as_object*, std::string_view name)
{
    // The first name sticks; later stores under other names change nothing.
    if (m_name.empty())
        m_name = name;
}

as_value as_c_function::call(const as_value& this_value, as_environment* env, int nargs, int first_arg_index)
{
    player* owner = get_player();
    // A native that calls back into script counts against the same recursion budget.
    if (!owner->enter_call())
        return as_value();
    // A native that writes nothing here returns undefined.
    as_value result;
    fn_call call;
    call.result = &result;
    call.this_ptr = this_value.to_object();
    call.this_value = this_value;
    call.env = env;
    call.nargs = nargs;
    call.first_arg_index = first_arg_index;
    m_function(call);
    owner->leave_call();
    return result;
}

} // namespace gameswf
