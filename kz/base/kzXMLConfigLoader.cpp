#include "kz/base/kzXMLConfigLoader.h"

#include "kz/base/kzSettings.h"
#include "kz/base/kzXMLAttribute.h"
#include "kz/base/kzXMLDocument.h"
#include "kz/base/kzXMLNode.h"
#include "kz/base/kzXMLParser.h"

#include <cstdio>

namespace kz {

namespace {

const String& emptyString()
{
    static const String empty;
    return empty;
}

const String& nameOf(const XMLAttribute* attribute)
{
    const String* name = attribute->getName();
    return name != nullptr ? *name : emptyString();
}

const String& valueOf(const XMLAttribute* attribute)
{
    const String* value = attribute->getValue();
    return value != nullptr ? *value : emptyString();
}

// Entries of a table written under an element, as name/value pairs: attributes, then child
// elements with their texts.
void setEntryOrValue(Settings* settings, const String& key, const String& name, const String& value)
{
    if (settings->isEntry(key, name))
        settings->setEntry(key, name, value);
    else if (settings->isValueKey(name))
        settings->setValue(name, value);
}

} // namespace

XMLConfigLoader::~XMLConfigLoader() { release(); }

void XMLConfigLoader::release()
{
    // The main document goes first: the included roots hang in its tree but their nodes live in
    // the included documents' pools, which must still exist while that tree is taken apart.
    delete m_document;
    m_document = nullptr;
    delete m_parser;
    m_parser = nullptr;
    while (!m_included.isEmpty())
        delete m_included.popFront();
    m_current = nullptr;
    m_directory = "";
}

bool XMLConfigLoader::load(const String& path)
{
    release();
    m_parser = new XMLParser();
    m_document = m_parser->openDocument(path);

    // Only "/" separates folders here; a leading "/" alone gives no folder.
    int slash = -1;
    for (int i = path.getLength() - 1; i > 0; --i) {
        if (path.getData()[i] == '/') {
            slash = i;
            break;
        }
    }
    if (slash > 0)
        m_directory = path.left(slash);

    if (m_document == nullptr) {
        std::fprintf(stderr, "Failed to load settings file '%s'\n", path.getData());
        return false;
    }
    XMLNode* root = m_document->getRoot();
    if (root == nullptr) {
        std::fprintf(stderr, "Could not find document root node (XML error=%u)\n",
                     static_cast<unsigned>(m_parser->getError()));
        return false;
    }
    m_current = root;
    resolveIncludes(m_document, 0);
    return true;
}

void XMLConfigLoader::resolveIncludes(XMLDocument* owner, int depth)
{
    XMLNode* root = owner->getRoot();
    // Walked by list node rather than by the node's cursor, and the next link is read only after
    // an append, so that roots appended here are visited as well.
    for (const XMLNode::ChildList::Node* entry = root->getChildList().getHead(); entry != nullptr;
         entry = entry->m_next) {
        const XMLNode* child = entry->m_value.m_object;
        if (!child->getName().equals("include"))
            continue;
        const String& name = child->getText();
        if (depth + 1 > kMaxIncludeDepth) {
            std::fprintf(stderr, "Include of '%s' skipped: includes nested too deeply\n", name.getData());
            continue;
        }
        if (m_included.getCount() >= kMaxIncludedDocuments) {
            std::fprintf(stderr, "Include of '%s' skipped: too many included documents\n", name.getData());
            continue;
        }
        XMLDocument* included = m_parser->openDocument(m_directory + name);
        if (included == nullptr) {
            std::fprintf(stderr, "Could not include document '%s'\n", name.getData());
            continue;
        }
        m_included.pushBack(included);
        if (included->getRoot() == nullptr) {
            std::fprintf(stderr, "No root node found for '%s'\n", name.getData());
            continue;
        }
        resolveIncludes(included, depth + 1);
        // Moves the included root under ours; the included document keeps the pools its nodes
        // live in, so it stays in m_included until the loader goes.
        owner->appendDocument(*included);
    }
}

bool XMLConfigLoader::loadSettings(const String& section, Settings* settings)
{
    if (m_current == nullptr || settings == nullptr)
        return false;
    XMLNode* element = m_current->findChild(section);
    if (element == nullptr && m_current->getName().equals(section))
        element = m_document->getRoot();
    if (element == nullptr)
        return false;
    fill(element, settings);
    return true;
}

bool XMLConfigLoader::loadRootSettings(Settings* settings)
{
    XMLNode* root = m_document != nullptr ? m_document->getRoot() : nullptr;
    if (root == nullptr || settings == nullptr)
        return false;
    fill(root, settings);
    return true;
}

void* XMLConfigLoader::enterSection(const String& section)
{
    m_current = m_current != nullptr ? m_current->findChild(section) : nullptr;
    return m_current;
}

void* XMLConfigLoader::rewind()
{
    m_current = m_document != nullptr ? m_document->getRoot() : nullptr;
    return m_current;
}

bool XMLConfigLoader::acceptsConfig(const XMLNode* element) const
{
    if (m_configName.isEmpty())
        return true;
    const XMLAttribute* config = element->findAttribute("config");
    if (config == nullptr)
        return true;
    const String& value = valueOf(config);
    return value.equals("all") || value.equals(m_configName);
}

void XMLConfigLoader::setEntriesFromAttributes(Settings* settings, const String& key, const XMLNode* element)
{
    for (const XMLNode::Entry<XMLAttribute>& attribute : element->getAttributeList())
        setEntryOrValue(settings, key, nameOf(attribute.m_object), valueOf(attribute.m_object));
}

Settings* XMLConfigLoader::createInstance(Settings* settings, const String& list, const XMLNode* element)
{
    if (settings->isDescribed()) {
        String descName(settings->getDescKeyName());
        descName.toLower();
        if (const XMLAttribute* desc = element->findAttribute(descName)) {
            if (Settings* instance = settings->createMultiSubsection(list, valueOf(desc)))
                return instance;
        }
    }
    if (Settings* instance = settings->createMultiSubsection(list, element->getName()))
        return instance;
    return settings->createMultiSubsection(list);
}

void XMLConfigLoader::fill(XMLNode* node, Settings* settings)
{
    static const String kKinds[] = {"parameter", "property", "option"};
    for (const String& kind : kKinds)
        setEntriesFromAttributes(settings, kind, node);

    for (const XMLNode::Entry<XMLNode>& entry : node->getChildList()) {
        XMLNode* element = entry.m_object;
        if (!acceptsConfig(element))
            continue;
        const String& name = element->getName();
        if (settings->isSubsection(name)) {
            if (Settings* subsection = settings->getSubsection(name))
                fill(element, subsection);
        } else if (settings->isMultiSubsection(name)) {
            // An element with children is the list itself, never an instance.
            if (element->getChildCount() == 0) {
                if (Settings* instance = createInstance(settings, name, element))
                    fill(element, instance);
            } else {
                for (const XMLNode::Entry<XMLNode>& item : element->getChildList()) {
                    // An instance pointer holds only until the next creation in the same list,
                    // so each one is filled before the next is made.
                    if (Settings* instance = createInstance(settings, name, item.m_object))
                        fill(item.m_object, instance);
                }
            }
        } else if (!name.equals("include")) {
            if (settings->isValueKey(name))
                settings->setValue(name, element->getText());
            setEntriesFromAttributes(settings, name, element);
            for (const XMLNode::Entry<XMLNode>& item : element->getChildList())
                setEntryOrValue(settings, name, item.m_object->getName(), item.m_object->getText());
        }
    }
}

} // namespace kz
