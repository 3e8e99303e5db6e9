#pragma once

#include "platform/sqvm/sqLexer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The parse tree. Nodes live in the tree's arena, so freeing a deep tree does not recurse.
namespace sqvm {

enum class NodeKind : std::uint8_t {
    // expressions
    Null, True, False, Int, Float, String, This, Root, Base, Ident, Index, Call, Unary, Binary, And,
    Or, Ternary, Assign, Inc, TableCons, ArrayCons, Function, ClassExpr, Typeof, Delete, Comma,
    // statements
    Block, ExprStmt, Local, If, While, DoWhile, For, Foreach, Switch, Break, Continue, Return, Try,
    Throw, Empty, SourceInfo,
};

struct Node;

struct FunctionDef {
    std::string m_name;
    std::vector<std::string> m_params;
    Node* m_body = nullptr;
    std::int32_t m_line = 0;
    std::string m_source;
};

struct Node {
    NodeKind m_kind;
    std::int32_t m_line = 0;
    Tok m_op = Tok::End;       // Unary, Binary, Assign
    std::int32_t m_int = 0;    // Int; Inc: delta; flags elsewhere
    bool m_flag = false;       // Inc: postfix; ClassExpr: has base; Switch: has default
    float m_float = 0;
    std::string m_text;        // String, Ident, Try: catch name, SourceInfo: source
    std::vector<Node*> m_kids; // null entries stand for omitted parts
    std::vector<std::string> m_names;
    FunctionDef* m_function = nullptr;
};

struct Ast {
    std::vector<std::unique_ptr<Node>> m_nodes;
    std::vector<std::unique_ptr<FunctionDef>> m_functions;
    FunctionDef* m_main = nullptr;

    Node* make(NodeKind kind, std::int32_t line) {
        m_nodes.push_back(std::make_unique<Node>());
        Node* n = m_nodes.back().get();
        n->m_kind = kind;
        n->m_line = line;
        return n;
    }
};

} // namespace sqvm
