/*
 * Builds a syntax tree from a token list by recursive descent. Each grammar rule is a method that
 * reads its tokens through one shared cursor and returns a node owning its kids; statement() picks
 * a rule by the first token, and expressions descend from expression() through assignment,
 * conditional, logical, binary, unary and postfix levels to primary(). Class and symbol
 * declarations are rewritten on the spot into ordinary assignments and calls. A failure is
 * recorded once, sets a flag that stops the loops, and travels up as null nodes until parse()
 * returns null.
 */
#include "kz/swf/compile/parser.h"

#include <algorithm>

namespace gameswf {

namespace {

// Names whose calls would reach outside the menus: evaluated text and loads from the web.
constexpr const char* kRefusedNames[] = {"eval", "getURL", "loadMovie", "loadMovieNum", "loadVariables", "loadVariablesNum", "unloadMovie",
    "unloadMovieNum", "fscommand", "LoadVars", "XML", "XMLSocket"};

// Tokens are compared as a whole, so the order here does not matter: '=' cannot match the start of
// '=='.
constexpr const char* kAssignOperators[] = {"=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>=", ">>>="};

// Binary operators by precedence, lowest first (the logical ones are their own levels).
const std::vector<std::vector<std::string>> kBinaryLevels = {
    {"|"}, {"^"}, {"&"}, {"==", "!=", "===", "!=="}, {"<", ">", "<=", ">=", "instanceof", "in"}, {"<<", ">>", ">>>"}, {"+", "-"}, {"*", "/", "%"}};

// Good for one program() call: the cursor only moves forward and the failure flag is not reset. A
// method that returns null has also set m_failed, and callers test one or the other before going
// on.
class tree_builder {
public:
    // The three references are kept, so the arguments must outlive the builder. The token list
    // must not be empty, because peek() computes its size minus one.
    tree_builder(const std::vector<token>& tokens, const std::vector<std::string>& files, compile_error& error)
        : m_tokens(tokens)
        , m_files(files)
        , m_error(error)
    {
    }

    node_ptr program()
    {
        // The root is a block placed at the first token. An empty program gives a block without
        // kids, which differs from the null of a failure.
        auto root = make(node_kind::block, peek().at);
        while (peek().kind != token_kind::end && !m_failed)
            add(root, statement());
        return m_failed ? nullptr : std::move(root);
    }

private:
    // Looking beyond the list gives the last token again. The list therefore has to finish with an
    // end token, which is what stops the loops that read until a closing brace or the end.
    const token& peek(size_t ahead = 0) const { return m_tokens[std::min(m_pos + ahead, m_tokens.size() - 1)]; }
    // Stays on the last token instead of running off the list. The reference points into m_tokens,
    // which is not changed here, so it remains valid after later takes; many methods hold on to
    // their first token this way.
    const token& take()
    {
        const token& t = peek();
        if (m_pos + 1 < m_tokens.size())
            ++m_pos;
        return t;
    }
    bool is(const char* spelling, size_t ahead = 0) const
    {
        const token& t = peek(ahead);
        // The kind is tested too, so a quoted "}" or an identifier is not mistaken for the
        // punctuator or keyword of the same spelling.
        return (t.kind == token_kind::punct || t.kind == token_kind::keyword) && t.text == spelling;
    }
    bool accept(const char* spelling)
    {
        if (!is(spelling))
            return false;
        take();
        return true;
    }
    node_ptr fail(const token& at, std::string message)
    {
        // Only the first failure is written. Errors that follow while the calls unwind would point
        // away from the cause and must not replace it. The token's file index has to be valid in
        // m_files.
        if (!m_failed)
            m_error = {m_files[static_cast<size_t>(at.at.file)], at.at, std::move(message)};
        m_failed = true;
        return nullptr;
    }
    // Consumes the token when it matches; otherwise it records an error and leaves the cursor in
    // place, so the message names the token that was found.
    bool expect(const char* spelling)
    {
        if (accept(spelling))
            return true;
        fail(peek(), std::string("expected '") + spelling + "' but found " + describe(peek()));
        return false;
    }
    static std::string describe(const token& t)
    {
        if (t.kind == token_kind::end)
            return "the end of the file";
        if (t.kind == token_kind::text)
            return "a text";
        return "'" + t.text + "'";
    }
    static node_ptr make(node_kind kind, source_position at)
    {
        auto node = std::make_unique<ast_node>();
        node->kind = kind;
        node->at = at;
        return node;
    }
    // Takes ownership of the kid. A null kid means that its rule failed, so the parent is marked
    // as failed as well and callers may add first and test m_failed afterwards.
    void add(node_ptr& parent, node_ptr kid)
    {
        if (kid)
            parent->kids.push_back(std::move(kid));
        else
            m_failed = true;
    }
    // A statement ends at ';', or where a semicolon may be left out: before '}', at the end, or
    // at a line break.
    bool end_statement()
    {
        // Only the ';' is consumed. A '}' is left for the enclosing block to read, and the line
        // break is a flag on the next token, so there is nothing to take.
        if (accept(";") || is("}") || peek().kind == token_kind::end || peek().newline_before)
            return true;
        fail(peek(), "expected ';' but found " + describe(peek()));
        return false;
    }
    // Returns an empty string on failure, so a caller has to test m_failed before it uses the
    // name. The parameter says what was expected and goes into the message.
    std::string identifier(const char* what)
    {
        if (peek().kind != token_kind::identifier) {
            fail(peek(), std::string("expected ") + what + " but found " + describe(peek()));
            return {};
        }
        return take().text;
    }
    // ": Type" or ": pkg.Type", read and dropped.
    void skip_annotation()
    {
        // Without a ':' nothing is read. After one, a name must follow: 'x: Number = 1' leaves the
        // cursor on '='.
        if (!accept(":"))
            return;
        identifier("a type name");
        while (!m_failed && accept("."))
            identifier("a type name");
    }

    // Nesting from the source is bounded so that a hostile file cannot exhaust the stack.
    struct depth_guard {
        // Counts one level for as long as the guard lives, so each way out of a method, early
        // returns included, gives the level back.
        explicit depth_guard(int& depth)
            : m_depth(depth)
        {
            ++m_depth;
        }
        ~depth_guard() { --m_depth; }
        int& m_depth;
    };
    static constexpr int kMaxDepth = 200;
    // Called after the guard has counted the current level, so depth 200 passes and 201 fails.
    // Statements, assignments and unary operands share the count, so it runs faster than the
    // visible nesting: the statement '((1))' reaches 7, one for the statement and two for each of
    // its three nested expressions.
    bool too_deep()
    {
        if (m_depth <= kMaxDepth)
            return false;
        fail(peek(), "nesting deeper than " + std::to_string(kMaxDepth) + " levels");
        return true;
    }

    // Chooses the rule by the first token, or by the first two for labels and named functions. The
    // expression statement comes last because it accepts whatever the earlier tests left over.
    node_ptr statement()
    {
        const depth_guard guard(m_depth);
        if (m_failed || too_deep())
            return nullptr;
        const token& t = peek();
        if (t.kind == token_kind::keyword) {
            static const char* refused[] = {"try", "catch", "finally", "throw"};
            for (const char* word : refused) {
                if (t.text == word)
                    return fail(t, "'" + t.text + "' is not part of the menu script language");
            }
        }
        // Has to be tested before the expression statement, which would read the name as a value
        // and then stop at the ':'.
        if (t.kind == token_kind::identifier && is(":", 1)) {
            auto node = make(node_kind::labelled, t.at);
            node->text = take().text;
            take();
            add(node, statement());
            return node;
        }
        // At the start of a statement '{' opens a block; an object literal is read only where an
        // expression is expected.
        if (is("{"))
            return block();
        if (accept(";"))
            return make(node_kind::empty, t.at);
        if (is("class"))
            return class_declaration();
        if (is("#symbol"))
            return symbol_declaration();
        if (accept("with"))
            return head_and_body(make(node_kind::with_stmt, t.at));
        if (is("var")) {
            auto node = var_declaration(true);
            if (node && !end_statement())
                return nullptr;
            return node;
        }
        // A function without a name is left to the expression statement below. A named one is
        // complete at its '}' and needs no semicolon.
        if (is("function") && peek(1).kind == token_kind::identifier) {
            auto node = function(node_kind::function_decl);
            return node;
        }
        if (accept("if")) {
            auto node = head_and_body(make(node_kind::if_stmt, t.at));
            // The inner statement() has already taken an 'else' of its own, so in 'if (a) if (b)
            // x; else y;' the 'else' belongs to the inner 'if'. The kids are test, body and, where
            // present, the alternative.
            if (node && accept("else"))
                add(node, statement());
            return m_failed ? nullptr : std::move(node);
        }
        if (accept("while"))
            return head_and_body(make(node_kind::while_stmt, t.at));
        if (accept("do")) {
            auto node = make(node_kind::do_stmt, t.at);
            // The body is the first kid and the test the second, the reverse of a while loop.
            add(node, statement());
            if (m_failed || !expect("while") || !expect("("))
                return nullptr;
            add(node, expression(true));
            if (!expect(")"))
                return nullptr;
            // The semicolon is optional here even when the next statement follows on the same
            // line.
            accept(";");
            return m_failed ? nullptr : std::move(node);
        }
        if (is("for"))
            return for_statement();
        if (is("switch"))
            return switch_statement();
        if (is("break") || is("continue")) {
            auto node = make(is("break") ? node_kind::break_stmt : node_kind::continue_stmt, t.at);
            take();
            // The label must stand on the same line. A name on the next line begins a new
            // statement.
            if (peek().kind == token_kind::identifier && !peek().newline_before)
                node->text = take().text;
            return end_statement() ? std::move(node) : nullptr;
        }
        if (accept("return")) {
            auto node = make(node_kind::return_stmt, t.at);
            // A value must begin on the same line: 'return' followed by 'x' on the next line
            // returns nothing, and 'x' becomes a statement of its own.
            if (!is(";") && !is("}") && peek().kind != token_kind::end && !peek().newline_before)
                add(node, expression(true));
            return !m_failed && end_statement() ? std::move(node) : nullptr;
        }
        auto node = make(node_kind::expr_stmt, t.at);
        add(node, expression(true));
        return !m_failed && end_statement() ? std::move(node) : nullptr;
    }

    // "(expression) statement" after if, while and with.
    node_ptr head_and_body(node_ptr node)
    {
        if (!expect("("))
            return nullptr;
        add(node, expression(true));
        if (!expect(")"))
            return nullptr;
        // The head is the first kid and the body the second; for an 'if' the caller may add a
        // third.
        add(node, statement());
        return m_failed ? nullptr : std::move(node);
    }

    node_ptr block()
    {
        auto node = make(node_kind::block, peek().at);
        if (!expect("{"))
            return nullptr;
        while (!is("}") && !m_failed) {
            // Stopping here names the missing brace; statement() would otherwise complain about a
            // missing expression.
            if (peek().kind == token_kind::end)
                return fail(peek(), "expected '}' but found the end of the file");
            add(node, statement());
        }
        take();
        return m_failed ? nullptr : std::move(node);
    }

    // The cursor must be on 'var'. Each variable becomes a var_item with its name as text and a
    // kid only if it has a value. allow_in is false in a for head, where 'in' has to be left for
    // the loop.
    node_ptr var_declaration(bool allow_in)
    {
        auto node = make(node_kind::var_decl, take().at);
        do {
            auto item = make(node_kind::var_item, peek().at);
            item->text = identifier("a variable name");
            skip_annotation();
            // The value is read with assignment() and not expression(), because a comma here
            // starts the next variable.
            if (!m_failed && accept("="))
                add(item, assignment(allow_in));
            add(node, std::move(item));
        } while (!m_failed && accept(","));
        return m_failed ? nullptr : std::move(node);
    }

    // Reads both loop forms. The part after '(' is parsed before it is known which form it is, and
    // the token that follows decides: 'in' makes it a for-in loop, anything else must be ';'.
    node_ptr for_statement()
    {
        const token& start = take();
        if (!expect("("))
            return nullptr;
        node_ptr init;
        // Reading with allow_in off is what keeps the forms apart: otherwise 'k in o' would be
        // swallowed as one binary expression.
        if (is("var"))
            init = var_declaration(false);
        else if (!is(";"))
            init = expression(false);
        else
            init = make(node_kind::empty, peek().at);
        if (m_failed)
            return nullptr;
        if (accept("in")) {
            if (init->kind == node_kind::var_decl) {
                // 'for (var a, b in o)' fails by the first test, 'for (var a = 1 in o)' by the
                // second.
                if (init->kids.size() != 1 || !init->kids[0]->kids.empty())
                    return fail(start, "a for-in loop declares one variable without a value");
                // The single var_item replaces its declaration, so the first kid of a for_in is a
                // var_item, an identifier or a member. The object and the body follow it.
                init = std::move(init->kids[0]);
            } else if (init->kind != node_kind::identifier && init->kind != node_kind::member) {
                return fail(start, "a for-in loop needs a variable or member to assign");
            }
            auto node = make(node_kind::for_in, start.at);
            node->kids.push_back(std::move(init));
            add(node, expression(true));
            if (!expect(")"))
                return nullptr;
            add(node, statement());
            return m_failed ? nullptr : std::move(node);
        }
        auto node = make(node_kind::for_stmt, start.at);
        // A for_stmt that parses has four kids in fixed order: start, test, step and body. Omitted
        // parts are filled with empty nodes, so 'for (;;) x;' has three of them before the body.
        node->kids.push_back(std::move(init));
        if (!expect(";"))
            return nullptr;
        add(node, is(";") ? make(node_kind::empty, peek().at) : expression(true));
        if (!expect(";"))
            return nullptr;
        add(node, is(")") ? make(node_kind::empty, peek().at) : expression(true));
        if (!expect(")"))
            return nullptr;
        add(node, statement());
        return m_failed ? nullptr : std::move(node);
    }

    // The first kid is the value being switched on; the clauses follow in source order, which
    // keeps the position of 'default' among them.
    node_ptr switch_statement()
    {
        auto node = make(node_kind::switch_stmt, take().at);
        if (!expect("("))
            return nullptr;
        add(node, expression(true));
        if (!expect(")") || !expect("{"))
            return nullptr;
        bool seen_default = false;
        while (!m_failed && !accept("}")) {
            auto clause = make(node_kind::case_clause, peek().at);
            if (accept("default")) {
                if (seen_default)
                    return fail(peek(), "a second 'default' in one switch");
                seen_default = true;
                // A default clause is known by this text and has no test, so its kids are all
                // statements. In a case clause the first kid is the test.
                clause->text = "default";
            } else if (accept("case")) {
                add(clause, expression(true));
            } else {
                return fail(peek(), "expected 'case', 'default' or '}' but found " + describe(peek()));
            }
            if (!expect(":"))
                return nullptr;
            // A clause takes statements up to the next label and may have none: 'case 1: case 2:
            // x;' gives a first clause with only its test.
            while (!m_failed && !is("case") && !is("default") && !is("}")) {
                if (peek().kind == token_kind::end)
                    return fail(peek(), "expected '}' but found the end of the file");
                add(clause, statement());
            }
            add(node, std::move(clause));
        }
        return m_failed ? nullptr : std::move(node);
    }

    // The cursor must be on 'function'. The name is optional here; statement() has checked that it
    // is there before asking for a declaration.
    node_ptr function(node_kind kind)
    {
        auto node = make(kind, take().at);
        if (peek().kind == token_kind::identifier)
            node->text = take().text;
        return function_rest(std::move(node));
    }

    // Parameters, return annotation and body of a function whose name has been read.
    node_ptr function_rest(node_ptr node)
    {
        if (!expect("("))
            return nullptr;
        if (!is(")")) {
            do {
                // The parameter names go into names in order. After a failed read an empty name
                // may be added, but the test of m_failed below then drops the whole node.
                node->names.push_back(identifier("a parameter name"));
                skip_annotation();
            } while (!m_failed && accept(","));
        }
        if (m_failed || !expect(")"))
            return nullptr;
        // The return type, as in 'function f(a: Number): String {', is skipped like the types of
        // the parameters.
        skip_annotation();
        if (m_failed)
            return nullptr;
        // The body block is the function's only kid.
        add(node, block());
        return m_failed ? nullptr : std::move(node);
    }

    // --- classes: turned into the statements that build the class object ---

    node_ptr identifier_node(const std::string& name, source_position at)
    {
        auto node = make(node_kind::identifier, at);
        node->text = name;
        return node;
    }
    // Gives the same shape as parsed source: the object first, then the key as a text node. Both
    // 'a.b' and 'a["b"]' end up like this.
    node_ptr member_node(node_ptr object, const std::string& key, source_position at)
    {
        auto node = make(node_kind::member, at);
        auto key_node = make(node_kind::text, at);
        key_node->text = key;
        node->kids.push_back(std::move(object));
        node->kids.push_back(std::move(key_node));
        return node;
    }
    // Has the shape that parsing 'target = value;' gives, an expression statement around an assign
    // node, so built and written assignments look alike in the tree.
    node_ptr assign_statement(node_ptr target, node_ptr value, source_position at)
    {
        auto assign = make(node_kind::assign, at);
        assign->text = "=";
        assign->kids.push_back(std::move(target));
        assign->kids.push_back(std::move(value));
        auto node = make(node_kind::expr_stmt, at);
        node->kids.push_back(std::move(assign));
        return node;
    }
    // "a.b.C" as member reads from its first name.
    node_ptr dotted_name(const char* what)
    {
        // Each node of the chain carries the position of the first name. 'a.b.C' becomes the
        // member C of the member b of a.
        const source_position at = peek().at;
        auto node = identifier_node(identifier(what), at);
        while (!m_failed && accept("."))
            node = member_node(std::move(node), identifier(what), at);
        return m_failed ? nullptr : std::move(node);
    }
    // For words that the lexer delivers as identifiers, such as 'extends'. They have meaning only
    // where this is called and can serve as ordinary names elsewhere.
    bool accept_word(const char* word)
    {
        if (peek().kind != token_kind::identifier || peek().text != word)
            return false;
        take();
        return true;
    }

    // class Name [extends Base] [implements I, ...] { members } becomes:
    //   _global.Name = constructor; Name extends Base; then each member stored on the class
    //   (static) or its prototype in source order; then addProperty for each get/set pair.
    // Methods reach the members through `this`.
    node_ptr class_declaration()
    {
        // Members are collected first and put out after the closing brace, because the constructor
        // may stand anywhere in the class but its assignment has to come first.
        const token& start = take();
        const source_position at = start.at;
        const std::string name = identifier("a class name");
        if (m_failed)
            return nullptr;
        if (is(".", 0))
            return fail(peek(), "a class name is one name (the class is stored in _global)");
        auto out = make(node_kind::block, at);
        // Builds a new '_global.Name' on each call, since a node has a single owner and cannot be
        // placed in the tree twice.
        const auto class_ref = [&] { return member_node(identifier_node("_global", at), name, at); };
        node_ptr base;
        if (accept_word("extends"))
            base = dotted_name("a class name");
        if (accept_word("implements")) {
            // Interface names are checked for their form and dropped; nothing in the result
            // mentions them.
            do
                dotted_name("an interface name");
            while (!m_failed && accept(","));
        }
        if (m_failed || !expect("{"))
            return nullptr;
        node_ptr constructor;
        std::vector<node_ptr> members;
        // Collects the two halves of a property. A static and an instance property of the same
        // name are separate entries.
        struct accessor {
            std::string name;
            bool is_static;
            node_ptr getter;
            node_ptr setter;
        };
        std::vector<accessor> accessors;
        while (!m_failed && !accept("}")) {
            if (peek().kind == token_kind::end)
                return fail(peek(), "expected '}' but found the end of the file");
            bool is_static = false;
            while (peek().kind == token_kind::identifier && (peek().text == "static" || peek().text == "public" || peek().text == "private"))
                is_static = take().text == "static" || is_static;
            const source_position member_at = peek().at;
            if (is("var")) {
                take();
                do {
                    const std::string field = identifier("a member name");
                    skip_annotation();
                    // A field without a value puts out nothing. One with a value is stored a
                    // single time, when the class statement runs, so an array given to an instance
                    // field is one array on the prototype and not one per object.
                    if (!m_failed && accept("=")) {
                        auto value = assignment(true);
                        if (!value)
                            return nullptr;
                        auto owner = is_static ? class_ref() : member_node(class_ref(), "prototype", member_at);
                        members.push_back(assign_statement(member_node(std::move(owner), field, member_at), std::move(value), member_at));
                    }
                } while (!m_failed && accept(","));
                if (m_failed || !end_statement())
                    return nullptr;
                continue;
            }
            if (!is("function"))
                return fail(peek(), "expected a member ('var' or 'function') but found " + describe(peek()));
            take();
            int kind = 0; // 0 method, 1 getter, 2 setter
            // 'get' and 'set' mark an accessor only when another name follows. 'function get()' is
            // a plain method called get, while 'function get size()' is the getter of size.
            if (peek().kind == token_kind::identifier && (peek().text == "get" || peek().text == "set") && peek(1).kind == token_kind::identifier)
                kind = take().text == "get" ? 1 : 2;
            const std::string method = identifier("a method name");
            if (m_failed)
                return nullptr;
            auto function_node = make(node_kind::function_expr, member_at);
            function_node = function_rest(std::move(function_node));
            if (!function_node)
                return nullptr;
            // The constructor is the instance method with the class's own name. It is held back
            // here and not stored on the prototype.
            if (kind == 0 && method == name && !is_static) {
                constructor = std::move(function_node);
                continue;
            }
            if (kind != 0) {
                // The halves need not be next to each other: a getter joins the entry that an
                // earlier setter of the same name opened.
                auto found = std::find_if(accessors.begin(), accessors.end(), [&](const accessor& a) { return a.name == method && a.is_static == is_static; });
                if (found == accessors.end()) {
                    accessors.push_back({method, is_static, nullptr, nullptr});
                    // push_back may move the entries in memory and leave the old iterator invalid,
                    // so it is taken afresh.
                    found = accessors.end() - 1;
                }
                (kind == 1 ? found->getter : found->setter) = std::move(function_node);
                continue;
            }
            auto owner = is_static ? class_ref() : member_node(class_ref(), "prototype", member_at);
            members.push_back(assign_statement(member_node(std::move(owner), method, member_at), std::move(function_node), member_at));
        }
        if (m_failed)
            return nullptr;
        if (!constructor) {
            // No constructor: one that runs the base class's constructor without arguments.
            constructor = make(node_kind::function_expr, at);
            auto body = make(node_kind::block, at);
            // A class without a base gets a constructor with an empty body.
            if (base) {
                auto call = make(node_kind::call, at);
                call->kids.push_back(identifier_node("super", at));
                auto statement_node = make(node_kind::expr_stmt, at);
                statement_node->kids.push_back(std::move(call));
                body->kids.push_back(std::move(statement_node));
            }
            constructor->kids.push_back(std::move(body));
        }
        // The order of the output matters. The later statements refer to the class through
        // '_global', so the constructor is assigned first, and the extends statement comes before
        // the members so that they go to the prototype the class has after it.
        out->kids.push_back(assign_statement(class_ref(), std::move(constructor), at));
        if (base) {
            auto extends = make(node_kind::extends_stmt, at);
            extends->kids.push_back(class_ref());
            extends->kids.push_back(std::move(base));
            out->kids.push_back(std::move(extends));
        }
        for (node_ptr& member : members)
            out->kids.push_back(std::move(member));
        for (accessor& a : accessors) {
            // Gives Name.prototype.addProperty("size", getter, setter), or the same call on the
            // class itself for a static property.
            auto owner = a.is_static ? class_ref() : member_node(class_ref(), "prototype", at);
            auto call = make(node_kind::call, at);
            call->kids.push_back(member_node(std::move(owner), "addProperty", at));
            auto property_name = make(node_kind::text, at);
            property_name->text = a.name;
            call->kids.push_back(std::move(property_name));
            // Both halves are always passed, with a null literal for a missing one, so the setter
            // remains the third argument. Pointers are used so that the functions can be moved out
            // of the entry.
            for (node_ptr* part : {&a.getter, &a.setter}) {
                if (*part) {
                    call->kids.push_back(std::move(*part));
                } else {
                    auto null_value = make(node_kind::literal, at);
                    null_value->text = "null";
                    call->kids.push_back(std::move(null_value));
                }
            }
            auto statement_node = make(node_kind::expr_stmt, at);
            statement_node->kids.push_back(std::move(call));
            out->kids.push_back(std::move(statement_node));
        }
        // The class leaves as a plain block of statements; no node kind of its own is made for it.
        return out;
    }

    // #symbol "Name" Class: the movie exports an empty clip as Name, and Class is registered for
    // it (Object.registerClass) here.
    node_ptr symbol_declaration()
    {
        const source_position at = take().at;
        if (peek().kind != token_kind::text || peek().text.empty())
            return fail(peek(), "expected #symbol \"Name\" Class");
        // The node holds the symbol's name as text, and its one kid is the statement
        // Object.registerClass("Name", Class).
        auto node = make(node_kind::symbol_decl, at);
        node->text = take().text;
        auto class_expr = dotted_name("a class name");
        if (!class_expr)
            return nullptr;
        auto call = make(node_kind::call, at);
        call->kids.push_back(member_node(identifier_node("Object", at), "registerClass", at));
        auto symbol_name = make(node_kind::text, at);
        // Copied and not moved, because the declaration keeps the name too.
        symbol_name->text = node->text;
        call->kids.push_back(std::move(symbol_name));
        call->kids.push_back(std::move(class_expr));
        auto statement_node = make(node_kind::expr_stmt, at);
        statement_node->kids.push_back(std::move(call));
        node->kids.push_back(std::move(statement_node));
        // Optional, and no line break is asked for in its absence.
        accept(";");
        return node;
    }

    // The widest expression rule, with commas. A sequence node is made only if there is a comma;
    // otherwise the single expression is returned as it is. Argument lists, array elements and
    // variable values call assignment() instead, because commas separate items there.
    node_ptr expression(bool allow_in)
    {
        auto first = assignment(allow_in);
        if (!first || !is(","))
            return first;
        auto node = make(node_kind::sequence, first->at);
        node->kids.push_back(std::move(first));
        while (!m_failed && accept(","))
            add(node, assignment(allow_in));
        return m_failed ? nullptr : std::move(node);
    }

    node_ptr assignment(bool allow_in)
    {
        const depth_guard guard(m_depth);
        if (m_failed || too_deep())
            return nullptr;
        // The left side is read as a general expression before it is known whether an assignment
        // follows, and checked once an operator turns up. 'a + b = 1' fails because its left side
        // is a binary node.
        auto target = conditional(allow_in);
        if (!target)
            return nullptr;
        for (const char* op : kAssignOperators) {
            if (!is(op))
                continue;
            if (target->kind != node_kind::identifier && target->kind != node_kind::member)
                return fail(peek(), "the left side of '" + std::string(op) + "' cannot be assigned");
            auto node = make(node_kind::assign, peek().at);
            node->text = take().text;
            node->kids.push_back(std::move(target));
            // Calling itself for the right side groups from the right: 'a = b = 1' assigns 1 to b
            // and the result to a.
            add(node, assignment(allow_in));
            return m_failed ? nullptr : std::move(node);
        }
        return target;
    }

    node_ptr conditional(bool allow_in)
    {
        auto test = logical(allow_in, 0);
        if (!test || !is("?"))
            return test;
        auto node = make(node_kind::conditional, take().at);
        node->kids.push_back(std::move(test));
        // The middle part lies between '?' and ':', so 'in' is allowed there even in a for head.
        // The last part is open at its end and keeps the caller's setting.
        add(node, assignment(true));
        if (m_failed || !expect(":"))
            return nullptr;
        // Reading the last part with assignment() lets conditions chain: 'a ? b : c ? d : e' takes
        // 'c ? d : e' as its last part.
        add(node, assignment(allow_in));
        return m_failed ? nullptr : std::move(node);
    }

    // Level 0 is '||', level 1 '&&'.
    node_ptr logical(bool allow_in, int level)
    {
        const char* op = level == 0 ? "||" : "&&";
        // Each level reads its operands from the next tighter one, so 'a || b && c' becomes a ||
        // (b && c). The loop folds a row of equal operators from the left.
        auto left = level == 0 ? logical(allow_in, 1) : binary(allow_in, 0);
        while (left && is(op)) {
            auto node = make(node_kind::logical, peek().at);
            node->text = take().text;
            node->kids.push_back(std::move(left));
            add(node, level == 0 ? logical(allow_in, 1) : binary(allow_in, 0));
            left = m_failed ? nullptr : std::move(node);
        }
        return left;
    }

    // Each level in kBinaryLevels reads its operands one level tighter, and past the last level
    // comes unary(). For '1 + 2 * 3' level 6 reads 1, sees '+', and has level 7 read '2 * 3' as
    // the right side.
    node_ptr binary(bool allow_in, size_t level)
    {
        if (level == kBinaryLevels.size())
            return unary();
        auto left = binary(allow_in, level + 1);
        // Wrapping the result so far as the new left side groups from the left: '8 - 3 - 2' is (8
        // - 3) - 2, which is 3.
        while (left) {
            const token& t = peek();
            if (t.kind != token_kind::punct && t.kind != token_kind::keyword)
                break;
            bool found = false;
            for (const std::string& op : kBinaryLevels[level])
                found = found || (t.text == op && (allow_in || op != "in"));
            if (!found)
                break;
            auto node = make(node_kind::binary, t.at);
            node->text = take().text;
            node->kids.push_back(std::move(left));
            add(node, binary(allow_in, level + 1));
            left = m_failed ? nullptr : std::move(node);
        }
        return left;
    }

    node_ptr unary()
    {
        // Unary operators recurse without passing through assignment(), so a row such as '!!!!a'
        // has to be counted here.
        const depth_guard guard(m_depth);
        if (m_failed || too_deep())
            return nullptr;
        const token& t = peek();
        if (is("++") || is("--")) {
            auto node = make(node_kind::prefix, t.at);
            node->text = take().text;
            add(node, unary());
            // Only a variable or a member can be stored to, so '++5' and '++f()' are refused. The
            // first kid exists here because add() did not fail.
            if (!m_failed && node->kids[0]->kind != node_kind::identifier && node->kids[0]->kind != node_kind::member)
                return fail(t, "the operand of '" + node->text + "' cannot be assigned");
            return m_failed ? nullptr : std::move(node);
        }
        static const char* operators[] = {"!", "~", "-", "+", "typeof", "void", "delete"};
        for (const char* op : operators) {
            if (!is(op))
                continue;
            auto node = make(node_kind::unary, t.at);
            node->text = take().text;
            // The operand is another unary, so operators stack, and it takes in the whole member
            // chain: 'typeof a.b' applies to a.b. A negative number arrives this way as well, as
            // '-' on a positive one.
            add(node, unary());
            return m_failed ? nullptr : std::move(node);
        }
        return postfix();
    }

    node_ptr postfix()
    {
        auto operand = call_or_member();
        // The operator must be on the operand's line. With 'a' on one line and '++b' on the next,
        // the line break ends the first statement and '++' belongs to b.
        if (operand && (is("++") || is("--")) && !peek().newline_before) {
            if (operand->kind != node_kind::identifier && operand->kind != node_kind::member)
                return fail(peek(), "the operand of '" + peek().text + "' cannot be assigned");
            auto node = make(node_kind::postfix, peek().at);
            node->text = take().text;
            node->kids.push_back(std::move(operand));
            return node;
        }
        return operand;
    }

    // Appends to the kids already in the node, so for calls and 'new' the callee stays first and
    // the arguments follow in order. A trailing comma, as in 'f(a,)', fails because an expression
    // must follow it.
    bool arguments(node_ptr& node)
    {
        if (!expect("("))
            return false;
        if (!is(")")) {
            do
                add(node, assignment(true));
            while (!m_failed && accept(","));
        }
        return !m_failed && expect(")");
    }

    node_ptr call_or_member()
    {
        node_ptr node;
        if (is("new")) {
            const token& start = take();
            node = make(node_kind::new_expr, start.at);
            // The constructor is a member chain; its argument list belongs to the 'new'.
            auto callee = primary();
            // Calls are left out of this chain on purpose: in 'new a.B(1).c()' the '(1)' goes to
            // the constructor, and '.c()' is applied to the new object by the loop below.
            while (callee && (is(".") || is("[")))
                callee = member(std::move(callee));
            if (!callee)
                return nullptr;
            node->kids.push_back(std::move(callee));
            // The list may be omitted; 'new Foo' and 'new Foo()' give the same node.
            if (is("(") && !arguments(node))
                return nullptr;
        } else {
            node = primary();
        }
        // Each step wraps what has been read so far, so 'a.b(1)[2]' is a member of a call of a
        // member. Line breaks are not looked at: a '(' or '[' at the start of the next line
        // continues the expression.
        while (node && !m_failed) {
            if (is(".") || is("[")) {
                node = member(std::move(node));
            } else if (is("(")) {
                auto call = make(node_kind::call, node->at);
                call->kids.push_back(std::move(node));
                if (!arguments(call))
                    return nullptr;
                node = std::move(call);
            } else {
                break;
            }
        }
        return m_failed ? nullptr : std::move(node);
    }

    node_ptr member(node_ptr object)
    {
        // The position is read from the object before the object is moved into the node, so a
        // whole chain reports the place where it starts.
        auto node = make(node_kind::member, object->at);
        node->kids.push_back(std::move(object));
        if (accept(".")) {
            // Keywords are member names after a dot ("o.delete", "menu.default").
            const token& name = peek();
            if (name.kind != token_kind::identifier && name.kind != token_kind::keyword)
                return fail(name, "expected a member name but found " + describe(name));
            auto key = make(node_kind::text, name.at);
            key->text = take().text;
            node->kids.push_back(std::move(key));
            return node;
        }
        // This takes the '[', as callers come here only on '.' or '['. The key is a full
        // expression and is worked out by the script at run time.
        take();
        add(node, expression(true));
        if (m_failed || !expect("]"))
            return nullptr;
        return node;
    }

    node_ptr primary()
    {
        const token& t = peek();
        switch (t.kind) {
        case token_kind::number: {
            auto node = make(node_kind::number, t.at);
            node->number = take().number;
            return node;
        }
        case token_kind::text: {
            auto node = make(node_kind::text, t.at);
            node->text = take().text;
            return node;
        }
        case token_kind::identifier: {
            // Compared as a whole word and with case: 'eval' is refused here, 'evaluate' is an
            // ordinary name.
            for (const char* name : kRefusedNames) {
                if (t.text == name)
                    return fail(t, "'" + t.text + "' is not part of the menu script language");
            }
            auto node = make(node_kind::identifier, t.at);
            node->text = take().text;
            return node;
        }
        default: break;
        }
        if (is("true") || is("false") || is("null") || is("undefined")) {
            auto node = make(node_kind::literal, t.at);
            node->text = take().text;
            return node;
        }
        if (accept("this"))
            return make(node_kind::this_expr, t.at);
        if (is("function"))
            return function(node_kind::function_expr);
        if (accept("(")) {
            // Parentheses leave no node of their own; the nesting of the tree keeps the grouping.
            // 'in' is allowed again inside them, even in a for head.
            auto node = expression(true);
            if (m_failed || !expect(")"))
                return nullptr;
            return node;
        }
        if (accept("[")) {
            auto node = make(node_kind::array_literal, t.at);
            if (!is("]")) {
                do
                    add(node, assignment(true));
                while (!m_failed && accept(","));
            }
            if (m_failed || !expect("]"))
                return nullptr;
            return node;
        }
        if (accept("{")) {
            auto node = make(node_kind::object_literal, t.at);
            if (!is("}")) {
                do {
                    const token& key = peek();
                    if (key.kind != token_kind::identifier && key.kind != token_kind::text && key.kind != token_kind::keyword &&
                        key.kind != token_kind::number)
                        return fail(key, "expected a member name but found " + describe(key));
                    // Keys and values alternate among the kids, and a key is a text node whether
                    // or not it was quoted: '{a: 1, "b": 2}' has the kids a, 1, b, 2.
                    auto name = make(node_kind::text, key.at);
                    name->text = take().text;
                    node->kids.push_back(std::move(name));
                    if (!expect(":"))
                        return nullptr;
                    add(node, assignment(true));
                } while (!m_failed && accept(","));
            }
            if (m_failed || !expect("}"))
                return nullptr;
            return node;
        }
        // A keyword that starts no expression, such as a stray 'else', gets a message of its own.
        if (t.kind == token_kind::keyword)
            return fail(t, "'" + t.text + "' is not part of the menu script language here");
        return fail(t, "expected an expression but found " + describe(t));
    }

    const std::vector<token>& m_tokens;
    const std::vector<std::string>& m_files;
    compile_error& m_error;
    // Index of the next unread token; take() is the only place that moves it.
    size_t m_pos = 0;
    int m_depth = 0;
    // Once set it stays set. Loops test it as well as their end condition, since a failed rule may
    // leave the cursor where it was.
    bool m_failed = false;
};

} // namespace

node_ptr parser::parse(const std::vector<token>& tokens, const std::vector<std::string>& files, compile_error& error)
{
    // The builder reads the last token and looks up file names without checks of its own, so empty
    // lists are turned away first. The error has a file name only if there is one.
    if (tokens.empty() || files.empty()) {
        error = {files.empty() ? std::string() : files[0], {}, "no tokens"};
        return nullptr;
    }
    // The error is written only on failure, so the returned pointer, and not the error, tells
    // whether the parse succeeded.
    return tree_builder(tokens, files, error).program();
}

} // namespace gameswf
