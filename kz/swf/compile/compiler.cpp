/*
 * Turns script source into an action block and the name lists that go with it. An expander
 * tokenizes the outermost file and splices included files' tokens into one stream, which is parsed
 * into a single tree. Two walks over that tree gather the symbols and the undeclared called names
 * before the generator writes bytes and line marks. The stages run in that order, share one file
 * list and one error object, and the first failure ends the compilation.
 */
#include "kz/swf/compile/compiler.h"

#include "kz/swf/compile/code_generator.h"
#include "kz/swf/compile/lexer.h"
#include "kz/swf/compile/parser.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace gameswf {

namespace {

bool read_from_disk(const std::string& path, std::string& text)
{
    std::error_code code;
    // The error_code overload reports a missing path as false instead of throwing, and a directory
    // is turned away here too.
    if (!std::filesystem::is_regular_file(path, code))
        return false;
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    text = content.str();
    // Reading through rdbuf leaves the state of `in` alone, so an empty file still counts as read.
    return static_cast<bool>(in);
}

// Tokens of every file of a compilation, includes spliced in.
class include_expander {
public:
    include_expander(const compile_options& options, std::vector<std::string>& files, compile_error& error)
        : m_options(options)
        , m_files(files)
        , m_error(error)
    {
    }

    bool add(std::string_view source, const std::string& file, std::vector<token>& out)
    {
        // Taken before the push, so it is this file's position in m_files: if main includes a and
        // a includes b, they get 0, 1 and 2.
        const int index = static_cast<int>(m_files.size());
        m_files.push_back(file);
        // Marked before its own includes are expanded, so files that include each other don't
        // recurse forever. Normalizing makes "x/../a" and "a" one entry.
        m_seen.insert(std::filesystem::path(file).lexically_normal().string());
        std::vector<token> tokens;
        if (!lexer::tokenize(source, file, index, tokens, m_error))
            return false;
        for (token& t : tokens) {
            if (t.kind == token_kind::end) {
                // The outermost file's end closes the compilation; an included file's is dropped.
                if (index == 0)
                    out.push_back(std::move(t));
                break;
            }
            if (!t.include) {
                out.push_back(std::move(t));
                continue;
            }
            std::string path, text;
            if (!find(file, t.text, path, text)) {
                m_error = {file, t.at, "cannot find the included file \"" + t.text + "\""};
                return false;
            }
            // The check comes first because find leaves `text` unfilled for a file already seen.
            // The normalized path becomes the nested file's name, so its own includes are looked
            // up from its folder.
            if (m_seen.count(path) == 0 && !add(text, path, out))
                return false;
        }
        return true;
    }

private:
    bool find(const std::string& including, const std::string& name, std::string& path, std::string& text)
    {
        std::vector<std::filesystem::path> candidates{std::filesystem::path(including).parent_path() / name};
        for (const std::string& folder : m_options.library_folders)
            candidates.push_back(std::filesystem::path(folder) / name);
        for (const auto& candidate : candidates) {
            path = candidate.lexically_normal().string();
            // A seen candidate ends the search, even if a later folder holds another file of that
            // name.
            if (m_seen.count(path) != 0)
                return true;
            if (m_options.read_file ? m_options.read_file(path, text) : read_from_disk(path, text))
                return true;
        }
        return false;
    }

    const compile_options& m_options;
    std::vector<std::string>& m_files;
    compile_error& m_error;
    std::set<std::string> m_seen;
};

void collect_symbols(const ast_node& node, std::vector<std::string>& out)
{
    if (node.kind == node_kind::symbol_decl) {
        if (std::find(out.begin(), out.end(), node.text) == out.end())
            out.push_back(node.text);
        return;
    }
    for (const auto& kid : node.kids)
        collect_symbols(*kid, out);
}

// The names a function body (or the top level) declares: its vars and its function declarations,
// not those of the functions inside it.
void collect_declared(const ast_node& node, std::set<std::string>& out)
{
    if (node.kind == node_kind::var_item)
        out.insert(node.text);
    if (node.kind == node_kind::function_decl) {
        out.insert(node.text);
        return;
    }
    if (node.kind == node_kind::function_expr)
        return;
    for (const auto& kid : node.kids)
        collect_declared(*kid, out);
}

// Which scope declares the name doesn't matter, so the search order is free.
bool is_declared(const std::vector<std::set<std::string>>& scopes, const std::string& name)
{
    for (const auto& scope : scopes)
        if (scope.count(name) != 0)
            return true;
    return false;
}

void collect_global_calls(const ast_node& node, std::vector<std::set<std::string>>& scopes, std::vector<std::string>& out)
{
    if (node.kind == node_kind::function_decl || node.kind == node_kind::function_expr) {
        std::set<std::string> scope(node.names.begin(), node.names.end());
        scope.insert("arguments");
        if (!node.text.empty())
            scope.insert(node.text);
        // Starts from the kids, since collect_declared stops at a function node itself.
        for (const auto& kid : node.kids)
            collect_declared(*kid, scope);
        scopes.push_back(std::move(scope));
        for (const auto& kid : node.kids)
            collect_global_calls(*kid, scopes, out);
        scopes.pop_back();
        return;
    }
    // With `var h; function f() { var k; k(); h(); g(); g(); }` only g is listed, once: k is in
    // f's scope and h in the top level's.
    if (node.kind == node_kind::call && !node.kids.empty() && node.kids[0]->kind == node_kind::identifier) {
        const std::string& name = node.kids[0]->text;
        if (!is_declared(scopes, name) && std::find(out.begin(), out.end(), name) == out.end())
            out.push_back(name);
    }
    // Also reaches calls nested in a call, so f(g()) lists f before g.
    for (const auto& kid : node.kids)
        collect_global_calls(*kid, scopes, out);
}

} // namespace

bool compiler::compile(std::string_view source, const std::string& file, compiled_block& out, compile_error& error,
    const compile_options& options)
{
    // The file list must start empty, because the expander takes index 0 for the outermost file.
    out = {};
    std::vector<token> tokens;
    if (!include_expander(options, out.files, error).add(source, file, tokens))
        return false;
    const node_ptr program = parser::parse(tokens, out.files, error);
    if (!program)
        return false;
    collect_symbols(*program, out.symbols);
    std::vector<std::set<std::string>> scopes(1);
    // Filled before the walk, so a call to a function declared further down isn't taken for a
    // global.
    collect_declared(*program, scopes.front());
    collect_global_calls(*program, scopes, out.called_globals);
    return code_generator::generate(*program, out.files, out.bytes, out.lines, error);
}

bool compiler::compile(std::string_view source, const std::string& file, std::vector<uint8_t>& bytes, compile_error& error,
    const compile_options& options)
{
    compiled_block block;
    const bool compiled = compile(source, file, block, error, options);
    // Replaces the caller's bytes even when compilation fails.
    bytes = std::move(block.bytes);
    return compiled;
}

} // namespace gameswf
