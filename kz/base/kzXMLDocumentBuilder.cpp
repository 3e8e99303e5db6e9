#include "kz/base/kzXMLDocumentBuilder.h"

#include "kz/base/kzXMLAttribute.h"
#include "kz/base/kzXMLDocument.h"
#include "kz/base/kzXMLNode.h"

namespace kz {

XMLNode* XMLDocumentBuilder::createNode() { return m_document.prepareNode(m_nodes.take(m_document.nodePool())); }

XMLAttribute* XMLDocumentBuilder::createAttribute() { return m_attributes.take(attributePool()); }

XMLAttribute* XMLDocumentBuilder::createAttribute(const char* name, size_t length)
{
    XMLAttribute* attribute = createAttribute();
    attribute->m_name = XMLDocument::fillString(&attribute->m_nameText, name, length, textRoom(length));
    return attribute;
}

void XMLDocumentBuilder::setValue(XMLAttribute* attribute, const char* text, size_t length)
{
    attribute->m_value = XMLDocument::fillString(&attribute->m_valueText, text, length, textRoom(length));
}

XMLPool<XMLAttribute>& XMLDocumentBuilder::attributePool()
{
    if (m_attributePool == nullptr)
        m_attributePool = &m_document.attributePool();
    return *m_attributePool;
}

XMLPool<String>& XMLDocumentBuilder::stringPool()
{
    if (m_stringPool == nullptr)
        m_stringPool = &m_document.stringPool();
    return *m_stringPool;
}

XMLTextArena& XMLDocumentBuilder::textArena()
{
    if (m_textArena == nullptr)
        m_textArena = &m_document.textArena();
    return *m_textArena;
}

char* XMLDocumentBuilder::textRoom(size_t length)
{
    return XMLDocument::keepsInArena(length) ? m_texts.allocate(textArena(), length + 1) : nullptr;
}

String* XMLDocumentBuilder::createString(const char* text, size_t length)
{
    String* string = m_strings.take(stringPool());
    return XMLDocument::fillString(string, text, length, textRoom(length));
}

void XMLDocumentBuilder::setName(XMLNode* node, const char* text, size_t length)
{
    XMLDocument::fillString(&node->m_name, text, length, textRoom(length));
}

} // namespace kz
