#pragma once

#include "kz/base/kzHashMap.h"
#include "kz/base/kzString.h"

#include <cstdint>
#include <vector>

namespace kz {

// One "#define": no parameters makes it object-like.
struct ScriptMacro {
    String m_name;
    String m_body;
    std::vector<String> m_parameters;
};

// Macros by the hash of their name: names with one hash are one macro.
using ScriptMacroTable = HashMap<uint32_t, ScriptMacro>;

// The first occurrence of word at or after start that begins at a word start outside a
// double-quoted string; -1 when there is none (an empty word never occurs).
int findScriptWord(const StringBase& text, int start, const StringBase& word);
// Every occurrence (or the first only) replaced; a result past the engine string's length is cut.
String replaceScriptWord(const StringBase& text, const StringBase& word, const StringBase& replacement, bool firstOnly);

} // namespace kz
