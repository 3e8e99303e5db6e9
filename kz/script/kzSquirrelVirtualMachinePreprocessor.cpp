#include "kz/base/kzLogSink.h"
#include "kz/script/kzScriptMacro.h"
#include "kz/script/kzScriptMachineCore.h"
#include "kz/script/kzSquirrelVirtualMachine.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace kz {

namespace {

// Every text here ends up in an engine string.
constexpr size_t kMaxText = static_cast<size_t>(StringBase::kMaxLength);
// The steps one "#if" condition may run outside a script's run, and the share of the
// preprocessing's bound each condition counts for beside its text (so at most 1,024 of them).
constexpr uint64_t kConditionSteps = 10000;
constexpr size_t kConditionWork = 16 * 1024;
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

// Removes every occurrence of each piece, in the order given.
std::string removeAll(std::string text, std::initializer_list<std::string_view> pieces)
{
    for (std::string_view piece : pieces) {
        for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at))
            text.erase(at, piece.size());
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
    PreprocessBudget* m_budget = nullptr;

    bool stopped() const { return m_tooLong || m_budget->spent(); }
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
        for (auto it = m_macros.begin(); it.isValid() && !m_chain.stopped(); it.next()) {
            // Each substitution searches the whole text once.
            if (!m_chain.m_budget->spend(m_out.size()))
                break;
            substitute(it.getValue());
        }
        return std::move(m_out);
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
        PreprocessChain own{m_chain.m_depth + 1, false, m_chain.m_budget};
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

    void substitute(const ScriptMacro& macro)
    {
        const std::string_view name = viewOf(macro.m_name);
        if (macro.m_parameters.empty()) {
            if (!replaceWord(m_out, name, viewOf(macro.m_body), false, kMaxText, m_out))
                m_chain.m_tooLong = true;
            return;
        }
        const std::string opening = std::string(name) + "(";
        size_t from = 0;
        for (size_t at = findWord(m_out, from, opening); at != std::string::npos; at = findWord(m_out, from, opening)) {
            const size_t close = m_out.find(')', at + opening.size());
            if (close == std::string::npos) {
                // A call that never closes is left as it stands.
                from = at + 1;
                continue;
            }
            const std::string call = m_out.substr(at, close - at + 1);
            const std::vector<std::string> arguments =
                splitAtCommas(std::string_view(m_out).substr(at + opening.size(), close - at - opening.size()));
            std::string expansion(viewOf(macro.m_body));
            for (size_t k = 0; k < arguments.size() && k < macro.m_parameters.size(); ++k) {
                if (!m_chain.m_budget->spend(expansion.size()))
                    return;
                if (!replaceWord(expansion, viewOf(macro.m_parameters[k]), arguments[k], false, kMaxText, expansion)) {
                    m_chain.m_tooLong = true;
                    return;
                }
            }
            // The call just found is the one replaced, so that every step moves the search on.
            if (m_out.size() - call.size() + expansion.size() > kMaxText) {
                m_chain.m_tooLong = true;
                return;
            }
            // The replacement moves the rest of the text, and the search goes on from here.
            if (!m_chain.m_budget->spend(m_out.size() - at))
                return;
            m_out.replace(at, call.size(), expansion);
            // An expansion that calls its macro again is not searched again: it would never end.
            if (findWord(expansion, 0, opening) != std::string::npos)
                from = at + expansion.size();
            else
                from = at > 0 ? at - 1 : 0;
        }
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
    return chain.m_tooLong ? kTooLong : nullptr;
}

String SquirrelVirtualMachine::preprocessScript(const String& text, ScriptMacroTable* macros)
{
    std::string out;
    preprocess(viewOf(text), macros, out);
    return toEngineString(out);
}

} // namespace kz
