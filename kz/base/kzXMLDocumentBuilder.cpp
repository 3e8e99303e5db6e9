#include "kz/base/kzXMLDocumentBuilder.h"

#include "kz/base/kzXMLAttribute.h"
#include "kz/base/kzXMLDocument.h"
#include "kz/base/kzXMLNode.h"

namespace kz {

XMLNode* XMLDocumentBuilder::createNode() { return m_document.prepareNode(m_nodes.take(m_document.nodePool())); }

XMLAttribute* XMLDocumentBuilder::createAttribute() { return m_attributes.take(m_document.attributePool()); }

char* XMLDocumentBuilder::textRoom(size_t length)
{
    return XMLDocument::keepsInArena(length) ? m_texts.allocate(m_document.textArena(), length + 1) : nullptr;
}

String* XMLDocumentBuilder::createString(const char* text, size_t length)
{
    String* string = m_strings.take(m_document.stringPool());
    return XMLDocument::fillString(string, text, length, textRoom(length));
}

void XMLDocumentBuilder::setName(XMLNode* node, const char* text, size_t length)
{
    XMLDocument::fillString(&node->m_name, text, length, textRoom(length));
}

} // namespace kz
