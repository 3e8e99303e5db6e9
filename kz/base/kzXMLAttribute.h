#pragma once

#include "kz/base/kzString.h"

#include <cstdint>

namespace kz {

// A name/value pair of an XML element. The strings either belong to the attribute (deleted with
// it) or to someone else, typically the string pool of the document that made the attribute.
class XMLAttribute {
public:
    static constexpr uint8_t kOwnsName = 1u << 0;
    static constexpr uint8_t kOwnsValue = 1u << 1;

    XMLAttribute() = default;
    // Owned copies of both texts; null counts as the empty text.
    XMLAttribute(const char* name, const char* value);
    XMLAttribute(const StringBase& name, const StringBase& value);
    // Uses the given strings and owns neither.
    XMLAttribute(String* name, String* value) : m_name(name), m_value(value) {}
    ~XMLAttribute() { release(); }

    XMLAttribute(const XMLAttribute&) = delete;
    XMLAttribute& operator=(const XMLAttribute&) = delete;

    // Deletes the owned strings and leaves the attribute without strings.
    void release();

    String* getName() { return m_name; }
    const String* getName() const { return m_name; }
    String* getValue() { return m_value; }
    const String* getValue() const { return m_value; }

    // The previous string is deleted when the attribute owned it.
    void setName(String* name, bool owned);
    void setValue(String* value, bool owned);

    uint8_t getFlags() const { return m_flags; }

    // A missing value reads as the empty text.
    int getInt() const;
    float getFloat() const;
    // False for text beginning with "false" in any case or with '0'; true otherwise, also empty.
    bool getBool() const;

private:
    friend class XMLDocument;
    friend class XMLDocumentBuilder;

    // For a document freeing the pool that holds this attribute without its destructor: frees
    // what the attribute owns and otherwise only reads it.
    void releaseForPool()
    {
        if (m_flags != 0)
            release();
        if (m_nameText.ownsBuffer())
            m_nameText.~String();
        if (m_valueText.ownsBuffer())
            m_valueText.~String();
    }

    String* m_name = nullptr;
    String* m_value = nullptr;
    uint8_t m_flags = 0;
    // The strings of an attribute a document's reader made, which m_name and m_value point at
    // (not owned in the sense of the flags: they go with the attribute).
    String m_nameText;
    String m_valueText;
};

} // namespace kz
