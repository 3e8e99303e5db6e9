/*
 * Fills a document from one thread, taking nodes, attributes and strings from runs of its pools
 * and copying short texts into its text arena. Names and values alike go through fill, which
 * copies and terminates a text and, for a name, also yields its hash. The caller passes that hash
 * on to addChild or addAttribute, so linking does not hash the name again. An object therefore
 * gets its name first and is linked afterwards.
 */
#include "kz/base/kzXMLDocumentBuilder.h"

#include "kz/base/kzHashKey.h"
#include "kz/base/kzXMLAttribute.h"
#include "kz/base/kzXMLDocument.h"
#include "kz/base/kzXMLNode.h"

#include <cstring>

namespace kz {

namespace {

// A copy of length bytes, sizeof(Word) <= length <= 2 * sizeof(Word), as two words that may
// overlap.
template <typename Word>
inline void copyEnds(char* out, const char* text, size_t length)
{
    // Both words are read before either is written. For 11 bytes of uint64_t words, head covers
    // bytes 0 to 7 and tail bytes 3 to 10; bytes 3 to 7 are written twice with the same values.
    Word head;
    Word tail;
    std::memcpy(&head, text, sizeof(Word));
    std::memcpy(&tail, text + length - sizeof(Word), sizeof(Word));
    std::memcpy(out, &head, sizeof(Word));
    std::memcpy(out + length - sizeof(Word), &tail, sizeof(Word));
}

// The short copies of a document's names and values, without a call each.
inline void copyBytes(char* out, const char* text, size_t length)
{
    if (length >= 8 && length <= 16) {
        copyEnds<uint64_t>(out, text, length);
    } else if (length >= 4 && length < 8) {
        copyEnds<uint32_t>(out, text, length);
    } else if (length < 4) {
        for (size_t i = 0; i < length; ++i)
            out[i] = text[i];
    } else {
        std::memcpy(out, text, length);
    }
}

} // namespace

XMLNode* XMLDocumentBuilder::createNode() { return m_document.prepareNode(m_nodes.take(m_document.nodePool())); }

XMLAttribute* XMLDocumentBuilder::createAttribute() { return m_attributes.take(attributePool()); }

inline char* XMLDocumentBuilder::textRoom(size_t length)
{
    return XMLDocument::keepsInArena(length) ? m_texts.allocate(textArena(), length + 1) : nullptr;
}

template <bool Hashed>
uint32_t XMLDocumentBuilder::fill(String* string, const char* text, size_t length)
{
    char* buffer = textRoom(length);
    // A text the arena does not take is left to fillString. The hash is then read from the string
    // itself, because the text it keeps can differ from the length bytes passed in.
    if (buffer == nullptr) {
        XMLDocument::fillString(string, text, length, nullptr);
        return Hashed ? string->hash() : 0;
    }
    uint32_t hash = 0;
    if (Hashed)
        hash = copyHashed(buffer, text, length);
    else
        copyBytes(buffer, text, length);
    buffer[length] = 0;
    // The length is narrowed to 16 bits, so keepsInArena has to refuse any length that does not
    // fit.
    string->useText(buffer, static_cast<uint16_t>(length));
    return hash;
}

XMLAttribute* XMLDocumentBuilder::createAttribute(const char* name, size_t length, uint32_t& nameHash)
{
    XMLAttribute* attribute = createAttribute();
    nameHash = fill<true>(&attribute->m_nameText, name, length);
    // The name points into the attribute itself, so it stays valid only while the attribute keeps
    // its address.
    attribute->m_name = &attribute->m_nameText;
    return attribute;
}

void XMLDocumentBuilder::setValue(XMLAttribute* attribute, const char* text, size_t length)
{
    fill<false>(&attribute->m_valueText, text, length);
    attribute->m_value = &attribute->m_valueText;
}

void XMLDocumentBuilder::addChild(XMLNode* node, XMLNode* child, uint32_t nameHash)
{
    // The flag true marks a pool object, which is emptied and not deleted on removal. nameHash
    // must match the child's name, since lookups test it before they compare names.
    node->linkChild(child, true, nameHash);
}

void XMLDocumentBuilder::addAttribute(XMLNode* node, XMLAttribute* attribute, uint32_t nameHash)
{
    node->linkAttribute(attribute, true, nameHash);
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


String* XMLDocumentBuilder::createString(const char* text, size_t length)
{
    String* string = m_strings.take(stringPool());
    fill<false>(string, text, length);
    return string;
}

uint32_t XMLDocumentBuilder::setName(XMLNode* node, const char* text, size_t length)
{
    return fill<true>(&node->m_name, text, length);
}

} // namespace kz
