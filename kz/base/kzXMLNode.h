#pragma once

#include "kz/base/kzList.h"
#include "kz/base/kzString.h"

#include <cstdint>
#include <utility>

namespace kz {

class XMLAttribute;

// One element of an XML document: a name, an optional text, child elements and attributes in
// document order. Children and attributes are either owned (deleted when removed) or come from a
// document's pools (only emptied when removed; the pools free them). Entries remember which, so
// one tree may mix both kinds.
class XMLNode {
public:
    // Entry keys: the low 31 bits of the name's hash; bit 31 set marks a pool object.
    static constexpr uint32_t kPoolBit = 0x80000000u;
    static constexpr uint32_t kHashMask = 0x7FFFFFFFu;

    template <typename T>
    struct Entry {
        uint32_t m_key;
        T* m_object;
        bool operator==(const Entry& other) const
        {
            return m_key == other.m_key && m_object == other.m_object;
        }
    };
    using ChildList = List<Entry<XMLNode>>;
    using AttributeList = List<Entry<XMLAttribute>>;

    // Results of the add operations.
    static constexpr int kOk = 0;
    static constexpr int kNullObject = 7;
    static constexpr int kUnnamedAttribute = 8;

    XMLNode() = default;
    explicit XMLNode(const char* name) : m_name(name != nullptr ? name : "") {}
    explicit XMLNode(const StringBase& name) : m_name(name) {}
    ~XMLNode();

    XMLNode(const XMLNode&) = delete;
    XMLNode& operator=(const XMLNode&) = delete;

    const String& getName() const { return m_name; }
    void setName(const char* name) { m_name.assign(name != nullptr ? name : ""); }
    void setName(const StringBase& name) { m_name.assign(name); }

    // The text, or a shared empty string when none was set.
    const String& getText() const;
    void setText(const char* text);
    void setText(const StringBase& text);
    // Uses a string that someone else frees (a document's pool string) as the text; a later
    // setText writes into it.
    void usePoolText(String* text);

    XMLNode* getParent() { return m_parent; }
    const XMLNode* getParent() const { return m_parent; }
    void setParent(XMLNode* parent) { m_parent = parent; }

    int getChildCount() const { return m_children.getCount(); }
    int getAttributeCount() const { return m_attributes.getCount(); }

    // Appends a child this node deletes; 7 for null, else 0 with the child's parent set.
    int addChild(XMLNode* child) { return linkChild(child, false); }
    // Appends a child from a document's node pool.
    int addPoolChild(XMLNode* child) { return linkChild(child, true); }
    int addChild(XMLNode* child, bool owned) { return linkChild(child, !owned); }

    // 7 for null, 8 for an attribute without a name, else 0.
    int addAttribute(XMLAttribute* attribute) { return linkAttribute(attribute, false); }
    int addPoolAttribute(XMLAttribute* attribute) { return linkAttribute(attribute, true); }
    int addAttribute(XMLAttribute* attribute, bool owned) { return linkAttribute(attribute, !owned); }

    // Where the entries of the child and attribute lists come from (a document's store for its
    // pool nodes); only while the node has no children and no attributes. pool names the
    // document's pools the node belongs to (0 for none).
    void useListNodes(ChildList::NodeSource* children, AttributeList::NodeSource* attributes, uint32_t pool)
    {
        m_children.setNodeSource(children);
        m_attributes.setNodeSource(attributes);
        m_pool = pool;
    }

    // Unlinks exactly this child, if it is one, and empties it; it is never deleted here.
    void removeChild(XMLNode* child);

    // Removes and releases every child and attribute, deletes the text and empties the name.
    void clear();
    // For a document about to free its pools (named pool), which hold this node: deletes what the
    // node owns (children, attributes, text, a name on the heap). Pool children of other documents
    // are unlinked and emptied as clear() does; the document's own pool objects and list entries
    // are left for the document to free with its pools, without the node's destructor.
    void releaseForPools(uint32_t pool);
    // The document pools the node came from; 0 for a heap node.
    uint32_t getPool() const { return m_pool; }

    // The first child with this name.
    XMLNode* findChild(const char* name) { return const_cast<XMLNode*>(std::as_const(*this).findChild(name)); }
    const XMLNode* findChild(const char* name) const;
    XMLNode* findChild(const StringBase& name) { return findChild(name.getData()); }
    const XMLNode* findChild(const StringBase& name) const { return findChild(name.getData()); }

    int countChildren(const char* name) const;
    int countChildren(const StringBase& name) const { return countChildren(name.getData()); }

    // A direct child first; failing that, the first find in each child's subtree in order.
    XMLNode* findDescendant(const char* name)
    {
        return const_cast<XMLNode*>(std::as_const(*this).findDescendant(name));
    }
    const XMLNode* findDescendant(const char* name) const;
    XMLNode* findDescendant(const StringBase& name) { return findDescendant(name.getData()); }
    const XMLNode* findDescendant(const StringBase& name) const { return findDescendant(name.getData()); }

    // Matches by the name's hash alone: two names with the same low 31 hash bits are one name here.
    XMLAttribute* findAttribute(const char* name)
    {
        return const_cast<XMLAttribute*>(std::as_const(*this).findAttribute(name));
    }
    const XMLAttribute* findAttribute(const char* name) const;
    XMLAttribute* findAttribute(const StringBase& name) { return findAttribute(name.getData()); }
    const XMLAttribute* findAttribute(const StringBase& name) const { return findAttribute(name.getData()); }
    bool hasAttribute(const char* name) const { return findAttribute(name) != nullptr; }
    bool hasAttribute(const StringBase& name) const { return findAttribute(name) != nullptr; }

    // Cursor iteration. The cursors live in the node, so two walks over one node interfere.
    // getFirstChild sets the cursor; with the cursor unset getNextChild starts at the first child
    // and getPreviousChild at the last; both return null (and unset the cursor) past the end.
    XMLNode* getFirstChild() { return const_cast<XMLNode*>(std::as_const(*this).getFirstChild()); }
    const XMLNode* getFirstChild() const;
    XMLNode* getLastChild() { return const_cast<XMLNode*>(std::as_const(*this).getLastChild()); }
    const XMLNode* getLastChild() const;
    XMLNode* getNextChild() { return const_cast<XMLNode*>(std::as_const(*this).getNextChild()); }
    const XMLNode* getNextChild() const;
    XMLNode* getPreviousChild() { return const_cast<XMLNode*>(std::as_const(*this).getPreviousChild()); }
    const XMLNode* getPreviousChild() const;
    // Neighbours in the parent's list; they move the parent's child cursor, so a walk over the
    // siblings in order costs one step each. Null without a parent.
    XMLNode* getNextSibling() { return const_cast<XMLNode*>(std::as_const(*this).getNextSibling()); }
    const XMLNode* getNextSibling() const;
    XMLNode* getPreviousSibling()
    {
        return const_cast<XMLNode*>(std::as_const(*this).getPreviousSibling());
    }
    const XMLNode* getPreviousSibling() const;

    XMLAttribute* getFirstAttribute()
    {
        return const_cast<XMLAttribute*>(std::as_const(*this).getFirstAttribute());
    }
    const XMLAttribute* getFirstAttribute() const;
    XMLAttribute* getLastAttribute()
    {
        return const_cast<XMLAttribute*>(std::as_const(*this).getLastAttribute());
    }
    const XMLAttribute* getLastAttribute() const;
    XMLAttribute* getNextAttribute()
    {
        return const_cast<XMLAttribute*>(std::as_const(*this).getNextAttribute());
    }
    const XMLAttribute* getNextAttribute() const;
    XMLAttribute* getPreviousAttribute()
    {
        return const_cast<XMLAttribute*>(std::as_const(*this).getPreviousAttribute());
    }
    const XMLAttribute* getPreviousAttribute() const;

    // Read-only walks that leave the cursors alone (writers, copies).
    const ChildList& getChildList() const { return m_children; }
    const AttributeList& getAttributeList() const { return m_attributes; }

private:
    int linkChild(XMLNode* child, bool pool);
    int linkAttribute(XMLAttribute* attribute, bool pool);
    // The same with the hash of the child's or attribute's name already known.
    void linkChild(XMLNode* child, bool pool, uint32_t nameHash);
    void linkAttribute(XMLAttribute* attribute, bool pool, uint32_t nameHash);
    // clear() without emptying the name.
    void releaseContents();
    void releaseChild(const Entry<XMLNode>& entry);
    static void releaseAttribute(const Entry<XMLAttribute>& entry);
    void releaseText();
    // The parent's list node that holds this node; tries the parent's cursor first.
    ChildList::Node* findInParent() const;

    friend class XMLDocumentBuilder;

    XMLNode* m_parent = nullptr;
    // A parsed node keeps its name in the document's text arena; others on the heap.
    String m_name;
    String* m_text = nullptr;
    bool m_textOwned = true;
    // Set once a list holds an entry that releaseForPools must act on: an owned object, or a pool
    // child from pools other than this node's.
    bool m_holdsOthers = false;
    uint32_t m_pool = 0;
    ChildList m_children;
    AttributeList m_attributes;
    mutable ChildList::Node* m_childCursor = nullptr;
    mutable AttributeList::Node* m_attributeCursor = nullptr;
};

} // namespace kz
