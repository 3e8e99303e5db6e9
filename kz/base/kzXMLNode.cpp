/*
 * Keeps an element's children and attributes as list entries that pair an object with a key, made
 * of its name's hash and a bit that tells whether removal deletes the object or only empties it.
 * Lookups test the key first, so a child needs its final name before it is linked. The walking
 * methods move cursors stored in the node, even through const calls, and code that unlinks entries
 * must reset them. Teardown has two paths: releaseContents takes the lists apart entry by entry,
 * while releaseForPools frees just what the document's pools will not.
 */
#include "kz/base/kzXMLNode.h"

#include "kz/base/kzHashKey.h"
#include "kz/base/kzXMLAttribute.h"

#include <new>

namespace kz {

namespace {

uint32_t entryKey(uint32_t hash, bool pool)
{
    // Bit 31 of the hash gives way to the pool flag: a hash of 0x9234ABCD becomes 0x1234ABCD for
    // an owned object and stays 0x9234ABCD for a pool object.
    return (hash & XMLNode::kHashMask) | (pool ? XMLNode::kPoolBit : 0u);
}

bool sameHash(uint32_t key, uint32_t hash)
{
    // XOR leaves the differing bits and the mask drops bit 31, so neither the pool flag nor the
    // hash's top bit affects the result.
    return ((key ^ hash) & XMLNode::kHashMask) == 0;
}

const String& emptyText()
{
    static const String s_empty;
    return s_empty;
}

} // namespace

XMLNode::~XMLNode() { releaseContents(); }

const String& XMLNode::getText() const { return m_text != nullptr ? *m_text : emptyText(); }

void XMLNode::setText(const char* text)
{
    if (m_text == nullptr)
        m_text = new String();
    m_text->assign(text != nullptr ? text : "");
}

void XMLNode::setText(const StringBase& text)
{
    if (m_text == nullptr)
        m_text = new String();
    m_text->assign(text);
}

void XMLNode::usePoolText(String* text)
{
    // The old text is released while m_textOwned still describes it; changing the flag first would
    // leak an owned string.
    releaseText();
    m_text = text;
    m_textOwned = false;
}

void XMLNode::releaseText()
{
    if (m_textOwned)
        delete m_text;
    m_text = nullptr;
    // Back to owned, so that a String made by a later setText gets deleted.
    m_textOwned = true;
}

int XMLNode::linkChild(XMLNode* child, bool pool)
{
    if (child == nullptr)
        return kNullObject;
    linkChild(child, pool, child->m_name.hash());
    return kOk;
}

void XMLNode::linkChild(XMLNode* child, bool pool, uint32_t nameHash)
{
    child->m_parent = this;
    // A child needs no action in releaseForPools only if it is a pool object and both nodes carry
    // the same nonzero pool number. Any other child sets the flag, without which that method skips
    // the lists.
    if (!pool || m_pool == 0 || child->m_pool != m_pool)
        m_holdsOthers = true;
    m_children.pushBack({entryKey(nameHash, pool), child});
}

int XMLNode::linkAttribute(XMLAttribute* attribute, bool pool)
{
    if (attribute == nullptr)
        return kNullObject;
    if (attribute->getName() == nullptr)
        return kUnnamedAttribute;
    linkAttribute(attribute, pool, attribute->getName()->hash());
    return kOk;
}

void XMLNode::linkAttribute(XMLAttribute* attribute, bool pool, uint32_t nameHash)
{
    // The pool number plays no part here, because releaseForPools acts only on owned attributes.
    if (!pool)
        m_holdsOthers = true;
    m_attributes.pushBack({entryKey(nameHash, pool), attribute});
}

void XMLNode::releaseChild(const Entry<XMLNode>& entry)
{
    XMLNode* child = entry.m_object;
    // The child may have been linked under another node since, which is then its parent; only a
    // link back to this node is cut.
    if (child->m_parent == this)
        child->m_parent = nullptr;
    if (entry.m_key & kPoolBit)
        child->clear();
    else
        delete child;
}

void XMLNode::releaseAttribute(const Entry<XMLAttribute>& entry)
{
    if (entry.m_key & kPoolBit)
        entry.m_object->release();
    else
        delete entry.m_object;
}

void XMLNode::removeChild(XMLNode* child)
{
    if (child == nullptr)
        return;
    const uint32_t hash = child->m_name.hash();
    for (ChildList::Node* node = m_children.getHead(); node != nullptr; node = node->m_next) {
        const Entry<XMLNode> entry = node->m_value;
        if (entry.m_object != child || !sameHash(entry.m_key, hash))
            continue;
        // The cursor must not stay on a list node that is being removed. Once it is unset,
        // getNextChild starts over at the first child.
        if (m_childCursor == node)
            m_childCursor = nullptr;
        m_children.remove(node);
        child->m_parent = nullptr;
        // Emptied, never deleted: the caller still holds the node.
        child->clear();
        return;
    }
}

void XMLNode::clear()
{
    releaseContents();
    if (!m_name.isEmpty())
        m_name.assign("");
}

void XMLNode::releaseContents()
{
    m_childCursor = nullptr;
    m_attributeCursor = nullptr;
    // Each entry leaves the list before its object is released, so the list no longer refers to a
    // child that is being emptied or deleted.
    while (!m_children.isEmpty())
        releaseChild(m_children.popFront());
    releaseText();
    while (!m_attributes.isEmpty())
        releaseAttribute(m_attributes.popFront());
}

void XMLNode::releaseForPools(uint32_t pool)
{
    // The document's own pool objects go with the pools untouched; any other child outlives
    // this node and is released as clear() releases it.
    if (m_holdsOthers) {
        // The lists are walked and not popped: forgetNodes drops their entries together
        // afterwards, since the document frees the cells along with its pools.
        for (const Entry<XMLNode>& entry : m_children)
            if ((entry.m_key & kPoolBit) == 0 || entry.m_object->m_pool != pool)
                releaseChild(entry);
        for (const Entry<XMLAttribute>& entry : m_attributes)
            if ((entry.m_key & kPoolBit) == 0)
                releaseAttribute(entry);
        m_childCursor = nullptr;
        m_attributeCursor = nullptr;
        m_children.forgetNodes();
        m_attributes.forgetNodes();
        // The lists are empty now, so a second call skips this block.
        m_holdsOthers = false;
    }
    // Only what the node owns is freed; a parsed node owns nothing, and is then only read. A
    // node still reachable from an owned node released above or below stays whole: clear() on it
    // meets the same entries and a text and name it may release again.
    if (m_textOwned && m_text != nullptr) {
        delete m_text;
        m_text = nullptr;
    }
    if (m_name.ownsBuffer()) {
        // Destroying the String frees its heap buffer. A new one is built in the same place
        // because clear() may still reach this node and read its name.
        m_name.~String();
        new (&m_name) String();
    }
}

const XMLNode* XMLNode::findChild(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    const uint32_t hash = hashString(name);
    // The hash only filters; the full comparison keeps two names with equal hash bits apart.
    for (const Entry<XMLNode>& entry : m_children)
        if (sameHash(entry.m_key, hash) && entry.m_object->m_name.equals(name))
            return entry.m_object;
    return nullptr;
}

int XMLNode::countChildren(const char* name) const
{
    if (name == nullptr)
        return 0;
    const uint32_t hash = hashString(name);
    int count = 0;
    for (const Entry<XMLNode>& entry : m_children)
        if (sameHash(entry.m_key, hash) && entry.m_object->m_name.equals(name))
            ++count;
    return count;
}

const XMLNode* XMLNode::findDescendant(const char* name) const
{
    if (const XMLNode* child = findChild(name))
        return child;
    // Direct children have all been ruled out here, so each subtree is searched in turn, depth
    // first. If child a holds b, which holds x, and child c holds x directly, a search for x
    // returns the one under b although the one under c is nearer.
    for (const Entry<XMLNode>& entry : m_children)
        if (const XMLNode* found = entry.m_object->findDescendant(name))
            return found;
    return nullptr;
}

const XMLAttribute* XMLNode::findAttribute(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    const uint32_t hash = hashString(name);
    // Of several attributes with one name, the first linked is returned.
    for (const Entry<XMLAttribute>& entry : m_attributes)
        if (sameHash(entry.m_key, hash))
            return entry.m_object;
    return nullptr;
}

const XMLNode* XMLNode::getFirstChild() const
{
    m_childCursor = const_cast<ChildList::Node*>(m_children.getHead());
    return m_childCursor != nullptr ? m_childCursor->m_value.m_object : nullptr;
}

const XMLNode* XMLNode::getLastChild() const
{
    // The cursor stays where it is, unlike in getFirstChild. If it is unset, a getPreviousChild
    // that follows returns this same last child again.
    const ChildList::Node* last = m_children.getTail();
    return last != nullptr ? last->m_value.m_object : nullptr;
}

const XMLNode* XMLNode::getNextChild() const
{
    // Stepping past the last child leaves the cursor null, so a further call wraps around: with
    // children a and b and an unset cursor, the calls give a, b, null, a.
    m_childCursor = m_childCursor == nullptr ? const_cast<ChildList::Node*>(m_children.getHead())
                                             : m_childCursor->m_next;
    return m_childCursor != nullptr ? m_childCursor->m_value.m_object : nullptr;
}

const XMLNode* XMLNode::getPreviousChild() const
{
    m_childCursor = m_childCursor == nullptr ? const_cast<ChildList::Node*>(m_children.getTail())
                                             : m_childCursor->m_prev;
    return m_childCursor != nullptr ? m_childCursor->m_value.m_object : nullptr;
}

XMLNode::ChildList::Node* XMLNode::findInParent() const
{
    if (m_parent == nullptr)
        return nullptr;
    // During a walk over siblings the cursor is already on this node, since getNextSibling leaves
    // it on the node it returns. Otherwise the list is searched from the head, and the result is
    // null when setParent named a parent whose list does not hold this node.
    ChildList::Node* cursor = m_parent->m_childCursor;
    if (cursor != nullptr && cursor->m_value.m_object == this)
        return cursor;
    for (ChildList::Node* node = m_parent->m_children.getHead(); node != nullptr; node = node->m_next)
        if (node->m_value.m_object == this)
            return node;
    return nullptr;
}

const XMLNode* XMLNode::getNextSibling() const
{
    ChildList::Node* at = findInParent();
    if (at == nullptr)
        return nullptr;
    // At the last sibling this unsets the parent's cursor, so getNextChild on the parent would
    // then start at its first child.
    m_parent->m_childCursor = at->m_next;
    return at->m_next != nullptr ? at->m_next->m_value.m_object : nullptr;
}

const XMLNode* XMLNode::getPreviousSibling() const
{
    ChildList::Node* at = findInParent();
    if (at == nullptr)
        return nullptr;
    m_parent->m_childCursor = at->m_prev;
    return at->m_prev != nullptr ? at->m_prev->m_value.m_object : nullptr;
}

const XMLAttribute* XMLNode::getFirstAttribute() const
{
    m_attributeCursor = const_cast<AttributeList::Node*>(m_attributes.getHead());
    return m_attributeCursor != nullptr ? m_attributeCursor->m_value.m_object : nullptr;
}

const XMLAttribute* XMLNode::getLastAttribute() const
{
    const AttributeList::Node* last = m_attributes.getTail();
    return last != nullptr ? last->m_value.m_object : nullptr;
}

const XMLAttribute* XMLNode::getNextAttribute() const
{
    m_attributeCursor = m_attributeCursor == nullptr
                            ? const_cast<AttributeList::Node*>(m_attributes.getHead())
                            : m_attributeCursor->m_next;
    return m_attributeCursor != nullptr ? m_attributeCursor->m_value.m_object : nullptr;
}

const XMLAttribute* XMLNode::getPreviousAttribute() const
{
    // An unset cursor starts at the last attribute. Stepping back from the first returns null and
    // unsets the cursor, so the call after that begins at the last again.
    m_attributeCursor = m_attributeCursor == nullptr
                            ? const_cast<AttributeList::Node*>(m_attributes.getTail())
                            : m_attributeCursor->m_prev;
    return m_attributeCursor != nullptr ? m_attributeCursor->m_value.m_object : nullptr;
}

} // namespace kz
