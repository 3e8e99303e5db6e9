#pragma once

#include "kz/swf/as_function.h"

#include <memory>
#include <string_view>
#include <vector>

namespace gameswf {

class action_block;
class root;

// A function made by DefineFunction or DefineFunction2; it keeps the scope chain it was defined
// in (closures).
class as_script_function : public as_function {
public:
    as_script_function(player* owner, root* movie, std::shared_ptr<const action_block> block, int def,
                       std::vector<as_value> scope, const as_value& target);

    as_value call(const as_value& this_value, as_environment* env, int nargs, int first_arg_index) override;
    void visit_values(void (*visit)(const as_value&, void*), void* context) const override;
    void clear_values() override;
    root* get_root() const { return m_root; }
    // The first object the function was stored in: where `super` starts for a method.
    void on_stored(as_object* holder, std::string_view name) override;
    as_object* home() const { return m_home.to_object(); }

private:
    root* m_root;
    std::shared_ptr<const action_block> m_block;
    int m_def;
    std::vector<as_value> m_scope;
    as_value m_target;
    as_value m_home;
};

// Runs a block's top-level actions in a movie with `target` as target and `this`. False when
// the entry was aborted.
bool execute_block(root* movie, const std::shared_ptr<const action_block>& block, as_object* target);

// A dotted ("a.b.c") or slash ("/a/b:c") variable path read in the movie's top-level scope.
bool get_variable_path(root* movie, std::string_view path, as_value* out);

} // namespace gameswf
