#include "kz/base/kzLogSink.h"
#include "kz/script/kzScriptMacro.h"
#include "kz/script/kzScriptMachineCore.h"
#include "kz/script/kzSquirrelVirtualMachine.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kz {

namespace {

// Every text here ends up in an engine string.
constexpr size_t kMaxText = static_cast<size_t>(StringBase::kMaxLength);
// The steps one "#if" condition may run outside a script's run, and the share of the
// preprocessing's bound each condition counts for beside its text (its compile and run).
constexpr uint64_t kConditionSteps = 10000;
constexpr size_t kConditionWork = 2 * 1024;
// The share each "#include" counts for beside the text it reads: opening a file is not free, and
// nested includes multiply.
constexpr size_t kIncludeWork = 16 * 1024;

bool isDelimiter(char c)
{
    switch (c) {
    case ' ': case '\n': case '\r': case '\t': case '=': case '[': case ']': case '{': case '}':
    case '+': case '-': case '/': case '*': case '&': case '%': case '!': case '?': case '(':
    case ')': case ';': case ',': case ':': case '.': case '"':
        return true;
    default:
        return false;
    }
}

size_t findWord(std::string_view text, size_t start, std::string_view word)
{
    if (word.empty())
        return std::string_view::npos;
    bool inString = false;
    bool mayStart = true;
    size_t matched = 0;
    for (size_t pos = start; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (c == '"' && (pos == 0 || text[pos - 1] != '\\')) {
            inString = !inString;
            if (inString)
                continue;
        } else if (inString) {
            continue;
        }
        if (mayStart && c == word[matched]) {
            if (++matched == word.size())
                return pos + 1 - matched;
            continue;
        }
        matched = 0;
        mayStart = isDelimiter(c);
    }
    return std::string_view::npos;
}

// False when the result would pass limit; out then holds it cut at limit. text may view out.
bool replaceWord(std::string_view text, std::string_view word, std::string_view replacement, bool firstOnly,
                 size_t limit, std::string& out)
{
    std::string result;
    auto add = [&](std::string_view piece) {
        if (result.size() + piece.size() <= limit) {
            result.append(piece);
            return true;
        }
        result.append(piece.substr(0, limit - result.size()));
        return false;
    };
    bool fits = true;
    size_t from = 0;
    for (size_t at = findWord(text, 0, word); fits && at != std::string_view::npos; at = findWord(text, from, word)) {
        fits = add(text.substr(from, at - from)) && add(replacement);
        from = at + word.size();
        if (firstOnly)
            break;
    }
    fits = fits && add(text.substr(from));
    out.swap(result);
    return fits;
}

std::vector<std::string> splitAtCommas(std::string_view text)
{
    std::vector<std::string> pieces;
    size_t from = 0;
    while (from <= text.size()) {
        size_t comma = text.find(',', from);
        if (comma == std::string_view::npos)
            comma = text.size();
        if (comma > from)
            pieces.emplace_back(text.substr(from, comma - from));
        from = comma + 1;
    }
    return pieces;
}

std::string_view viewOf(const StringBase& text) { return std::string_view(text.getData(), text.getLength()); }

String toEngineString(std::string_view text)
{
    String out;
    if (text.size() > kMaxText)
        text = text.substr(0, kMaxText);
    if (!text.empty()) {
        out.reallocate(static_cast<int>(text.size()), text.data(), static_cast<int>(text.size()));
        out.setLength(static_cast<int>(text.size()));
    }
    return out;
}

uint32_t nameHash(std::string_view name) { return toEngineString(name).hash(); }

// Removes every occurrence of each piece, in the order given; one pass over the text per piece.
std::string removeAll(std::string text, std::initializer_list<std::string_view> pieces)
{
    for (std::string_view piece : pieces) {
        std::string kept;
        kept.reserve(text.size());
        size_t from = 0;
        for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, from)) {
            kept.append(text, from, at - from);
            from = at + piece.size();
        }
        kept.append(text, from, std::string::npos);
        text.swap(kept);
    }
    return text;
}

// The value's 32-bit payload is not 0: null, false, 0 and 0.0 are false, every object true.
bool truthOf(const sqvm::Handle& value)
{
    switch (value.m_type) {
    case sqvm::Type::Null: return false;
    case sqvm::Type::Integer: return value.m_int != 0;
    case sqvm::Type::Float: return value.m_int != 0;
    case sqvm::Type::Bool: return value.m_bool;
    case sqvm::Type::UserPointer: return value.m_pointer != nullptr;
    default: return true;
    }
}

// The work of one preprocessing, every nested call and condition included: bytes scanned,
// searched and copied. It has a bound of its own; inside a script's run it also counts as work of
// the run (one step per 64 bytes), so a script that compiles text cannot outrun its budget.
class PreprocessBudget {
public:
    explicit PreprocessBudget(sqvm::Vm& vm) : m_vm(vm) {}

    // False, and from then on, once the bound or the run's budget is spent.
    bool spend(size_t bytes)
    {
        if (m_spent)
            return false;
        m_used += bytes;
        const size_t steps = m_used / 64 - m_counted;
        m_counted += steps;
        if (m_used > SquirrelVirtualMachine::kMaxPreprocessWork || !m_vm.work(steps * 64))
            m_spent = true;
        return !m_spent;
    }
    bool spent() const { return m_spent; }
    size_t used() const { return m_used; }

private:
    sqvm::Vm& m_vm;
    size_t m_used = 0;
    size_t m_counted = 0;
    bool m_spent = false;
};

// State shared down one chain of nested calls.
struct PreprocessChain {
    int m_depth = 0;
    bool m_tooLong = false;
    bool m_tooDeep = false;
    PreprocessBudget* m_budget = nullptr;

    bool stopped() const { return m_tooLong || m_tooDeep || m_budget->spent(); }
};

// The macros of a table as one search structure: a tree of their names' bytes (a function-like
// macro's name with the "(" that opens its call), so that one walk from a word start finds every
// macro whose name the text holds there. Macros are numbered in the table's slot order, the order
// in which substitution applies them.
class MacroMatcher {
public:
    struct Match {
        int m_order = -1;
        size_t m_length = 0;
    };

    MacroMatcher(const ScriptMacroTable& macros, PreprocessBudget& budget) : m_budget(budget)
    {
        m_nodes.push_back(Node());
        for (auto it = macros.begin(); it.isValid(); it.next()) {
            const ScriptMacro& macro = it.getValue();
            const int order = static_cast<int>(m_macros.size());
            m_macros.push_back(&macro);
            m_nexts.push_back(-1);
            const std::string_view name = viewOf(macro.m_name);
            // An empty name never occurs.
            if (name.empty() && macro.m_parameters.empty())
                continue;
            budget.spend(name.size() + 1);
            int node = 0;
            for (char c : name)
                node = childOf(node, c, true);
            if (!macro.m_parameters.empty())
                node = childOf(node, '(', true);
            // Orders grow, so each node's list stays in slot order when appended at its end.
            if (m_nodes[node].m_first < 0) {
                m_nodes[node].m_first = order;
            } else {
                int last = m_nodes[node].m_first;
                while (m_nexts[last] >= 0)
                    last = m_nexts[last];
                m_nexts[last] = order;
            }
        }
    }

    size_t count() const { return m_macros.size(); }
    const ScriptMacro& macro(int order) const { return *m_macros[order]; }

    // The first macro in slot order between minOrder and maxOrder (both excluded) whose name begins
    // at pos; a quote ends every name.
    Match match(std::string_view text, size_t pos, int minOrder, int maxOrder) const
    {
        Match best;
        int node = 0;
        size_t at = pos;
        for (; at < text.size() && text[at] != '"'; ++at) {
            node = childOf(node, text[at], false);
            if (node < 0)
                break;
            for (int order = m_nodes[node].m_first; order >= 0; order = m_nexts[order]) {
                if (order >= maxOrder)
                    break;
                if (order > minOrder) {
                    if (best.m_order < 0 || order < best.m_order)
                        best = {order, at + 1 - pos};
                    break;
                }
            }
        }
        // The walk is work like any other scan.
        m_budget.spend(at - pos);
        return best;
    }

private:
    struct Node {
        int m_first = -1;
    };

    int childOf(int node, char c, bool create) const
    {
        const uint64_t key = (static_cast<uint64_t>(node) << 8) | static_cast<uint8_t>(c);
        const auto found = m_edges.find(key);
        if (found != m_edges.end())
            return found->second;
        if (!create)
            return -1;
        const int child = static_cast<int>(m_nodes.size());
        m_nodes.push_back(Node());
        m_edges.emplace(key, child);
        return child;
    }

    PreprocessBudget& m_budget;
    std::vector<const ScriptMacro*> m_macros;
    // The macros ending at one node, linked by order.
    std::vector<int> m_nexts;
    mutable std::vector<Node> m_nodes;
    mutable std::unordered_map<uint64_t, int> m_edges;
};

// Substitution in one pass: the text is read once and written as it is read, each macro found at
// a word start outside a string written as its expansion, as the passes one macro after another in
// slot order would leave it: a call's arguments are substituted by the macros before its own, its
// expansion by those after it. An object-like macro's expansion is made once and written at every
// use. The work grows with the text and the expansions written; the bounds are the output's
// length and the expansions' depth.
class MacroExpander {
public:
    static constexpr int kEveryMacro = std::numeric_limits<int>::max();

    MacroExpander(const MacroMatcher& matcher, PreprocessChain& chain)
        : m_matcher(matcher), m_chain(chain), m_objects(matcher.count()), m_made(matcher.count(), false)
    {
    }

    // text substituted by the macros between minOrder and maxOrder (both excluded), appended to
    // out; false once stopped.
    bool expand(std::string_view text, int minOrder, int maxOrder, int depth, std::string& out)
    {
        if (depth > SquirrelVirtualMachine::kMaxExpansionDepth) {
            m_chain.m_tooDeep = true;
            return false;
        }
        if (!m_chain.m_budget->spend(text.size()))
            return false;
        bool inString = false;
        bool mayStart = true;
        // The first ")" at or after the last call's arguments; calls run to it.
        size_t close = 0;
        bool closes = true;
        size_t written = 0;
        size_t pos = 0;
        while (pos < text.size()) {
            const char c = text[pos];
            if (c == '"' && (pos == 0 || text[pos - 1] != '\\')) {
                inString = !inString;
                mayStart = true;
                ++pos;
                continue;
            }
            if (inString) {
                ++pos;
                continue;
            }
            if (mayStart) {
                const MacroMatcher::Match found = m_matcher.match(text, pos, minOrder, maxOrder);
                if (found.m_order >= 0) {
                    const ScriptMacro& macro = m_matcher.macro(found.m_order);
                    const size_t arguments = pos + found.m_length;
                    if (closes && close < arguments) {
                        close = text.find(')', arguments);
                        closes = close != std::string_view::npos;
                    }
                    // A call that never closes is left as it stands.
                    if (macro.m_parameters.empty() || closes) {
                        if (!append(out, text.substr(written, pos - written)))
                            return false;
                        if (macro.m_parameters.empty()) {
                            if (!object(found.m_order, maxOrder, depth, out))
                                return false;
                            pos = arguments;
                        } else {
                            if (!call(macro, found.m_order, maxOrder, text.substr(arguments, close - arguments), depth, out))
                                return false;
                            pos = close + 1;
                        }
                        written = pos;
                        // The position behind a replaced occurrence counts as a word start.
                        mayStart = true;
                        continue;
                    }
                }
            }
            mayStart = isDelimiter(c);
            ++pos;
        }
        return append(out, text.substr(written));
    }

private:
    bool append(std::string& out, std::string_view piece)
    {
        if (m_chain.stopped())
            return false;
        if (out.size() + piece.size() > kMaxText) {
            out.append(piece.substr(0, kMaxText - out.size()));
            m_chain.m_tooLong = true;
            return false;
        }
        return m_chain.m_budget->spend(piece.size()) && (out.append(piece), true);
    }

    // The body substituted by the macros after this one (up to maxOrder): made once where every
    // later macro applies, each time inside a call's arguments.
    bool object(int order, int maxOrder, int depth, std::string& out)
    {
        const std::string_view body = viewOf(m_matcher.macro(order).m_body);
        if (maxOrder != kEveryMacro) {
            std::string expansion;
            return expand(body, order, maxOrder, depth + 1, expansion) && append(out, expansion);
        }
        if (!m_made[order]) {
            std::string expansion;
            if (!expand(body, order, maxOrder, depth + 1, expansion))
                return false;
            m_objects[order] = std::move(expansion);
            m_made[order] = true;
        }
        return append(out, m_objects[order]);
    }

    // The arguments substituted by the macros before this one, the body with each parameter
    // replaced by its argument (surplus arguments are ignored, parameters without one stay), then
    // substituted by the macros after this one.
    bool call(const ScriptMacro& macro, int order, int maxOrder, std::string_view argumentText, int depth,
              std::string& out)
    {
        std::string substituted;
        if (!expand(argumentText, -1, order, depth + 1, substituted))
            return false;
        const std::vector<std::string> arguments = splitAtCommas(substituted);
        std::string expansion(viewOf(macro.m_body));
        for (size_t k = 0; k < arguments.size() && k < macro.m_parameters.size(); ++k) {
            if (!m_chain.m_budget->spend(expansion.size()))
                return false;
            if (!replaceWord(expansion, viewOf(macro.m_parameters[k]), arguments[k], false, kMaxText, expansion)) {
                m_chain.m_tooLong = true;
                return false;
            }
        }
        return expand(expansion, order, maxOrder, depth + 1, out);
    }

    const MacroMatcher& m_matcher;
    PreprocessChain& m_chain;
    std::vector<std::string> m_objects;
    std::vector<bool> m_made;
};

// One call: the scan, the directives and, at the end, the substitution.
class ScriptPreprocessor {
public:
    ScriptPreprocessor(SquirrelVirtualMachine& machine, ScriptMacroTable& macros, PreprocessChain& chain)
        : m_machine(machine), m_macros(macros), m_chain(chain)
    {
    }

    std::string run(std::string_view source)
    {
        if (!m_chain.m_budget->spend(source.size()))
            return std::string();
        scan(source);
        if (m_chain.stopped() || m_macros.getCount() == 0)
            return std::move(m_out);
        const MacroMatcher matcher(m_macros, *m_chain.m_budget);
        MacroExpander expander(matcher, m_chain);
        std::string substituted;
        expander.expand(m_out, -1, MacroExpander::kEveryMacro, 0, substituted);
        return substituted;
    }

private:
    void emit(std::string_view text)
    {
        if (m_chain.m_tooLong)
            return;
        if (m_out.size() + text.size() > kMaxText) {
            m_chain.m_tooLong = true;
            return;
        }
        m_out.append(text);
    }

    bool active() const { return m_conditions.empty() || m_conditions.back() != 0; }

    void scan(std::string_view src)
    {
        bool inComment = false;
        bool lineComment = false;
        size_t i = 0;
        while (i < src.size() && !m_chain.stopped()) {
            const char c = src[i];
            const char next = i + 1 < src.size() ? src[i + 1] : 0;
            if (inComment && c == '*' && next == '/') {
                inComment = false;
                i += 2;
                continue;
            }
            if (!inComment && c == '/' && (next == '/' || next == '*')) {
                lineComment = next == '/';
                inComment = true;
                i += 2;
                continue;
            }
            if (c == '\n') {
                emit("\n");
                ++m_line;
                if (lineComment)
                    inComment = lineComment = false;
                ++i;
                continue;
            }
            if (inComment) {
                ++i;
                continue;
            }
            if (c == '#') {
                i = directive(src, i);
                continue;
            }
            if (c != '\r' && active())
                emit(std::string_view(&c, 1));
            ++i;
        }
    }

    // Acts on the directive at start; returns where the scan resumes.
    size_t directive(std::string_view src, size_t start)
    {
        int lines = 1;
        size_t j = start;
        bool endsWithLineFeed = false;
        while (j < src.size()) {
            if (src[j] == '\\' && j + 1 < src.size() && (src[j + 1] == '\n' || src[j + 1] == '\r')) {
                const bool carriageReturn = src[j + 1] == '\r';
                j += 2;
                if (carriageReturn && j < src.size() && src[j] == '\n')
                    ++j;
                ++lines;
                continue;
            }
            if (src[j] == '\n') {
                endsWithLineFeed = true;
                break;
            }
            ++j;
        }
        const std::string_view text = src.substr(start, j - start);
        size_t blank = text.find_first_of(" \t");
        const std::string keyword = removeAll(std::string(text.substr(0, blank)), {"\r", "\n"});
        const std::string argument =
            blank == std::string_view::npos ? std::string()
                                            : removeAll(std::string(text.substr(blank + 1)), {"\\\r", "\\\n", "\r", "\n"});
        act(keyword, argument);
        for (int k = 0; k < lines; ++k)
            emit("\n");
        return endsWithLineFeed ? j + 1 : src.size();
    }

    void act(const std::string& keyword, const std::string& argument)
    {
        if (keyword == "#else") {
            if (!m_conditions.empty())
                m_conditions.back() = m_conditions.back() == 0 ? 1 : 0;
            ++m_line;
            return;
        }
        if (keyword == "#endif") {
            if (!m_conditions.empty())
                m_conditions.pop_back();
            ++m_line;
            return;
        }
        if (!active())
            return;
        if (keyword == "#__source") {
            m_sourceName = argument;
            emit("#sourceinfo " + m_sourceName + " " + std::to_string(m_line) + ";");
        } else if (keyword == "#include") {
            include(argument);
        } else if (keyword == "#define") {
            define(argument);
            ++m_line;
        } else if (keyword == "#undef") {
            m_macros.erase(nameHash(argument));
            ++m_line;
        } else if (keyword == "#ifdef") {
            m_conditions.push_back(m_macros.contains(nameHash(argument)) ? 1 : 0);
            ++m_line;
        } else if (keyword == "#if") {
            m_conditions.push_back(evaluate(argument) ? 1 : 0);
            ++m_line;
        } else if (keyword == "#error") {
            KZ_LOG_INFO("Preprocessor error %s\r\n", argument.c_str());
            ++m_line;
        }
    }

    void include(std::string argument)
    {
        std::string path = removeAll(std::move(argument), {"\"", "<", ">"});
        for (char& c : path) {
            if (c == '\\')
                c = '/';
        }
        KZ_LOG_INFO("Including '%s'\n", path.c_str());
        if (m_chain.m_depth >= SquirrelVirtualMachine::kMaxIncludeDepth) {
            KZ_LOG_WARNING("Includes nested deeper than %d: '%s' left out\n", SquirrelVirtualMachine::kMaxIncludeDepth,
                           path.c_str());
        } else if (m_chain.m_budget->spend(kIncludeWork)) {
            const String text = m_machine.loadScript(toEngineString(path));
            if (!text.isEmpty()) {
                ++m_chain.m_depth;
                ScriptPreprocessor nested(m_machine, m_macros, m_chain);
                const std::string included = nested.run(viewOf(text));
                --m_chain.m_depth;
                emit(included);
            }
        }
        emit("#sourceinfo " + m_sourceName + " " + std::to_string(m_line) + ";\r\n");
        ++m_line;
    }

    void define(const std::string& a)
    {
        ScriptMacro macro;
        const size_t paren = a.find('(');
        const size_t blank = a.find(' ');
        std::string name;
        if (paren != std::string::npos && blank != std::string::npos && paren < blank) {
            const size_t close = a.find(')');
            if (close == std::string::npos || close < paren)
                return;
            name = a.substr(0, paren);
            for (const std::string& parameter : splitAtCommas(std::string_view(a).substr(paren + 1, close - paren - 1)))
                macro.m_parameters.push_back(toEngineString(parameter));
            if (close + 2 <= a.size())
                macro.m_body = toEngineString(std::string_view(a).substr(close + 2));
        } else if (blank != std::string::npos) {
            name = a.substr(0, blank);
            macro.m_body = toEngineString(std::string_view(a).substr(blank + 1));
        } else {
            name = a;
        }
        macro.m_name = toEngineString(name);
        // A redefinition replaces the record, which goes at once.
        m_macros.insert(nameHash(name), std::move(macro));
    }

    // The condition, computed by the machine over the macros as locals; a failure counts as false.
    bool evaluate(const std::string& argument)
    {
        std::string text;
        for (auto it = m_macros.begin(); it.isValid(); it.next()) {
            const ScriptMacro& macro = it.getValue();
            text.append("local ").append(viewOf(macro.m_name)).append("=").append(viewOf(macro.m_body)).append(";");
        }
        text.append("return ").append(argument);
        if (text.size() > kMaxText || m_chain.m_depth >= SquirrelVirtualMachine::kMaxIncludeDepth)
            return false;
        // Its compile reads the text once more, and its run counts as a fixed share of the bound.
        if (!m_chain.m_budget->spend(text.size() + kConditionWork))
            return false;
        PreprocessChain own;
        own.m_depth = m_chain.m_depth + 1;
        own.m_budget = m_chain.m_budget;
        ScriptPreprocessor nested(m_machine, m_macros, own);
        const std::string processed = nested.run(text);
        if (own.stopped())
            return false;
        SquirrelObject function;
        SquirrelObject result;
        SquirrelError error;
        if (!m_machine.compileBuffer(processed, SquirrelVirtualMachine::kSourceName, function, error))
            return false;
        // A condition is an expression: outside a script's run it gets a small budget of its own;
        // inside one it counts against that run.
        sqvm::Vm& vm = m_machine.getVm();
        const sqvm::RunLimits limits = vm.runLimits();
        if (!vm.inRun())
            vm.setRunLimits({std::min<uint64_t>(limits.m_steps, kConditionSteps), limits.m_microseconds});
        const bool ran = m_machine.run(function, SquirrelObject(), result, error);
        vm.setRunLimits(limits);
        return ran && truthOf(result.getHandle());
    }

    SquirrelVirtualMachine& m_machine;
    ScriptMacroTable& m_macros;
    PreprocessChain& m_chain;
    std::string m_out;
    std::vector<uint8_t> m_conditions;
    // Markers name the compiled text until a "#__source" line names a file.
    std::string m_sourceName = SquirrelVirtualMachine::kSourceName;
    int m_line = 0;
};

} // namespace

int findScriptWord(const StringBase& text, int start, const StringBase& word)
{
    if (start < 0)
        start = 0;
    const size_t at = findWord(viewOf(text), static_cast<size_t>(start), viewOf(word));
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

String replaceScriptWord(const StringBase& text, const StringBase& word, const StringBase& replacement, bool firstOnly)
{
    std::string out;
    replaceWord(viewOf(text), viewOf(word), viewOf(replacement), firstOnly, kMaxText, out);
    return toEngineString(out);
}

const char* SquirrelVirtualMachine::preprocess(std::string_view text, ScriptMacroTable* macros, std::string& out)
{
    const std::unique_lock<std::recursive_mutex> held = lock();
    const script::CurrentScope current(this);
    ScriptMacroTable own;
    PreprocessBudget budget(*m_vm);
    PreprocessChain chain;
    chain.m_budget = &budget;
    ScriptPreprocessor preprocessor(*this, macros ? *macros : own, chain);
    out = preprocessor.run(text);
    if (budget.spent()) {
        KZ_LOG_WARNING("Script preprocessing stopped: %s (%zu bytes of work)\n", kPreprocessBudget, budget.used());
        out.clear();
        return kPreprocessBudget;
    }
    if (chain.m_tooDeep)
        return kTooDeep;
    return chain.m_tooLong ? kTooLong : nullptr;
}

String SquirrelVirtualMachine::preprocessScript(const String& text, ScriptMacroTable* macros)
{
    std::string out;
    preprocess(viewOf(text), macros, out);
    return toEngineString(out);
}

} // namespace kz
