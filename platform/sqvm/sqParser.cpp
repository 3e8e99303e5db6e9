/*
 * Turns script text into a syntax tree by recursive descent, looking at one current token. The
 * constructor reads the first token, then parse() builds the main function from statement(), which
 * picks a rule by the leading token. Expressions descend from assignment() through ternary(),
 * binary() and unary() to postfix() and primary(), and functionBody() leads back into statements.
 * Nodes and functions are made through the Ast, whose memory charge, together with a step budget
 * and a nesting count, bounds the work. The first error is kept and the current token becomes End,
 * so loops run out, rules return placeholder nodes and parse() reports the failure.
 */
#include "platform/sqvm/sqParser.h"

#include "platform/sqvm/sqVm.h"

namespace sqvm {

namespace {

// Binding strength for binary(): a higher number binds tighter, and 0 means the token is no binary
// operator, which ends the operand chain. The order follows C, so a & b == c groups as a & (b ==
// c), because 5 is below 6.
int precedence(Tok t) {
    switch (t) {
    case Tok::OrOr: return 1;
    case Tok::AndAnd: return 2;
    case Tok::Pipe: return 3;
    case Tok::Caret: return 4;
    case Tok::Amp: return 5;
    case Tok::EqEq: case Tok::NotEq: return 6;
    case Tok::Less: case Tok::LessEq: case Tok::Greater: case Tok::GreaterEq: case Tok::Cmp3:
    case Tok::KwIn: case Tok::KwInstanceof: return 7;
    case Tok::Shl: case Tok::Shr: case Tok::UShr: return 8;
    case Tok::Plus: case Tok::Minus: return 9;
    case Tok::Star: case Tok::Slash: case Tok::Percent: return 10;
    default: return 0;
    }
}

bool isAssignOp(Tok t) {
    switch (t) {
    case Tok::Eq: case Tok::NewSlot: case Tok::PlusEq: case Tok::MinusEq: case Tok::StarEq:
    case Tok::SlashEq: case Tok::PercentEq: return true;
    default: return false;
    }
}

// Maps a token the lexer knows but the parser refuses to its error text. Null means the token is
// not refused here, so callers test the pointer before falling back to their own rule.
const char* notBuilt(Tok t) {
    switch (t) {
    case Tok::KwResume: case Tok::KwYield: return "generators are not supported";
    case Tok::KwVargc: case Tok::KwVargv: case Tok::Ellipsis: return "variable arguments are not supported";
    case Tok::KwDelegate: return "'delegate' is not supported";
    case Tok::KwParent: return "'parent' is not supported";
    case Tok::KwClone: return "'clone' is not supported";
    case Tok::KwEnum: case Tok::KwConst: return "constants and enums are not supported";
    case Tok::AttrOpen: return "attributes are not supported";
    default: return nullptr;
    }
}

} // namespace

// Gives back exactly what chargeBytes() managed to charge. The memory object is used here, so it
// must outlive the tree.
Ast::~Ast() {
    if (m_memory) m_memory->uncharge(m_charged);
}

// A refusal is sticky: once a charge fails, each later call returns false without asking again.
// With no memory object set, nothing is counted and the call succeeds.
bool Ast::chargeBytes(std::size_t bytes) {
    if (!m_memory || m_refused) return !m_refused;
    if (!m_memory->charge(bytes)) {
        m_refused = true;
        return false;
    }
    // Added only after the charge succeeded, so the destructor never returns bytes that were
    // refused.
    m_charged += bytes;
    return true;
}

// Reading the first token can already fail, on a bad character or a spent budget for example. The
// error is stored, and parse() must still be called to learn of it.
Parser::Parser(std::string_view text, std::string_view source, Ast& ast, Vm* budget)
    : m_lexer(text), m_ast(ast), m_budget(budget), m_source(source) {
    advance();
}

void Parser::advance() {
    // The line of the token being consumed is kept because line breaks are not tokens.
    // endOfStatement() and postfix() compare it with the new token's line to notice a break.
    m_prevLine = m_token.m_line;
    // After a failure the lexer is not read again, so the token stays End however often the
    // unwinding rules call advance().
    if (m_failed) {
        m_token.m_kind = Tok::End;
        return;
    }
    // Steps are paid before the token is read, so long input stops at the budget instead of being
    // scanned to its end. A null budget means no limit.
    if (m_budget && !m_budget->spend(kTokenSteps)) {
        error("script step budget exceeded");
        m_token.m_kind = Tok::End;
        return;
    }
    // A token makes a few nodes at most: a tree past the memory cap ends the parse at the next one.
    if (m_ast.m_refused) {
        error(kParseMemory);
        return;
    }
    m_token = m_lexer.next();
    // The lexer reports its own failures as a token whose text is the message. error() then turns
    // that token into End, so no rule sees the Error kind.
    if (m_token.m_kind == Tok::Error) error(m_token.m_text);
}

bool Parser::accept(Tok kind) {
    if (m_token.m_kind != kind) return false;
    advance();
    return true;
}

// On a mismatch the token is not skipped to resynchronise: error() ends the parse, and the caller
// runs on to its return with End as the current token.
void Parser::expect(Tok kind) {
    if (!accept(kind)) error(std::string("expected '") + tokenText(kind) + "'");
}

// Only the first call counts, since later ones are usually consequences of it. The position is
// that of the current token, so a rule has to report before it advances past the offending one.
void Parser::error(const std::string& message) {
    if (m_failed) return;
    m_failed = true;
    m_error.m_message = message;
    m_error.m_source = m_source;
    m_error.m_line = m_token.m_line;
    m_error.m_column = m_token.m_column;
    // Token loops in the rules test for End, so this assignment is what makes them stop.
    m_token.m_kind = Tok::End;
}

// Guards the native stack against deeply nested input. Each success needs a matching leave(). A
// refused call leaves the count raised, which no longer matters because the parse has failed.
bool Parser::enter() {
    if (++m_nesting > kMaxNesting) {
        error("nesting too deep");
        return false;
    }
    return true;
}

// A statement ends at ';', before '}', at the end of the text, or when the current token is on
// another line than the previous one. Thus { a = 1 } needs no semicolon, while a = 1 b = 2 on one
// line is refused.
bool Parser::endOfStatement() const {
    return m_token.m_kind == Tok::Semicolon || m_token.m_kind == Tok::RBrace || m_token.m_kind == Tok::End ||
           m_token.m_line != m_prevLine;
}

void Parser::endStatement() {
    if (accept(Tok::Semicolon)) return;
    if (!endOfStatement()) error("end of statement expected (; or lf)");
}

bool Parser::parse(CompileError& out) {
    // The Ast owns the function through a unique_ptr, so this raw pointer stays valid while nested
    // functions are appended to the same list.
    FunctionDef* main = m_ast.m_functions.emplace_back(std::make_unique<FunctionDef>()).get();
    main->m_name = "main";
    main->m_source = m_source;
    main->m_line = 1;
    m_ast.m_main = main;
    // A stray '}' at the top level does not end this list; it reaches statement() and fails there
    // as an expression.
    main->m_body = statementsUntil(Tok::End);
    if (!m_failed && m_token.m_kind != Tok::End) error("unexpected token");
    if (m_failed) {
        out = m_error;
        return false;
    }
    return true;
}

// Stops in front of the end token without consuming it, so the caller decides whether to expect
// it. Running into End also stops the loop, and the caller's expect() then reports the missing
// brace.
Node* Parser::statementsUntil(Tok end) {
    Node* b = make(NodeKind::Block);
    while (m_token.m_kind != end && m_token.m_kind != Tok::End) b->m_kids.push_back(statement());
    return b;
}

Node* Parser::block() {
    expect(Tok::LBrace);
    Node* b = statementsUntil(Tok::RBrace);
    expect(Tok::RBrace);
    return b;
}

Node* Parser::statement() {
    if (!enter()) return make(NodeKind::Empty);
    Node* s = nullptr;
    // Taken before the keyword is consumed, so the node carries the line where the statement
    // starts, even when its condition or body is further down.
    std::int32_t line = m_token.m_line;
    switch (m_token.m_kind) {
    case Tok::Semicolon:
        advance();
        s = m_ast.make(NodeKind::Empty, line);
        break;
    case Tok::LBrace: s = block(); break;
    case Tok::KwIf: s = ifStatement(); break;
    case Tok::KwWhile: {
        advance();
        s = m_ast.make(NodeKind::While, line);
        expect(Tok::LParen);
        s->m_kids.push_back(expression());
        expect(Tok::RParen);
        s->m_kids.push_back(statement());
        break;
    }
    case Tok::KwDo: {
        advance();
        s = m_ast.make(NodeKind::DoWhile, line);
        s->m_kids.push_back(statement());
        expect(Tok::KwWhile);
        expect(Tok::LParen);
        // The body comes first in the source, but the condition is inserted in front of it, giving
        // the same child order as While: condition, then body.
        s->m_kids.insert(s->m_kids.begin(), expression());
        expect(Tok::RParen);
        accept(Tok::Semicolon);
        break;
    }
    case Tok::KwFor: s = forStatement(); break;
    case Tok::KwForeach: s = foreachStatement(); break;
    case Tok::KwSwitch: s = switchStatement(); break;
    case Tok::KwLocal: s = localStatement(); break;
    case Tok::KwReturn: {
        advance();
        s = m_ast.make(NodeKind::Return, line);
        // A value has to start on the same line as the keyword. With return on one line and f() on
        // the next, the return has no child and f() becomes a statement of its own.
        if (!endOfStatement()) s->m_kids.push_back(expression());
        endStatement();
        break;
    }
    case Tok::KwBreak:
    case Tok::KwContinue:
        s = m_ast.make(m_token.m_kind == Tok::KwBreak ? NodeKind::Break : NodeKind::Continue, line);
        advance();
        endStatement();
        break;
    case Tok::KwFunction: s = functionStatement(); break;
    case Tok::KwClass: s = classStatement(); break;
    case Tok::KwTry: s = tryStatement(); break;
    case Tok::KwThrow:
        advance();
        s = m_ast.make(NodeKind::Throw, line);
        s->m_kids.push_back(expression());
        endStatement();
        break;
    case Tok::KwSourceInfo: s = sourceInfo(); break;
    default: {
        if (const char* message = notBuilt(m_token.m_kind)) {
            error(message);
            s = make(NodeKind::Empty);
            break;
        }
        s = m_ast.make(NodeKind::ExprStmt, line);
        s->m_kids.push_back(exprList());
        endStatement();
        break;
    }
    }
    leave();
    return s;
}

Node* Parser::sourceInfo() {
    std::int32_t line = m_token.m_line;
    advance();
    Node* s = m_ast.make(NodeKind::SourceInfo, line);
    if (m_token.m_kind != Tok::String && m_token.m_kind != Tok::Ident) {
        error("source name expected after #sourceinfo");
        return s;
    }
    s->m_text = m_token.m_text;
    advance();
    if (m_token.m_kind != Tok::Int) {
        error("line number expected after #sourceinfo");
        return s;
    }
    std::int32_t number = m_token.m_int;
    advance();
    // Tested by hand instead of with expect(), which would advance and read the next token before
    // the lexer has been renumbered.
    if (m_token.m_kind != Tok::Semicolon) {
        error("expected ';'");
        return s;
    }
    // The ';' ends the line that now counts as number; the lexer reads nothing ahead, so the next
    // token is counted from there.
    m_lexer.renumber(m_token.m_line, number);
    m_source = s->m_text;
    advance();
    // advance() has just stored the line of ';' under the old count. Replacing it keeps later line
    // comparisons within one numbering.
    m_prevLine = number;
    return s;
}

Node* Parser::ifStatement() {
    Node* s = make(NodeKind::If);
    advance();
    expect(Tok::LParen);
    s->m_kids.push_back(expression());
    expect(Tok::RParen);
    s->m_kids.push_back(statement());
    // There are always three children, with null for a missing else. An else is taken by the
    // innermost open if, since that call sees the token first.
    s->m_kids.push_back(accept(Tok::KwElse) ? statement() : nullptr);
    return s;
}

// Names and children run in parallel, with null where there is no initial value: local a, b = 2
// gives the names a and b and the children null and 2.
Node* Parser::localStatement() {
    Node* s = make(NodeKind::Local);
    advance();
    if (m_token.m_kind == Tok::KwFunction) {
        std::int32_t line = m_token.m_line;
        advance();
        if (m_token.m_kind != Tok::Ident) {
            error("expected 'identifier'");
            return s;
        }
        // Copied because advance() overwrites the current token.
        std::string name = m_token.m_text;
        advance();
        // This form returns without endStatement(), since the closing brace of the body already
        // ends it.
        Node* f = m_ast.make(NodeKind::Function, line);
        f->m_function = functionBody(name, line);
        s->m_names.push_back(name);
        s->m_kids.push_back(f);
        return s;
    }
    do {
        if (m_token.m_kind != Tok::Ident) {
            error("expected 'identifier'");
            return s;
        }
        s->m_names.push_back(m_token.m_text);
        advance();
        // Uses expression() and not exprList(), so that a comma starts the next name instead of
        // joining the initial value.
        s->m_kids.push_back(accept(Tok::Eq) ? expression() : nullptr);
    } while (accept(Tok::Comma));
    if (m_token.m_kind != Tok::KwIn) endStatement();
    return s;
}

// The children have fixed places: start, condition, step, body. Omitted parts are null, so for
// (;;) f() gives three nulls and the body.
Node* Parser::forStatement() {
    Node* s = make(NodeKind::For);
    advance();
    expect(Tok::LParen);
    Node* init = nullptr;
    if (m_token.m_kind == Tok::KwLocal) {
        // localStatement() consumes the first ';' through endStatement(), which is why only the
        // other branch expects one.
        init = localStatement();
    } else {
        if (m_token.m_kind != Tok::Semicolon) {
            init = m_ast.make(NodeKind::ExprStmt, m_token.m_line);
            init->m_kids.push_back(exprList());
        }
        expect(Tok::Semicolon);
    }
    s->m_kids.push_back(init);
    s->m_kids.push_back(m_token.m_kind != Tok::Semicolon ? expression() : nullptr);
    expect(Tok::Semicolon);
    s->m_kids.push_back(m_token.m_kind != Tok::RParen ? exprList() : nullptr);
    expect(Tok::RParen);
    s->m_kids.push_back(statement());
    return s;
}

Node* Parser::foreachStatement() {
    Node* s = make(NodeKind::Foreach);
    advance();
    expect(Tok::LParen);
    if (m_token.m_kind != Tok::Ident) {
        error("expected 'identifier'");
        return s;
    }
    // Names are read as plain tokens, because expression() would take v in list as one membership
    // test and swallow the 'in'.
    std::string first = m_token.m_text;
    advance();
    if (accept(Tok::Comma)) {
        if (m_token.m_kind != Tok::Ident) {
            error("expected 'identifier'");
            return s;
        }
        // The key name comes first and the value name second. A single name is the value, so the
        // other branch puts it in second place too.
        s->m_names = {first, m_token.m_text};
        advance();
    } else {
        s->m_names = {"", first};
    }
    expect(Tok::KwIn);
    s->m_kids.push_back(expression());
    expect(Tok::RParen);
    s->m_kids.push_back(statement());
    return s;
}

// Children are the tested value, then a pair of case value and body for each case, then the
// default body if m_flag is set. Two cases and a default give 1 + 4 + 1 = 6 children. The default
// has to come last: a case after it is refused.
Node* Parser::switchStatement() {
    Node* s = make(NodeKind::Switch);
    advance();
    expect(Tok::LParen);
    s->m_kids.push_back(expression());
    expect(Tok::RParen);
    expect(Tok::LBrace);
    while (accept(Tok::KwCase)) {
        s->m_kids.push_back(expression());
        expect(Tok::Colon);
        Node* body = make(NodeKind::Block);
        while (m_token.m_kind != Tok::KwCase && m_token.m_kind != Tok::KwDefault && m_token.m_kind != Tok::RBrace &&
               m_token.m_kind != Tok::End)
            body->m_kids.push_back(statement());
        s->m_kids.push_back(body);
    }
    if (accept(Tok::KwDefault)) {
        expect(Tok::Colon);
        s->m_flag = true;
        s->m_kids.push_back(statementsUntil(Tok::RBrace));
    }
    expect(Tok::RBrace);
    return s;
}

// Charges the text before copying it. If the charge is refused the node comes back without text,
// and the next advance() ends the parse, so such a tree is not reported as a success.
Node* Parser::stringNode(const std::string& text, std::int32_t line) {
    Node* n = m_ast.make(NodeKind::String, line);
    if (m_ast.chargeBytes(text.size())) n->m_text = text;
    return n;
}

// Rewrites the statement as a new-slot assignment, so it needs no node kind of its own. For
// function a.b::c(), the loop turns a into an Ident, then wraps it as Index(a, "b"), and c is left
// over as the slot key and the function's name.
Node* Parser::functionStatement() {
    std::int32_t line = m_token.m_line;
    advance();
    if (m_token.m_kind != Tok::Ident) {
        error("expected 'identifier'");
        return make(NodeKind::Empty);
    }
    // function a.b::c() stores into the object the path names; a plain name into `this`.
    Node* target = m_ast.make(NodeKind::This, line);
    std::string name = m_token.m_text;
    advance();
    bool first = true;
    while (m_token.m_kind == Tok::Dot || m_token.m_kind == Tok::DoubleColon) {
        advance();
        if (m_token.m_kind != Tok::Ident) {
            error("expected 'identifier'");
            return make(NodeKind::Empty);
        }
        Node* obj;
        // The first part of a path is looked up as a plain name. Later parts are keys into what
        // precedes them, and '.' and '::' are treated alike.
        if (first) {
            obj = m_ast.make(NodeKind::Ident, line);
            obj->m_text = name;
        } else {
            obj = m_ast.make(NodeKind::Index, line);
            obj->m_kids = {target, stringNode(name, line)};
        }
        target = obj;
        first = false;
        name = m_token.m_text;
        advance();
    }
    Node* f = m_ast.make(NodeKind::Function, line);
    f->m_function = functionBody(name, line);
    Node* slot = m_ast.make(NodeKind::Index, line);
    slot->m_kids = {target, stringNode(name, line)};
    Node* assign = m_ast.make(NodeKind::Assign, line);
    assign->m_op = Tok::NewSlot;
    assign->m_kids = {slot, f};
    Node* s = m_ast.make(NodeKind::ExprStmt, line);
    s->m_kids.push_back(assign);
    return s;
}

// Expects the current token to be the '(' after the name. The function is added to the Ast before
// its body is parsed, so an outer function precedes its inner ones in the list.
FunctionDef* Parser::functionBody(const std::string& name, std::int32_t line) {
    FunctionDef* f = m_ast.m_functions.emplace_back(std::make_unique<FunctionDef>()).get();
    f->m_name = name;
    f->m_line = line;
    // Takes the source name in force at this point, so functions after a #sourceinfo carry the new
    // name while earlier ones keep theirs.
    f->m_source = m_source;
    expect(Tok::LParen);
    while (m_token.m_kind != Tok::RParen && m_token.m_kind != Tok::End) {
        if (const char* message = notBuilt(m_token.m_kind)) {
            error(message);
            break;
        }
        if (m_token.m_kind != Tok::Ident) {
            error("expected 'identifier'");
            break;
        }
        f->m_params.push_back(m_token.m_text);
        advance();
        // The comma is required between names, yet one before ')' passes as well: in (a, b,) the
        // loop ends on ')' after the last comma.
        if (m_token.m_kind != Tok::RParen) expect(Tok::Comma);
    }
    expect(Tok::RParen);
    if (!enter()) return f;
    // The body has to be a braced block; a single statement after the parameters is an error.
    f->m_body = m_token.m_kind == Tok::LBrace ? block() : nullptr;
    if (!f->m_body) {
        error("expected '{'");
        f->m_body = make(NodeKind::Block);
    }
    leave();
    return f;
}

Node* Parser::classStatement() {
    std::int32_t line = m_token.m_line;
    advance();
    if (m_token.m_kind != Tok::Ident) {
        error("expected 'identifier'");
        return make(NodeKind::Empty);
    }
    // Unlike a function path, a class path starts as a slot of `this`: class A.B becomes
    // Index(Index(This, "A"), "B").
    Node* target = m_ast.make(NodeKind::Index, line);
    target->m_kids = {m_ast.make(NodeKind::This, line), stringNode(m_token.m_text, line)};
    advance();
    while (accept(Tok::Dot)) {
        if (m_token.m_kind != Tok::Ident) {
            error("expected 'identifier'");
            return make(NodeKind::Empty);
        }
        Node* next = m_ast.make(NodeKind::Index, line);
        next->m_kids = {target, stringNode(m_token.m_text, line)};
        target = next;
        advance();
    }
    // The base can be a full expression, because no postfix or binary rule continues at '{' and
    // the class body is left for classBody().
    Node* base = accept(Tok::KwExtends) ? expression() : nullptr;
    Node* cls = classBody(base, line);
    Node* assign = m_ast.make(NodeKind::Assign, line);
    assign->m_op = Tok::NewSlot;
    assign->m_kids = {target, cls};
    Node* s = m_ast.make(NodeKind::ExprStmt, line);
    s->m_kids.push_back(assign);
    return s;
}

// Child 0 is reserved for the base and is null without one. Members follow as key and value pairs,
// so keys sit at the odd positions 1, 3, 5.
Node* Parser::classBody(Node* base, std::int32_t line) {
    Node* cls = m_ast.make(NodeKind::ClassExpr, line);
    cls->m_flag = base != nullptr;
    cls->m_kids.push_back(base);
    if (m_token.m_kind == Tok::AttrOpen) {
        error(notBuilt(Tok::AttrOpen));
        return cls;
    }
    expect(Tok::LBrace);
    if (!enter()) return cls;
    while (m_token.m_kind != Tok::RBrace && m_token.m_kind != Tok::End) {
        accept(Tok::KwStatic);
        std::int32_t memberLine = m_token.m_line;
        if (m_token.m_kind == Tok::AttrOpen) {
            error(notBuilt(Tok::AttrOpen));
            break;
        }
        if (m_token.m_kind == Tok::KwFunction || m_token.m_kind == Tok::KwConstructor) {
            bool isConstructor = m_token.m_kind == Tok::KwConstructor;
            advance();
            // Constructors are stored as an ordinary member under this fixed key, the same one
            // postfix() uses when the keyword follows a dot.
            std::string name = "constructor";
            if (!isConstructor) {
                if (m_token.m_kind != Tok::Ident) {
                    error("expected 'identifier'");
                    break;
                }
                name = m_token.m_text;
                advance();
            }
            Node* f = m_ast.make(NodeKind::Function, memberLine);
            f->m_function = functionBody(name, memberLine);
            cls->m_kids.push_back(stringNode(name, memberLine));
            cls->m_kids.push_back(f);
        } else if (m_token.m_kind == Tok::Ident) {
            std::string name = m_token.m_text;
            advance();
            expect(Tok::Eq);
            cls->m_kids.push_back(stringNode(name, memberLine));
            cls->m_kids.push_back(expression());
        } else if (accept(Tok::LBracket)) {
            cls->m_kids.push_back(expression());
            expect(Tok::RBracket);
            expect(Tok::Eq);
            cls->m_kids.push_back(expression());
        } else {
            error("unexpected token in class body");
            break;
        }
        accept(Tok::Semicolon);
    }
    leave();
    expect(Tok::RBrace);
    return cls;
}

// Children are the guarded statement and the handler. m_text names the variable for the caught
// value.
Node* Parser::tryStatement() {
    Node* s = make(NodeKind::Try);
    advance();
    s->m_kids.push_back(statement());
    expect(Tok::KwCatch);
    expect(Tok::LParen);
    if (m_token.m_kind != Tok::Ident) {
        error("expected 'identifier'");
        return s;
    }
    s->m_text = m_token.m_text;
    advance();
    expect(Tok::RParen);
    s->m_kids.push_back(statement());
    return s;
}

// A lone expression is returned as it is, without a Comma node. That keeps (a) an Ident, so it
// still passes the target checks for assignment and increment.
Node* Parser::exprList() {
    Node* first = expression();
    if (m_token.m_kind != Tok::Comma) return first;
    Node* list = make(NodeKind::Comma);
    list->m_kids.push_back(first);
    while (accept(Tok::Comma)) list->m_kids.push_back(expression());
    return list;
}

// Nested expressions come back through here, so parentheses, arguments and initial values each
// count towards the nesting limit. The Null node spares callers a null pointer.
Node* Parser::expression() {
    if (!enter()) return make(NodeKind::Null);
    Node* e = assignment();
    leave();
    return e;
}

Node* Parser::assignment() {
    Node* left = ternary();
    if (!isAssignOp(m_token.m_kind)) return left;
    Tok op = m_token.m_kind;
    std::int32_t line = m_token.m_line;
    // The left side was parsed as a general expression, so its kind is checked only now that an
    // assignment operator has followed. The check runs before advance() so that the error points
    // at the operator.
    if (left->m_kind != NodeKind::Ident && left->m_kind != NodeKind::Index) {
        error("can't assign expression");
        return left;
    }
    if (op == Tok::NewSlot && left->m_kind == NodeKind::Ident) {
        // x <- v makes a slot in `this`.
        Node* slot = m_ast.make(NodeKind::Index, line);
        slot->m_kids = {m_ast.make(NodeKind::This, line), stringNode(left->m_text, line)};
        left = slot;
    }
    advance();
    Node* a = m_ast.make(NodeKind::Assign, line);
    a->m_op = op;
    // Recursion on the right makes assignment group from the right: a = b = c stores c in b first.
    a->m_kids = {left, expression()};
    return a;
}

Node* Parser::ternary() {
    Node* cond = binary(1);
    if (m_token.m_kind != Tok::Question) return cond;
    Node* t = make(NodeKind::Ternary);
    advance();
    t->m_kids.push_back(cond);
    // Both arms are full expressions, so a ? b : c ? d : e nests the second choice in the last
    // arm.
    t->m_kids.push_back(expression());
    expect(Tok::Colon);
    t->m_kids.push_back(expression());
    return t;
}

// Precedence climbing: takes operators at least as strong as minPrecedence. For 1 + 2 * 3, '+' has
// strength 9 and asks for binary(10), which accepts '*' at 10 and returns 2 * 3 as the right side.
Node* Parser::binary(int minPrecedence) {
    Node* left = unary();
    for (;;) {
        Tok op = m_token.m_kind;
        int p = precedence(op);
        if (p == 0 || p < minPrecedence) return left;
        std::int32_t line = m_token.m_line;
        advance();
        // p + 1 makes equal operators group from the left: in a - b - c the inner call gets 10,
        // stops at the second '-' of strength 9 and returns b, and the loop then builds (a - b) -
        // c.
        Node* right = binary(p + 1);
        // && and || get kinds of their own instead of Binary, as their right side may have to be
        // skipped when the code runs.
        NodeKind kind = op == Tok::AndAnd ? NodeKind::And : op == Tok::OrOr ? NodeKind::Or : NodeKind::Binary;
        Node* b = m_ast.make(kind, line);
        b->m_op = op;
        b->m_kids = {left, right};
        left = b;
        if (m_failed) return left;
    }
}

Node* Parser::unary() {
    std::int32_t line = m_token.m_line;
    Tok op = m_token.m_kind;
    switch (op) {
    case Tok::Minus: case Tok::Not: case Tok::Tilde: case Tok::KwTypeof: case Tok::KwDelete:
    case Tok::PlusPlus: case Tok::MinusMinus: {
        // unary() calls itself without passing through expression(), so a long run of prefix
        // operators has to be counted here.
        if (!enter()) return make(NodeKind::Null);
        advance();
        // The operand includes its postfix parts, so -a.b negates the member and not a.
        Node* operand = unary();
        leave();
        Node* n;
        if (op == Tok::KwTypeof) {
            n = m_ast.make(NodeKind::Typeof, line);
        } else if (op == Tok::KwDelete) {
            if (operand->m_kind != NodeKind::Index) error("can't delete this expression");
            n = m_ast.make(NodeKind::Delete, line);
        } else if (op == Tok::PlusPlus || op == Tok::MinusMinus) {
            if (operand->m_kind != NodeKind::Ident && operand->m_kind != NodeKind::Index) error("can't increment this expression");
            n = m_ast.make(NodeKind::Inc, line);
            n->m_int = op == Tok::PlusPlus ? 1 : -1;
        } else if (op == Tok::Minus && operand->m_kind == NodeKind::Int) {
            // Folds the sign into the literal. Unsigned subtraction avoids signed overflow: 5
            // becomes 0 - 5 = 4294967295 - 4, which converts to -5, and the smallest integer maps
            // to itself.
            operand->m_int = static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(operand->m_int));
            return operand;
        } else if (op == Tok::Minus && operand->m_kind == NodeKind::Float) {
            operand->m_float = -operand->m_float;
            return operand;
        } else {
            n = m_ast.make(NodeKind::Unary, line);
            n->m_op = op;
        }
        n->m_kids.push_back(operand);
        return n;
    }
    default: {
        if (const char* message = notBuilt(op)) {
            error(message);
            return make(NodeKind::Null);
        }
        return postfix();
    }
    }
}

// Wraps the expression once for each suffix, so a.b(c)[d] ends as an Index over a Call over an
// Index. A '.' may start a new line, but '[', '(', '++' and '--' must follow on the same line;
// otherwise they begin the next statement.
Node* Parser::postfix() {
    Node* e = primary();
    for (;;) {
        if (m_failed) return e;
        std::int32_t line = m_token.m_line;
        if (m_token.m_kind == Tok::Dot) {
            advance();
            if (m_token.m_kind != Tok::Ident && m_token.m_kind != Tok::KwConstructor) {
                error("expected 'identifier'");
                return e;
            }
            Node* i = m_ast.make(NodeKind::Index, line);
            i->m_kids = {e, stringNode(m_token.m_kind == Tok::KwConstructor ? "constructor" : m_token.m_text, line)};
            advance();
            e = i;
        } else if (m_token.m_kind == Tok::LBracket && m_token.m_line == m_prevLine) {
            advance();
            Node* i = m_ast.make(NodeKind::Index, line);
            i->m_kids = {e, expression()};
            expect(Tok::RBracket);
            e = i;
        } else if (m_token.m_kind == Tok::LParen && m_token.m_line == m_prevLine) {
            advance();
            Node* c = m_ast.make(NodeKind::Call, line);
            c->m_kids.push_back(e);
            while (m_token.m_kind != Tok::RParen && m_token.m_kind != Tok::End) {
                c->m_kids.push_back(expression());
                if (m_token.m_kind != Tok::RParen) expect(Tok::Comma);
            }
            expect(Tok::RParen);
            e = c;
        } else if ((m_token.m_kind == Tok::PlusPlus || m_token.m_kind == Tok::MinusMinus) && m_token.m_line == m_prevLine) {
            if (e->m_kind != NodeKind::Ident && e->m_kind != NodeKind::Index) {
                error("can't increment this expression");
                return e;
            }
            Node* n = m_ast.make(NodeKind::Inc, line);
            n->m_int = m_token.m_kind == Tok::PlusPlus ? 1 : -1;
            // Marks the form after the operand, whose result is the value before the change;
            // unary() leaves the flag alone for the prefix form.
            n->m_flag = true;
            n->m_kids.push_back(e);
            advance();
            // Returns at once, since the result is a value and not a place: no further suffix is
            // taken after a++.
            return n;
        } else {
            return e;
        }
    }
}

Node* Parser::primary() {
    std::int32_t line = m_token.m_line;
    Node* n = nullptr;
    switch (m_token.m_kind) {
    case Tok::KwNull: n = make(NodeKind::Null); advance(); break;
    case Tok::KwTrue: n = make(NodeKind::True); advance(); break;
    case Tok::KwFalse: n = make(NodeKind::False); advance(); break;
    case Tok::KwThis: n = make(NodeKind::This); advance(); break;
    case Tok::KwBase: n = make(NodeKind::Base); advance(); break;
    case Tok::Int:
        n = make(NodeKind::Int);
        n->m_int = m_token.m_int;
        advance();
        break;
    case Tok::Float:
        n = make(NodeKind::Float);
        n->m_float = m_token.m_float;
        advance();
        break;
    case Tok::String:
        n = stringNode(m_token.m_text, line);
        advance();
        break;
    case Tok::Ident:
        n = make(NodeKind::Ident);
        n->m_text = m_token.m_text;
        advance();
        break;
    case Tok::DoubleColon:
        advance();
        if (m_token.m_kind != Tok::Ident) {
            error("expected 'identifier'");
            return make(NodeKind::Null);
        }
        // A leading '::' makes the name a slot of the root table, bypassing locals and `this`.
        n = m_ast.make(NodeKind::Index, line);
        n->m_kids = {m_ast.make(NodeKind::Root, line), stringNode(m_token.m_text, line)};
        advance();
        break;
    case Tok::LParen:
        advance();
        n = exprList();
        expect(Tok::RParen);
        break;
    // A brace means a table only inside an expression. At the start of a statement, statement()
    // has already taken it as a block.
    case Tok::LBrace:
        advance();
        if (!enter()) return make(NodeKind::Null);
        n = tableBody(Tok::RBrace);
        leave();
        break;
    case Tok::LBracket:
        advance();
        if (!enter()) return make(NodeKind::Null);
        n = arrayBody();
        leave();
        break;
    case Tok::KwFunction: {
        advance();
        n = m_ast.make(NodeKind::Function, line);
        n->m_function = functionBody("unknown", line);
        break;
    }
    case Tok::KwClass: {
        advance();
        Node* base = accept(Tok::KwExtends) ? expression() : nullptr;
        n = classBody(base, line);
        break;
    }
    default:
        if (const char* message = notBuilt(m_token.m_kind)) {
            error(message);
        } else {
            error("expression expected");
        }
        return make(NodeKind::Null);
    }
    return n;
}

// Children alternate between key and value: {x = 1, [2] = 3} gives "x", 1, 2, 3. A plain name
// becomes a string key, while brackets hold an expression that is evaluated as the key.
Node* Parser::tableBody(Tok close) {
    Node* t = make(NodeKind::TableCons);
    while (m_token.m_kind != close && m_token.m_kind != Tok::End) {
        std::int32_t line = m_token.m_line;
        if (m_token.m_kind == Tok::KwFunction) {
            advance();
            if (m_token.m_kind != Tok::Ident) {
                error("expected 'identifier'");
                break;
            }
            std::string name = m_token.m_text;
            advance();
            Node* f = m_ast.make(NodeKind::Function, line);
            f->m_function = functionBody(name, line);
            t->m_kids.push_back(stringNode(name, line));
            t->m_kids.push_back(f);
        } else if (accept(Tok::LBracket)) {
            t->m_kids.push_back(expression());
            expect(Tok::RBracket);
            expect(Tok::Eq);
            t->m_kids.push_back(expression());
        } else if (m_token.m_kind == Tok::Ident) {
            t->m_kids.push_back(stringNode(m_token.m_text, line));
            advance();
            expect(Tok::Eq);
            t->m_kids.push_back(expression());
        } else {
            error("expected 'identifier'");
            break;
        }
        accept(Tok::Comma);
    }
    expect(close);
    return t;
}

Node* Parser::arrayBody() {
    Node* a = make(NodeKind::ArrayCons);
    while (m_token.m_kind != Tok::RBracket && m_token.m_kind != Tok::End) {
        a->m_kids.push_back(expression());
        // Commas are optional, so [1 2] has two elements. [1 -2] has only one, because binary()
        // takes the '-' as a subtraction before this line is reached.
        accept(Tok::Comma);
    }
    expect(Tok::RBracket);
    return a;
}

} // namespace sqvm
