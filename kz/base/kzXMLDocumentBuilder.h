#pragma once

#include "kz/base/kzXMLPool.h"
#include "kz/base/kzXMLTextArena.h"

#include <cstddef>

namespace kz {

class String;
class XMLAttribute;
class XMLDocument;
class XMLNode;

// Makes the nodes, attributes and strings of one document for one thread, such as a reader
// filling the document: the same objects as the document's create functions, without an atomic
// operation each. Used only while the document keeps its pools (until it is cleared).
class XMLDocumentBuilder {
public:
    explicit XMLDocumentBuilder(XMLDocument& document) : m_document(document) {}

    XMLDocumentBuilder(const XMLDocumentBuilder&) = delete;
    XMLDocumentBuilder& operator=(const XMLDocumentBuilder&) = delete;

    XMLNode* createNode();
    XMLAttribute* createAttribute();
    // An attribute named by the length bytes of name (the rule of createString on text), whose
    // strings are members of the attribute rather than pool strings; setValue gives its value.
    XMLAttribute* createAttribute(const char* name, size_t length);
    void setValue(XMLAttribute* attribute, const char* text, size_t length);
    // A pool string holding the length bytes of text. A NUL must follow them only when length is 0
    // or above StringBase::kMaxLength, which the string then takes as a terminated text.
    String* createString(const char* text, size_t length);
    // Gives a node made here its name, kept beside the document's texts (the same rule on text).
    void setName(XMLNode* node, const char* text, size_t length);

private:
    // The document's pools and arena, looked up once: each is made on first use.
    XMLPool<XMLAttribute>& attributePool();
    XMLPool<String>& stringPool();
    XMLTextArena& textArena();
    // Room for a text of length bytes and its terminator in the text arena; null for a text the
    // arena does not take.
    char* textRoom(size_t length);

    XMLDocument& m_document;
    XMLPool<XMLAttribute>* m_attributePool = nullptr;
    XMLPool<String>* m_stringPool = nullptr;
    XMLTextArena* m_textArena = nullptr;
    XMLPool<XMLNode>::Run m_nodes;
    XMLPool<XMLAttribute>::Run m_attributes;
    XMLPool<String>::Run m_strings;
    XMLTextArena::Cursor m_texts;
};

} // namespace kz
