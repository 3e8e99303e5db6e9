#pragma once

#include "kz/base/kzDBList.h"
#include "kz/base/kzDBValue.h"
#include "kz/base/kzHashKey.h"

#include <cstddef>
#include <new>

namespace kz {

class DBArena;
class DBLoader;
class InputStream;

// A named value of a DB node; the node owns it.
struct DBValueEntry {
    DBValueEntry(const HashKey& key, const DBValue& value) : m_key(key), m_value(value) {}
    DBValueEntry(const HashKey& key, DBValue&& value) : m_key(key), m_value(std::move(value)) {}
    DBValueEntry(const char* name, bool keepName, DBValue&& value)
        : m_key(name, keepName), m_value(std::move(value))
    {
    }
    // Empty values, filled in place by the loader.
    DBValueEntry(const char* name, bool keepName) : m_key(name, keepName) {}
    explicit DBValueEntry(uint32_t hash) : m_key(hash) {}
    DBValueEntry(const DBValueEntry&) = delete;
    DBValueEntry& operator=(const DBValueEntry&) = delete;

    HashKey m_key;
    DBValue m_value;
    // The entry's cell in its node's value list, managed by the node.
    DBList<DBValueEntry>::Node m_cell{nullptr, nullptr, this};
    // Carved from the loaded tree's arena rather than allocated alone.
    bool m_inArena = false;
};

// A node of the tree into which data files are read: a key, an ordered list of owned children and
// an ordered list of owned values. Keys compare by hash only; several children or values may share
// a hash, and lookups then find the first in list order.
//
// Whole-tree walks (search, copy, deletion) are iterative, so a deep tree read from a file cannot
// exhaust the stack.
//
// Both lists are threaded through cells inside the nodes and entries, so linking allocates
// nothing. A tree from the DB loader lives in one arena (see DBArena); its nodes are deleted with
// delete like any other, and a node detached from it stays valid until it is deleted itself.
class DBNode {
public:
    using ChildList = DBList<DBNode>;
    using ValueList = DBList<DBValueEntry>;

    // Nodes carved from a loaded tree's arena go back to it; all others to the heap. (Defined out of
    // line so that compilers do not pair the plain allocation with the destroying delete.)
    static void* operator new(size_t size);
    static void operator delete(void* memory);
    void operator delete(DBNode* node, std::destroying_delete_t);

    DBNode();
    explicit DBNode(unsigned hash);
    explicit DBNode(const HashKey& key);
    // The name is kept.
    explicit DBNode(const char* name);
    // Takes over the children of the tree the DB loader reads from the stream; the loaded root's
    // own key and values are dropped. A null stream gives an empty node.
    explicit DBNode(InputStream* stream);
    // Deep copy of the key, the values and the whole subtree; the copy has no parent.
    DBNode(const DBNode& other);
    // Replaces key, values and children with a deep copy of other's (other may lie inside this
    // subtree); the node keeps its place in its parent.
    DBNode& operator=(const DBNode& other);
    // Makes this node, which has neither values nor children, what the copy assignment of the
    // source gives, except that of the node `trimmed` (the source itself or a node below it; null
    // for none) only the child `kept` is copied (none when null or not one of its children). The
    // nodes copied below this one, with their values and larger value data, are carved from one
    // block made to fit instead of a heap block each; they are deleted like any other node.
    void copyTrimmedFrom(const DBNode& source, const DBNode* trimmed, const DBNode* kept);
    // The same with the copied nodes carved from the given arena, which many copies may share (the
    // arena's blocks are freed once every node carved from them is deleted). The arena may already
    // hold handed-out nodes: the copy takes its references with one atomic step.
    void copyTrimmedFrom(const DBNode& source, const DBNode* trimmed, const DBNode* kept, DBArena& arena);
    // Deletes values and children and unlinks the node from its parent.
    ~DBNode();

    const HashKey& getKey() const { return m_key; }
    const DBNode* getParent() const { return m_parent; }
    DBNode* getParent() { return m_parent; }
    int getChildCount() const { return m_children.getCount(); }
    int getNumberOfValues() const { return m_values.getCount(); }
    // Direct children whose key hash is the key's.
    int getNodeCount(const HashKey& key) const;

    // First direct child with the key.
    const DBNode* searchChild(const HashKey& key) const;
    DBNode* searchChild(const HashKey& key);
    // This node when its key matches, else the first match of a pre-order walk of the subtree.
    const DBNode* searchNode(const HashKey& key) const;
    DBNode* searchNode(const HashKey& key);
    // The first value with the key.
    const DBValue* getValue(const HashKey& key) const;
    DBValue* getValue(const HashKey& key);
    // The first value with the key that equals the given value (type, size and bytes).
    const DBValue* searchValue(const HashKey& key, const DBValue& value) const;
    DBValue* searchValue(const HashKey& key, const DBValue& value);
    // First direct child for which searchValue finds something.
    const DBNode* searchChildWithValue(const HashKey& key, const DBValue& value) const;
    DBNode* searchChildWithValue(const HashKey& key, const DBValue& value);
    // This node or the first node of a pre-order walk for which searchValue finds something.
    const DBNode* searchNodeWithValue(const HashKey& key, const DBValue& value) const;
    DBNode* searchNodeWithValue(const HashKey& key, const DBValue& value);

    const DBNode* getFirstChild() const;
    DBNode* getFirstChild();
    const DBNode* getLastChild() const;
    DBNode* getLastChild();
    // Neighbours in the parent's children; null for a detached node or at either end.
    const DBNode* getNextSibling() const;
    DBNode* getNextSibling();
    const DBNode* getPreviousSibling() const;
    DBNode* getPreviousSibling();

    // First cells of the lists, for walking them cell by cell (m_next, m_value).
    ChildList::Node* getChildren() { return m_children.getHead(); }
    const ChildList::Node* getChildren() const { return m_children.getHead(); }
    ValueList::Node* getValues() { return m_values.getHead(); }
    const ValueList::Node* getValues() const { return m_values.getHead(); }
    // The lists themselves, for range-for.
    const ChildList& childList() const { return m_children; }
    const ValueList& valueList() const { return m_values; }

    // Moves the child from its former parent, if any, to the end of this node's children. False
    // (and nothing changes) for null, for this node itself and for an ancestor of this node.
    bool addChild(DBNode* child);
    // Unlinks a child without deleting it. False (and nothing changes) when it is not a child of
    // this node.
    bool removeChild(DBNode* child);
    // Deletes every child with its subtree.
    void deleteChildren();
    // A node with a parent moves to the end of the parent's children.
    void setKey(const HashKey& key);

    // Overwrites the first value with the key's hash (its stored key stays) or appends a new entry
    // {key, value}. Returns the stored value.
    DBValue* addValue(const HashKey& key, const DBValue& value);
    // Same, taking over the value's data block instead of copying it.
    DBValue* addValue(const HashKey& key, DBValue&& value);
    // Same, with the key made in place from the name (kept when keepName), so that a kept name is
    // not copied.
    DBValue* addValue(const char* name, bool keepName, DBValue&& value);
    // The key is made from the name without keeping it.
    DBValue* addValue(const char* name, const DBValue& value);
    DBValue* addValue(const char* name, DBValue&& value);
    // The value becomes the text as DB_TYPE_STRING.
    DBValue* addValue(const char* name, const char* text);
    // Every value under oldKey's hash gets a copy of newKey.
    void setValueKey(const HashKey& oldKey, const HashKey& newKey);
    // Removes and frees the first value with the key; false when there is none.
    bool removeValue(const HashKey& key);
    void deleteValues();

    // Estimated bytes of the subtree: 40 per node, 28 plus the data size per value, 4 per child.
    size_t getMemorySize() const;

    // The names the game code uses for the same operations.
    const DBValue* findValue(const HashKey& key) const { return getValue(key); }
    DBValue* findValue(const HashKey& key) { return getValue(key); }
    const DBNode* findChild(const HashKey& key) const { return searchChild(key); }
    DBNode* findChild(const HashKey& key) { return searchChild(key); }
    const DBNode* findDescendant(const HashKey& key) const { return searchNode(key); }
    DBNode* findDescendant(const HashKey& key) { return searchNode(key); }
    const DBNode* findChildWithValue(const HashKey& key, const DBValue& value) const {
        return searchChildWithValue(key, value);
    }
    DBNode* findChildWithValue(const HashKey& key, const DBValue& value) {
        return searchChildWithValue(key, value);
    }
    DBValue* setValue(const HashKey& key, const DBValue& value) { return addValue(key, value); }
    DBValue* setValue(const char* name, const DBValue& value) { return addValue(name, value); }
    DBValue* setValue(const char* name, const char* text) { return addValue(name, text); }
    void removeAllChildren() { deleteChildren(); }

private:
    friend class DBLoader;

    // A node carved from the arena of a tree being loaded; the name is kept.
    static DBNode* createIn(DBArena* arena, uint32_t hash);
    static DBNode* createIn(DBArena* arena, const char* name);
    static DBNode* createIn(DBArena* arena, const HashKey& key);
    // Appends below this node the copied nodes of copyTrimmedFrom, carved from the arena; returns
    // how many, whose references the caller takes.
    int carveTrimmedCopy(DBArena& arena, const DBNode& source, const DBNode* trimmed, const DBNode* kept);
    // Appends to this node, carved from the arena, copies of the other node's values in order.
    void copyValuesInto(DBArena& arena, const DBNode& other);
    // The value the loader fills for a key, as addValue would store it: the first value with the
    // hash, or a new empty one in an entry carved from the node's arena. A new entry's key is made
    // from the name (kept) when there is one (hash is then the name's), else from the hash.
    DBValue* loadedValue(uint32_t hash, const char* name);
    // The second half of loadedValue: a new entry, for a loader that knows the hash is not there.
    DBValue* appendLoadedValue(uint32_t hash, const char* name);
    void appendEntry(DBValueEntry* entry);
    static void destroyEntry(DBValueEntry* entry);

    // The number of nodes of this subtree when all of them are carved from the arena and hold
    // nothing that their destructors would free (kept names, value data or entries of the heap);
    // 0 otherwise. Only reads the subtree.
    int carvedAloneIn(const DBArena* arena) const;
    // Marks every node and value entry of the subtree retired (see DBArena::retire).
    void retireSubtree();
    // Appends a child known to be detached and not an ancestor.
    void appendChild(DBNode* child);
    // Appends copies of the other node's values in order, duplicates of a hash included.
    void copyValuesFrom(const DBNode& other);
    // Fills this childless node's subtree with copies of the source's children.
    void copyChildrenFrom(const DBNode& source);
    // The node after this one in a pre-order walk of root's subtree; null at its end.
    const DBNode* nextInSubtree(const DBNode* root) const;
    const DBValueEntry* findEntry(uint32_t hash) const;

    // Key and sibling cell first, together: a walk over siblings reads both and nothing else.
    HashKey m_key;
    // This node's cell in its parent's children; unlinked while the node is detached.
    ChildList::Node m_siblingCell{nullptr, nullptr, this};
    ChildList m_children;
    ValueList m_values;
    DBNode* m_parent = nullptr;
    // The loaded tree's arena this node was carved from; null for a node from the heap or stack.
    DBArena* m_arena = nullptr;
};

} // namespace kz
