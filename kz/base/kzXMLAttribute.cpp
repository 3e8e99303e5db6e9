/*
 * Manages an attribute's two strings, with one flag bit per string deciding whether a pointer is
 * deleted or merely dropped; the typed getters parse the value text anew on each call.
 */
#include "kz/base/kzXMLAttribute.h"

#include <cstdlib>

namespace kz {

XMLAttribute::XMLAttribute(const char* name, const char* value)
    : m_name(new String(name != nullptr ? name : "")),
      m_value(new String(value != nullptr ? value : "")),
      m_flags(kOwnsName | kOwnsValue)
{
}

XMLAttribute::XMLAttribute(const StringBase& name, const StringBase& value)
    : m_name(new String(name)), m_value(new String(value)), m_flags(kOwnsName | kOwnsValue)
{
}

void XMLAttribute::release()
{
    if (m_flags & kOwnsName)
        delete m_name;
    if (m_flags & kOwnsValue)
        delete m_value;
    // Cleared so that a later release, such as the destructor's, finds nothing to delete.
    m_name = nullptr;
    m_value = nullptr;
    m_flags = 0;
}

void XMLAttribute::setName(String* name, bool owned)
{
    // Passing the current pointer again keeps the string and changes only its ownership: flags 3
    // with owned false become 2.
    if ((m_flags & kOwnsName) && m_name != name)
        delete m_name;
    m_name = name;
    m_flags = static_cast<uint8_t>(owned ? (m_flags | kOwnsName) : (m_flags & ~kOwnsName));
}

void XMLAttribute::setValue(String* value, bool owned)
{
    if ((m_flags & kOwnsValue) && m_value != value)
        delete m_value;
    m_value = value;
    m_flags = static_cast<uint8_t>(owned ? (m_flags | kOwnsValue) : (m_flags & ~kOwnsValue));
}

int XMLAttribute::getInt() const { return m_value != nullptr ? m_value->toInt32() : 0; }

float XMLAttribute::getFloat() const
{
    // Trailing characters are ignored, so "2.5px" gives 2.5; text without a leading number gives
    // 0.
    return m_value != nullptr ? static_cast<float>(std::atof(m_value->getData())) : 0.0f;
}

bool XMLAttribute::getBool() const { return m_value != nullptr ? m_value->toBool() : true; }

} // namespace kz
