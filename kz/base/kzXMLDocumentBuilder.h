#pragma once

#include "kz/base/kzXMLPool.h"
#include "kz/base/kzXMLTextArena.h"

#include <cstddef>
#include <cstdint>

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
    // nameHash receives the hash of the name as kept.
    XMLAttribute* createAttribute(const char* name, size_t length, uint32_t& nameHash);
    void setValue(XMLAttribute* attribute, const char* text, size_t length);
    // A pool string holding the length bytes of text. A NUL must follow them only when length is 0
    // or above StringBase::kMaxLength, which the string then takes as a terminated text.
    String* createString(const char* text, size_t length);
    // Gives a node made here its name, kept beside the document's texts (the same rule on text),
    // and returns the hash of the name as kept.
    uint32_t setName(XMLNode* node, const char* text, size_t length);
    // Append a pool child or attribute of this document to node, as its addPoolChild and
    // addPoolAttribute do, with the hash of the name from setName or createAttribute.
    void addChild(XMLNode* node, XMLNode* child, uint32_t nameHash);
    void addAttribute(XMLNode* node, XMLAttribute* attribute, uint32_t nameHash);

private:
    // The document's pools and arena, looked up once: each is made on first use.
    XMLPool<XMLAttribute>& attributePool();
    XMLPool<String>& stringPool();
    XMLTextArena& textArena();
    // Room for a text of length bytes and its terminator in the text arena; null for a text the
    // arena does not take.
    char* textRoom(size_t length);
    // Gives string the length bytes of text (the rule of createString); with Hashed, returns the
    // hash of the string (else 0).
    template <bool Hashed>
    uint32_t fill(String* string, const char* text, size_t length);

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
