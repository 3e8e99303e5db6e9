#pragma once

#include "kz/base/kzString.h"

#include <cstdint>

// Language identifiers: the indexes of one fixed table of language names. A language's name is
// also the folder of its language files, so the table is part of the data layout.
namespace kz::system {

constexpr int32_t kLanguageCount = 487;
constexpr int32_t kLanguageNone = -1;
constexpr int32_t kLanguageEnglish = 126;

// The name of a language id, empty outside 0..486. Two names hold a Latin-1 byte (324 and 464).
String getLanguageName(int32_t language);
// The same without a copy: a static text, "" outside the table.
const char* getLanguageNameText(int32_t language);

} // namespace kz::system

namespace kz::localization {

// Conversions for the few languages the game ships; -1 or "" for any other.
int32_t languageFromName(const StringBase& name);
int32_t languageFromCode(const StringBase& code);
String languageToCode(int32_t language);
int32_t getDefaultLanguage();

} // namespace kz::localization
