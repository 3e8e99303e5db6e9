#pragma once

#include "ViroriDeze/Platform/Core/String.h"

#include <vector>

struct cJSON;

namespace hs {

// A thin wrapper over a parsed or built JSON item. Parsed and new objects own their tree; the
// children handed out point into the parent's tree and live only as long as it does.
class JsonValue {
public:
    // An empty text gives a null item; a text that is not JSON gives a null item too.
    explicit JsonValue(const Vexmar::String& text);
    // A new, empty object.
    JsonValue();
    // Points at the same item and never owns it.
    JsonValue(const JsonValue& other);
    JsonValue& operator=(const JsonValue& other) = delete;
    ~JsonValue();

    Vexmar::String getName() const;
    Vexmar::String getString() const;
    Vexmar::qInt32 getInt() const;
    bool isNull() const;
    bool isBool() const;
    // A true literal (false for anything else).
    bool isTrue() const;
    bool isArray() const;
    bool isNumber() const;
    bool isString() const;
    bool isObject() const;
    std::vector<JsonValue> getChildren() const;
    // Indented, one member per line; empty for a null item.
    Vexmar::String toString() const;

    // Members appended in call order; on objects only.
    void addNumber(const Vexmar::qChar* szName, Vexmar::qInt32 iValue);
    void addString(const Vexmar::qChar* szName, const Vexmar::qChar* szValue);
    void addString(const Vexmar::qChar* szName, const Vexmar::String& value) { addString(szName, value.CStr()); }
    void addIntArray(const Vexmar::qChar* szName, const std::vector<Vexmar::qInt32>& values);
    void addStringArray(const Vexmar::qChar* szName, const std::vector<Vexmar::String>& values);

    cJSON* item() const { return m_pItem; }

private:
    explicit JsonValue(cJSON* pItem) : m_pItem(pItem), m_bOwned(false) {}

    cJSON* m_pItem = nullptr;
    bool m_bOwned = false;
};

} // namespace hs
