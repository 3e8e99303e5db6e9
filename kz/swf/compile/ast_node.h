#pragma once

#include "kz/swf/compile/token.h"

#include <memory>
#include <string>
#include <vector>

namespace gameswf {

enum class node_kind {
    // Expressions.
    number,      // number
    text,        // text
    identifier,  // text
    literal,     // text: true, false, null, undefined
    this_expr,
    member,      // kids: object, key (a text node for a.b)
    call,        // kids: callee, arguments...
    new_expr,    // kids: callee, arguments...
    unary,       // text: operator; kids: operand
    prefix,      // text: ++ or --; kids: target
    postfix,     // text: ++ or --; kids: target
    binary,      // text: operator; kids: left, right
    logical,     // text: && or ||; kids: left, right
    conditional, // kids: condition, then, else
    assign,      // text: = or the compound operator; kids: target, value
    sequence,    // kids: expressions, the last one gives the value
    object_literal, // kids: key text, value, key text, value...
    array_literal,  // kids: elements
    function_expr,  // text: name (may be empty); names: parameters; kids: body block
    // Statements.
    block,         // kids: statements
    var_decl,      // kids: var_item...
    var_item,      // text: name; kids: initial value (optional)
    expr_stmt,     // kids: expression
    if_stmt,       // kids: condition, then, else (optional)
    while_stmt,    // kids: condition, body
    do_stmt,       // kids: body, condition
    for_stmt,      // kids: init, condition, step (each may be empty), body
    for_in,        // kids: target (var_item or expression), object, body
    switch_stmt,   // kids: discriminant, case_clause...
    case_clause,   // text: "default" or empty; kids: test (for a case), statements...
    break_stmt,    // text: label
    continue_stmt, // text: label
    return_stmt,   // kids: value (optional)
    labelled,      // text: label; kids: statement
    function_decl, // as function_expr
    with_stmt,     // kids: object, body
    extends_stmt,  // kids: subclass, superclass (ActionExtends)
    symbol_decl,   // text: the exported symbol's name; kids: the registerClass call statement
    empty,
};

struct ast_node {
    node_kind kind = node_kind::empty;
    source_position at;
    std::string text;
    double number = 0;
    std::vector<std::string> names;
    std::vector<std::unique_ptr<ast_node>> kids;
};

using node_ptr = std::unique_ptr<ast_node>;

} // namespace gameswf
