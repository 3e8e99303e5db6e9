#pragma once

#include "platform/sqvm/sqLexer.h"

#include <cstddef>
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

class Vm;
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

// What one node holds of the heap besides its text: the node, its place in the arena, its
// children's list and the allocator's own share.
constexpr std::size_t kNodeBytes = sizeof(Node) + sizeof(std::unique_ptr<Node>) + 64;

struct Ast {
    // With a machine, every node and text is charged to its memory cap while the tree lives; a
    // refusal sets m_refused (the parse then stops).
    explicit Ast(Vm* memory = nullptr) : m_memory(memory) {}
    ~Ast();
    Ast(const Ast&) = delete;
    Ast& operator=(const Ast&) = delete;

    std::vector<std::unique_ptr<Node>> m_nodes;
    std::vector<std::unique_ptr<FunctionDef>> m_functions;
    FunctionDef* m_main = nullptr;
    bool m_refused = false;

    Node* make(NodeKind kind, std::int32_t line) {
        chargeBytes(kNodeBytes);
        m_nodes.push_back(std::make_unique<Node>());
        Node* n = m_nodes.back().get();
        n->m_kind = kind;
        n->m_line = line;
        return n;
    }
    // False (and m_refused set) when the cap refuses bytes.
    bool chargeBytes(std::size_t bytes);

private:
    Vm* m_memory;
    std::size_t m_charged = 0;
};

} // namespace sqvm
