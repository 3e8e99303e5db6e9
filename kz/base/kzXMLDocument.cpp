#include "kz/base/kzXMLDocument.h"

#include "kz/base/kzStream.h"
#include "kz/base/kzXMLAttribute.h"
#include "kz/base/kzXMLListNodes.h"
#include "kz/base/kzXMLNode.h"
#include "kz/base/kzXMLParser.h"
#include "kz/base/kzXMLPool.h"
#include "kz/base/kzXMLReader.h"
#include "kz/base/kzXMLTextArena.h"

#include <algorithm>
#include <cstring>

namespace kz {

namespace {

// Objects of T in a block of at most XMLDocument::kMaxPoolBlockBytes.
template <typename T>
size_t poolBlockCap()
{
    return std::max<size_t>(XMLPool<T>::kFirstBlockSize, XMLDocument::kMaxPoolBlockBytes / sizeof(T));
}

} // namespace

namespace {

uint32_t nextSerial()
{
    static std::atomic<uint32_t> s_last{0};
    uint32_t serial = s_last.fetch_add(1, std::memory_order_relaxed) + 1;
    // 0 marks heap nodes; after a wrap-around serials only need to differ from the ones in use.
    while (serial == 0)
        serial = s_last.fetch_add(1, std::memory_order_relaxed) + 1;
    return serial;
}

} // namespace

XMLDocument::XMLDocument() : m_version("1.0"), m_encoding("UTF-8"), m_serial(nextSerial()) {}

XMLDocument::~XMLDocument() { clear(); }

XMLDocument* createDocument() { return new XMLDocument(); }

void XMLDocument::releaseRoot()
{
    if (m_root == nullptr)
        return;
    if (m_rootOwned)
        delete m_root;
    else
        m_root->clear();
    m_root = nullptr;
}

void XMLDocument::destroyPools()
{
    // Pool nodes may link to one another in any order (also dropped subtrees of a failed read):
    // each releases only what it owns, all of them before anything is freed. Every pool object is
    // then freed without its destructor, which would only write objects about to be freed.
    const uint32_t serial = m_serial;
    XMLPool<XMLNode>::dispose(m_nodePool, [serial](XMLNode& node) { node.releaseForPools(serial); });
    m_nodePool = nullptr;
    // Only pool nodes, all gone now, took their list entries from here.
    delete m_listNodes;
    m_listNodes = nullptr;
    XMLPool<XMLAttribute>::dispose(m_attributePool, [](XMLAttribute& attribute) { attribute.releaseForPool(); });
    m_attributePool = nullptr;
    XMLPool<String>::dispose(m_stringPool.exchange(nullptr), [](String& string) {
        if (string.ownsBuffer())
            string.~String();
    });
    delete m_textArena.exchange(nullptr);
}

void XMLDocument::clear()
{
    // A root from this document's own pools is emptied with them below, node by node, instead of
    // by a walk over its tree first.
    if (!m_rootOwned && m_root != nullptr && m_root->getPool() == m_serial)
        m_root = nullptr;
    releaseRoot();
    m_rootOwned = true;
    destroyPools();
}

void XMLDocument::setRoot(XMLNode* node)
{
    releaseRoot();
    m_root = node;
    m_rootOwned = false;
}

void XMLDocument::adoptRoot(XMLNode* node)
{
    releaseRoot();
    m_root = node;
    m_rootOwned = true;
}

bool XMLDocument::appendDocument(XMLDocument& other)
{
    if (m_root == nullptr || other.m_root == nullptr || &other == this)
        return false;
    // A heap root moves as an owned child, so that it is still deleted exactly once.
    m_root->addChild(other.m_root, other.m_rootOwned);
    other.m_root = nullptr;
    other.m_rootOwned = true;
    return true;
}

XMLPool<XMLNode>& XMLDocument::nodePool()
{
    if (m_nodePool == nullptr) {
        m_nodePool = new XMLPool<XMLNode>(poolBlockCap<XMLNode>());
        m_listNodes = new XMLListNodes();
    }
    return *m_nodePool;
}

XMLPool<XMLAttribute>& XMLDocument::attributePool()
{
    if (m_attributePool == nullptr)
        m_attributePool = new XMLPool<XMLAttribute>(poolBlockCap<XMLAttribute>());
    return *m_attributePool;
}

XMLNode* XMLDocument::prepareNode(XMLNode* node)
{
    node->useListNodes(m_listNodes, m_listNodes, m_serial);
    return node;
}

XMLNode* XMLDocument::createNode() { return prepareNode(nodePool().take()); }

XMLAttribute* XMLDocument::createAttribute() { return attributePool().take(); }

XMLPool<String>& XMLDocument::stringPool()
{
    XMLPool<String>* pool = m_stringPool.load(std::memory_order_acquire);
    if (pool != nullptr)
        return *pool;
    // Several threads may get here at once: one pool wins, the others are discarded.
    XMLPool<String>* made = new XMLPool<String>(std::min(kMaxStringBlock, poolBlockCap<String>()));
    if (m_stringPool.compare_exchange_strong(pool, made, std::memory_order_acq_rel))
        return *made;
    delete made;
    return *pool;
}

XMLTextArena& XMLDocument::textArena()
{
    XMLTextArena* arena = m_textArena.load(std::memory_order_acquire);
    if (arena != nullptr)
        return *arena;
    XMLTextArena* made = new XMLTextArena();
    if (m_textArena.compare_exchange_strong(arena, made, std::memory_order_acq_rel))
        return *made;
    delete made;
    return *arena;
}

String* XMLDocument::createString(const char* text)
{
    if (text == nullptr)
        text = "";
    return createString(text, std::strlen(text));
}

String* XMLDocument::createString(const char* text, size_t length)
{
    String* string = stringPool().take();
    return fillString(string, text, length, keepsInArena(length) ? textArena().allocate(length + 1) : nullptr);
}

String* XMLDocument::fillString(String* string, const char* text, size_t length, char* buffer)
{
    // A text longer than a string holds takes the usual path, which cuts it.
    if (buffer == nullptr) {
        string->assign(text);
        return string;
    }
    string->useBuffer(buffer, static_cast<uint16_t>(length));
    std::memcpy(buffer, text, length);
    string->setLength(static_cast<int>(length));
    return string;
}

XMLAttribute* XMLDocument::createAttribute(const char* name, const char* value)
{
    XMLAttribute* attribute = createAttribute();
    attribute->setName(createString(name), false);
    attribute->setValue(createString(value), false);
    return attribute;
}

int XMLDocument::load(InputStream* in)
{
    clear();
    XMLReader reader;
    return reader.read(this, in);
}

int XMLDocument::save(OutputStream* out, bool declaration, bool indent) const
{
    if (m_root == nullptr)
        return XMLParser::ErrorNothingToSave;
    if (out == nullptr || !out->isValid())
        return XMLParser::ErrorInvalidStream;
    XMLParser writer;
    return writer.writeDocument(this, out, declaration, indent);
}

int XMLDocument::saveWithStylesheet(OutputStream* out, const char* stylesheetPath) const
{
    if (m_root == nullptr)
        return XMLParser::ErrorNothingToSave;
    if (out == nullptr || !out->isValid())
        return XMLParser::ErrorInvalidStream;
    XMLParser writer;
    return writer.writeDocumentWithStylesheet(this, out, stylesheetPath);
}

} // namespace kz
