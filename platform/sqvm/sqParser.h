#pragma once

#include "platform/sqvm/sqAst.h"
#include "platform/sqvm/sqLexer.h"

#include <cstdint>
#include <string>
#include <string_view>

// Script text to a parse tree. Nesting (parentheses, blocks, unary chains) is bounded, so no
// input can exhaust the C++ stack; the first error ends the parse.
namespace sqvm {

class Vm;

constexpr std::uint64_t kTokenSteps = 8;
constexpr const char* kParseMemory = "script memory budget exceeded";

struct CompileError {
    std::string m_message;
    std::string m_source;
    std::int32_t m_line = 0;
    std::int32_t m_column = 0;
};

class Parser {
public:
    // The tree's nodes are charged to ast's machine, if any: past its memory cap the parse fails
    // with kParseMemory. With a machine, every token counts as kTokenSteps steps of its run (see Vm::spend): a text
    // compiled inside a run cannot outlast the run's budget. Reading, parsing and generating code
    // for one token costs about as much as running eight instructions.
    Parser(std::string_view text, std::string_view source, Ast& ast, Vm* budget = nullptr);
    // False with the error filled.
    bool parse(CompileError& error);

private:
    void advance();
    bool accept(Tok kind);
    void expect(Tok kind);
    void error(const std::string& message);
    bool enter();
    void leave() { --m_nesting; }
    bool endOfStatement() const;
    void endStatement();

    Node* statement();
    Node* block();
    Node* statementsUntil(Tok end);
    Node* localStatement();
    Node* ifStatement();
    Node* forStatement();
    Node* foreachStatement();
    Node* switchStatement();
    Node* functionStatement();
    Node* classStatement();
    Node* tryStatement();
    Node* sourceInfo();
    Node* expression();
    Node* assignment();
    Node* ternary();
    Node* binary(int minPrecedence);
    Node* unary();
    Node* postfix();
    Node* primary();
    Node* tableBody(Tok close);
    Node* arrayBody();
    Node* classBody(Node* base, std::int32_t line);
    FunctionDef* functionBody(const std::string& name, std::int32_t line);
    Node* exprList();
    Node* make(NodeKind kind) { return m_ast.make(kind, m_token.m_line); }
    Node* stringNode(const std::string& text, std::int32_t line);

    Lexer m_lexer;
    Ast& m_ast;
    Vm* m_budget = nullptr;
    Token m_token;
    std::int32_t m_prevLine = 1;
    std::string m_source;
    std::int32_t m_nesting = 0;
    bool m_failed = false;
    CompileError m_error;
};

} // namespace sqvm
