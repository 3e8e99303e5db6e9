#pragma once

#include "kz/base/kzString.h"

#include <cstdint>

namespace kz::localization {

// What getString gives for an id that no language file has: this prefix, followed by the id in
// square brackets once a file is loaded. Never shown to a person: see shownText.
inline constexpr const char* kMissingTextPrefix = "unknown string";

// The id of each language's own text shown in place of a text the language files lack.
inline constexpr const char* kFallbackTextId = "TEXT_FALLBACK";

// Source of the values that "{name}" references in localised texts expand to.
class VariableStore {
public:
    virtual ~VariableStore() = default;
    virtual const String& getVariable(const StringBase& name) = 0;
};

// Localised texts by id. Ids are upper-case ASCII keys; a text is found by the 32-bit hash of its
// id. The returned references stay valid until the next unload or language change.
class Localizator {
public:
    virtual ~Localizator() = default;

    // Never called; always false.
    virtual bool reserved(int32_t first, int32_t second, void* third, void* fourth) = 0;
    virtual bool setLanguage(int32_t language, int32_t ignored = 0) = 0;
    virtual bool setBasePath(const String& path) = 0;
    virtual int32_t getLanguage() = 0;
    // May be null: references are then left as they are.
    virtual void setVariableStore(VariableStore* store) = 0;
    virtual void unload() = 0;
    virtual const String& getString(const char* id) = 0;
    virtual const String& getString(const StringBase& id) = 0;
    // The text with "%1" (and "%2") replaced by the arguments, then its variables expanded.
    virtual String formatString(const StringBase& id, const String& first, const String& second) = 0;
    virtual String formatString(const StringBase& id, const String& first) = 0;
    virtual String getExpandedString(const StringBase& id) = 0;
    virtual bool hasString(const char* id) = 0;
    virtual bool hasString(const StringBase& id) = 0;
};

} // namespace kz::localization
