/*
 * Wraps cJSON items for reading and building JSON. A value made from text or by the default
 * constructor owns the whole tree, while copies and children only point into one, so the tree is
 * freed once. The readers check the item's type first and fall back to an empty string, 0 or an
 * empty list; the add methods hang new items on the tree, which then owns them.
 */
#include "client-sdk/private/hovservices/json/JsonValue.h"

#include <cjson/cJSON.h>

#include <climits>

namespace hs {

JsonValue::JsonValue(const Vexmar::String& text)
{
    if (text.GetLength() == 0)
        return;
    m_pItem = cJSON_Parse(text.CStr());
    m_bOwned = m_pItem != nullptr;
}

JsonValue::JsonValue() : m_pItem(cJSON_CreateObject()), m_bOwned(true) {}

// The copy dangles once the owning value is destroyed, so it must not outlive it.
JsonValue::JsonValue(const JsonValue& other) : m_pItem(other.m_pItem), m_bOwned(false) {}

JsonValue::~JsonValue()
{
    if (m_bOwned)
        cJSON_Delete(m_pItem);
}

Vexmar::String JsonValue::getName() const
{
    return Vexmar::String(m_pItem != nullptr && m_pItem->string != nullptr ? m_pItem->string : "");
}

Vexmar::String JsonValue::getString() const
{
    return Vexmar::String(isString() && m_pItem->valuestring != nullptr ? m_pItem->valuestring : "");
}

Vexmar::qInt32 JsonValue::getInt() const
{
    if (!isNumber())
        return 0;
    // cJSON's own saturation, so that a huge number from outside stays defined.
    const double dValue = m_pItem->valuedouble;
    // The bounds are tested before the cast, as converting an out-of-range double to int is
    // undefined: 3e9 gives INT_MAX, while 2.9 is cut to 2.
    if (dValue >= INT_MAX)
        return INT_MAX;
    if (dValue <= INT_MIN)
        return INT_MIN;
    return static_cast<Vexmar::qInt32>(dValue);
}

// cJSON's type checks answer false for a null pointer, so a text that failed to parse is not
// isNull() either; the readers rely on this before touching m_pItem.
bool JsonValue::isNull() const { return cJSON_IsNull(m_pItem) != 0; }
bool JsonValue::isBool() const { return cJSON_IsBool(m_pItem) != 0; }
bool JsonValue::isTrue() const { return cJSON_IsTrue(m_pItem) != 0; }
bool JsonValue::isArray() const { return cJSON_IsArray(m_pItem) != 0; }
bool JsonValue::isNumber() const { return cJSON_IsNumber(m_pItem) != 0; }
bool JsonValue::isString() const { return cJSON_IsString(m_pItem) != 0; }
bool JsonValue::isObject() const { return cJSON_IsObject(m_pItem) != 0; }

std::vector<JsonValue> JsonValue::getChildren() const
{
    std::vector<JsonValue> children;
    if (!isArray() && !isObject())
        return children;
    for (cJSON* pChild = m_pItem->child; pChild != nullptr; pChild = pChild->next)
        children.push_back(JsonValue(pChild));
    return children;
}

Vexmar::String JsonValue::toString() const
{
    if (m_pItem == nullptr)
        return Vexmar::String("");
    char* szText = cJSON_Print(m_pItem);
    const Vexmar::String text(szText != nullptr ? szText : "");
    // cJSON_Print allocates the text, and the caller has to release it.
    cJSON_free(szText);
    return text;
}

void JsonValue::addNumber(const Vexmar::qChar* szName, Vexmar::qInt32 iValue)
{
    // cJSON does not look for an existing member of that name, so adding a name twice leaves both.
    cJSON_AddItemToObject(m_pItem, szName, cJSON_CreateNumber(iValue));
}

void JsonValue::addString(const Vexmar::qChar* szName, const Vexmar::qChar* szValue)
{
    cJSON_AddItemToObject(m_pItem, szName, cJSON_CreateString(szValue != nullptr ? szValue : ""));
}

void JsonValue::addIntArray(const Vexmar::qChar* szName, const std::vector<Vexmar::qInt32>& values)
{
    cJSON* pArray = cJSON_CreateArray();
    for (const Vexmar::qInt32 iValue : values)
        cJSON_AddItemToArray(pArray, cJSON_CreateNumber(iValue));
    cJSON_AddItemToObject(m_pItem, szName, pArray);
}

void JsonValue::addStringArray(const Vexmar::qChar* szName, const std::vector<Vexmar::String>& values)
{
    cJSON* pArray = cJSON_CreateArray();
    for (const Vexmar::String& value : values)
        cJSON_AddItemToArray(pArray, cJSON_CreateString(value.CStr() != nullptr ? value.CStr() : ""));
    cJSON_AddItemToObject(m_pItem, szName, pArray);
}

} // namespace hs
