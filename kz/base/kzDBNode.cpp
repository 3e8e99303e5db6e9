/*
 * Implements a tree of keyed nodes, each with a list of values and a list of children, linked
 * through cells that sit inside the entries and nodes themselves. Nodes and entries live on the
 * heap or in a DBArena; m_arena and m_inArena record which, and teardown frees them accordingly. A
 * carved node holds one reference on its arena and an entry holds none, so the nodes are what keep
 * the block. Lookups compare key hashes, and subtree passes follow the links instead of recursing.
 * addChild guards against cycles, while copying and loading append unchecked. Copies go to the
 * heap node by node or into an arena.
 */
#include "kz/base/kzDBNode.h"

#include "kz/base/kzDBArena.h"
#include "kz/base/kzDBLoader.h"
#include "kz/base/kzLogSink.h"

#include <utility>
#include <vector>

namespace kz {

namespace {

// Lets a non-const lookup run its const twin and cast the result back. This is sound only because
// the caller started from a non-const object.
template <typename T>
T* mutableFrom(const T* node)
{
    return const_cast<T*>(node);
}

// Pre-order walk of the nodes below a root, leaving out the children of `trimmed` other than
// `kept`.
class TrimmedWalk {
public:
    // A kept node that is not a child of trimmed is ignored, and then trimmed is walked as a leaf.
    // A valid kept node brings its whole subtree along.
    TrimmedWalk(const DBNode& root, const DBNode* trimmed, const DBNode* kept)
        : m_root(&root), m_trimmed(trimmed),
          m_kept(kept != nullptr && trimmed != nullptr && kept->getParent() == trimmed ? kept : nullptr), m_at(&root)
    {
    }

    // The next node, or null at the end. up: -1 when it is the first child of the node before,
    // else the levels climbed from the node before to the node it follows as a sibling.
    const DBNode* next(int& up)
    {
        if (const DBNode* child = firstChildOf(m_at)) {
            up = -1;
            return m_at = child;
        }
        // Climbs until some level has a following sibling. With root R, children A and B, and A1
        // below A, the calls give A (-1), A1 (-1), then B with up = 1, because one level was
        // climbed from A1 to A.
        up = 0;
        while (m_at != m_root) {
            // A child of the trimmed node can only be the kept one, so its siblings are passed
            // over and the climb goes on.
            if (const DBNode* sibling = m_at->getParent() == m_trimmed ? nullptr : m_at->getNextSibling())
                return m_at = sibling;
            m_at = m_at->getParent();
            ++up;
        }
        // The walk now stands on the root again, so another call would start it over; callers stop
        // at the first null.
        return nullptr;
    }

private:
    const DBNode* firstChildOf(const DBNode* node) const
    {
        return node == m_trimmed ? m_kept : node->getFirstChild();
    }

    const DBNode* m_root;
    const DBNode* m_trimmed;
    const DBNode* m_kept;
    const DBNode* m_at;
};

// Room for one piece carved at its alignment, whatever the cursor.
constexpr size_t carvedRoom(size_t size, size_t alignment) { return size + alignment - 1; }

} // namespace

DBNode::DBNode() {}

DBNode::DBNode(unsigned hash) : m_key(hash) {}

DBNode::DBNode(const HashKey& key) : m_key(key) {}

DBNode::DBNode(const char* name) : m_key(name, true) {}

DBNode::DBNode(InputStream* stream)
{
    // A null stream or a failed load leaves the node without children.
    if (stream == nullptr)
        return;
    DBLoader loader;
    DBNode* root = loader.load(stream);
    if (root == nullptr)
        return;
    // addChild first takes the child off the loaded root, so the first child is a new one each
    // time round. Only the children move: the root's own key and values are dropped with it.
    while (DBNode* child = root->getFirstChild())
        addChild(child);
    delete root;
}

// Makes a deep copy whose nodes and entries are all allocated one by one on the heap, even when
// other was carved from an arena. Parent and sibling links are not taken over.
DBNode::DBNode(const DBNode& other) : m_key(other.m_key)
{
    copyValuesFrom(other);
    copyChildrenFrom(other);
}

DBNode& DBNode::operator=(const DBNode& other)
{
    if (&other == this)
        return *this;
    // Copied aside first: other may be one of the children deleted below.
    DBNode copy(other);
    // This node's parent and its place among the siblings stay untouched; only key, values and
    // children are exchanged.
    deleteValues();
    deleteChildren();
    m_key = copy.m_key;
    m_values = std::move(copy.m_values);
    // Children are moved singly because each one's m_parent must change from the temporary to this
    // node. Once emptied, the temporary has nothing left to delete.
    while (!copy.m_children.isEmpty()) {
        DBNode* child = copy.m_children.getHead()->m_value;
        copy.removeChild(child);
        appendChild(child);
    }
    return *this;
}

// Copies into a block of its own, in two passes: the first adds up the room, the second carves.
// The source's own values go on this node's heap entries; only the nodes below it are carved.
// Nothing is cleared first, so this node is expected to be empty.
void DBNode::copyTrimmedFrom(const DBNode& source, const DBNode* trimmed, const DBNode* kept)
{
    m_key = source.m_key;
    copyValuesFrom(source);
    size_t room = 0;
    int up = 0;
    // Both passes must see the same nodes, so the same trimmed and kept go to this walk and to
    // carveTrimmedCopy.
    TrimmedWalk sizes(source, trimmed, kept);
    while (const DBNode* node = sizes.next(up)) {
        room += carvedRoom(sizeof(DBNode), alignof(DBNode));
        for (const DBValueEntry* entry : node->m_values) {
            room += carvedRoom(sizeof(DBValueEntry), alignof(DBValueEntry));
            if (entry->m_value.getSize() > DBValue::kInlineSize)
                room += static_cast<size_t>(entry->m_value.getSize());
        }
    }
    // Each walked node adds to the room, so zero means that there is nothing below the source and
    // no arena is needed.
    if (room == 0)
        return;
    DBArena* arena = DBArena::create(room);
    // The arena is not handed out yet: its count is raised as the loader's is.
    arena->retainWhileBuilding(carveTrimmedCopy(*arena, source, trimmed, kept));
    // From here the copied nodes alone keep the block.
    arena->release();
}

// Carves into an arena the caller supplies. The references are added only after all nodes are
// made, so the caller's own hold has to keep the arena alive until then.
void DBNode::copyTrimmedFrom(const DBNode& source, const DBNode* trimmed, const DBNode* kept, DBArena& arena)
{
    m_key = source.m_key;
    copyValuesFrom(source);
    const int made = carveTrimmedCopy(arena, source, trimmed, kept);
    if (made > 0)
        arena.retain(made);
}

// Carves the copies and returns how many nodes were made, without taking references: the caller
// must add that many, since deleting each node gives one back.
int DBNode::carveTrimmedCopy(DBArena& arena, const DBNode& source, const DBNode* trimmed, const DBNode* kept)
{
    int made = 0;
    int up = 0;
    TrimmedWalk walk(source, trimmed, kept);
    DBNode* copy = this; // the copy of the walk's node
    // Moves `copy` in step with the walk. After A1, a sibling B of its parent A comes with up = 1:
    // `copy` climbs from A1's copy to A's copy, and B is appended to the parent of that, which is
    // this node.
    while (const DBNode* from = walk.next(up)) {
        for (int i = 0; i < up; ++i)
            copy = copy->m_parent;
        DBNode* parent = up < 0 ? copy : copy->m_parent;
        // The global placement form is needed because the class declares its own operator new,
        // which would hide it.
        DBNode* child = ::new (arena.allocate(sizeof(DBNode), alignof(DBNode))) DBNode(from->m_key);
        child->m_arena = &arena;
        ++made;
        child->copyValuesInto(arena, *from);
        parent->appendChild(child);
        copy = child;
    }
    return made;
}

DBNode::~DBNode()
{
    // Values and children go before the node leaves its parent. deleteChildren clears m_parent
    // before it destroys a node, so the removal below is skipped there.
    deleteValues();
    deleteChildren();
    if (m_parent != nullptr)
        m_parent->removeChild(this);
}

void* DBNode::operator new(size_t size) { return ::operator new(size); }

// Pairs with operator new when a constructor throws; a delete expression picks the destroying form
// further down.
void DBNode::operator delete(void* memory) { ::operator delete(memory); }

// Returns the number of nodes in the subtree when all of it lies in the given arena, else 0. A
// kept name, a heap entry, or a value above the inline size that is not borrowed makes it 0. The
// count doubles as the number of references to drop.
int DBNode::carvedAloneIn(const DBArena* arena) const
{
    int nodes = 0;
    for (const DBNode* node = this; node != nullptr; node = node->nextInSubtree(this)) {
        if (node->m_arena != arena || node->m_key.hasName())
            return 0;
        for (const DBValueEntry* entry : node->m_values) {
            const DBValue& value = entry->m_value;
            if (!entry->m_inArena || entry->m_key.hasName() ||
                (value.m_size > DBValue::kInlineSize && !value.isBorrowed()))
                return 0;
        }
        ++nodes;
    }
    return nodes;
}

void DBNode::retireSubtree()
{
    // Gathered first: a piece may not be read once it is marked.
    std::vector<std::pair<void*, size_t>> pieces;
    for (const DBNode* node = this; node != nullptr; node = node->nextInSubtree(this)) {
        pieces.emplace_back(const_cast<DBNode*>(node), sizeof(DBNode));
        for (DBValueEntry* entry : node->m_values)
            pieces.emplace_back(entry, sizeof(DBValueEntry));
    }
    for (const auto& [piece, size] : pieces)
        DBArena::retire(piece, size);
}

void DBNode::operator delete(DBNode* node, std::destroying_delete_t)
{
    // Read now, because the node's fields may not be used after its destructor has run.
    DBArena* arena = node->m_arena;
    // A subtree carved from one arena that holds nothing of the heap needs no destructor: its
    // memory is the arena's, which its references alone keep. It is dropped without being written
    // to (memory checkers are told of each piece).
    if (arena != nullptr) {
        // The order matters: the parent's list must stop pointing at the node, and the pieces must
        // be retired, before release, which may give up the block they lie in.
        if (const int nodes = node->carvedAloneIn(arena)) {
            if (node->m_parent != nullptr)
                node->m_parent->removeChild(node);
            if (DBArena::retires())
                node->retireSubtree();
            arena->release(nodes);
            return;
        }
    }
    node->~DBNode();
    if (arena == nullptr) {
        ::operator delete(node);
        return;
    }
    // The destructor has already dropped the references of the carved children. This node's own
    // one is still held, so the block exists while the node is retired.
    DBArena::retire(node, sizeof(DBNode));
    arena->release();
}

// Makes an unattached node in the arena with its reference already taken. Delete it as usual: the
// destroying delete gives the reference back. The two overloads below differ only in how the key
// is built.
DBNode* DBNode::createIn(DBArena* arena, uint32_t hash)
{
    DBNode* node = ::new (arena->allocate(sizeof(DBNode), alignof(DBNode))) DBNode(hash);
    node->m_arena = arena;
    arena->retainWhileBuilding();
    return node;
}

DBNode* DBNode::createIn(DBArena* arena, const char* name)
{
    DBNode* node = ::new (arena->allocate(sizeof(DBNode), alignof(DBNode))) DBNode(name);
    node->m_arena = arena;
    arena->retainWhileBuilding();
    return node;
}

DBNode* DBNode::createIn(DBArena* arena, const HashKey& key)
{
    DBNode* node = ::new (arena->allocate(sizeof(DBNode), alignof(DBNode))) DBNode(key);
    node->m_arena = arena;
    arena->retainWhileBuilding();
    return node;
}

// ---------------------------------------------------------------------------------------------
// Queries

const DBValueEntry* DBNode::findEntry(uint32_t hash) const
{
    // A linear scan: if two entries share a hash, the earlier one is found.
    for (const DBValueEntry* entry : m_values)
        if (entry->m_key.getHash() == hash)
            return entry;
    return nullptr;
}

int DBNode::getNodeCount(const HashKey& key) const
{
    int count = 0;
    for (const DBNode* child : m_children)
        if (child->m_key.getHash() == key.getHash())
            ++count;
    return count;
}

const DBNode* DBNode::searchChild(const HashKey& key) const
{
    for (const DBNode* child : m_children)
        if (child->m_key.getHash() == key.getHash())
            return child;
    return nullptr;
}

DBNode* DBNode::searchChild(const HashKey& key)
{
    return mutableFrom(static_cast<const DBNode*>(this)->searchChild(key));
}

// Gives the pre-order successor within root's subtree, or null after the last node. It needs no
// stack, as it climbs the parent links. root must be this node or one of its ancestors, or the
// climb would not meet it.
const DBNode* DBNode::nextInSubtree(const DBNode* root) const
{
    if (!m_children.isEmpty())
        return m_children.getHead()->m_value;
    // Testing for root before looking at the sibling keeps the walk from leaking into root's own
    // siblings.
    for (const DBNode* node = this; node != root; node = node->m_parent) {
        const ChildList::Node* next = node->m_siblingCell.m_next;
        if (next != nullptr)
            return next->m_value;
    }
    return nullptr;
}

// The search starts with this node itself, so it can return `this`; searchChild looks at direct
// children only.
const DBNode* DBNode::searchNode(const HashKey& key) const
{
    for (const DBNode* node = this; node != nullptr; node = node->nextInSubtree(this))
        if (node->m_key.getHash() == key.getHash())
            return node;
    return nullptr;
}

DBNode* DBNode::searchNode(const HashKey& key)
{
    return mutableFrom(static_cast<const DBNode*>(this)->searchNode(key));
}

const DBValue* DBNode::getValue(const HashKey& key) const
{
    const DBValueEntry* entry = findEntry(key.getHash());
    return entry != nullptr ? &entry->m_value : nullptr;
}

DBValue* DBNode::getValue(const HashKey& key)
{
    return mutableFrom(static_cast<const DBNode*>(this)->getValue(key));
}

// Hash and value must both match, so a later entry with the same hash can be found where getValue
// would stop at the first.
const DBValue* DBNode::searchValue(const HashKey& key, const DBValue& value) const
{
    for (const DBValueEntry* entry : m_values)
        if (entry->m_key.getHash() == key.getHash() && entry->m_value == value)
            return &entry->m_value;
    return nullptr;
}

DBValue* DBNode::searchValue(const HashKey& key, const DBValue& value)
{
    return mutableFrom(static_cast<const DBNode*>(this)->searchValue(key, value));
}

const DBNode* DBNode::searchChildWithValue(const HashKey& key, const DBValue& value) const
{
    for (const DBNode* child : m_children)
        if (child->searchValue(key, value) != nullptr)
            return child;
    return nullptr;
}

DBNode* DBNode::searchChildWithValue(const HashKey& key, const DBValue& value)
{
    return mutableFrom(static_cast<const DBNode*>(this)->searchChildWithValue(key, value));
}

const DBNode* DBNode::searchNodeWithValue(const HashKey& key, const DBValue& value) const
{
    for (const DBNode* node = this; node != nullptr; node = node->nextInSubtree(this))
        if (node->searchValue(key, value) != nullptr)
            return node;
    return nullptr;
}

DBNode* DBNode::searchNodeWithValue(const HashKey& key, const DBValue& value)
{
    return mutableFrom(static_cast<const DBNode*>(this)->searchNodeWithValue(key, value));
}

const DBNode* DBNode::getFirstChild() const
{
    return m_children.isEmpty() ? nullptr : m_children.getHead()->m_value;
}

DBNode* DBNode::getFirstChild() { return mutableFrom(static_cast<const DBNode*>(this)->getFirstChild()); }

const DBNode* DBNode::getLastChild() const
{
    return m_children.isEmpty() ? nullptr : m_children.getTail()->m_value;
}

DBNode* DBNode::getLastChild() { return mutableFrom(static_cast<const DBNode*>(this)->getLastChild()); }

const DBNode* DBNode::getNextSibling() const
{
    // The cell's links are used only while the node has a parent.
    if (m_parent == nullptr || m_siblingCell.m_next == nullptr)
        return nullptr;
    return m_siblingCell.m_next->m_value;
}

DBNode* DBNode::getNextSibling()
{
    return mutableFrom(static_cast<const DBNode*>(this)->getNextSibling());
}

const DBNode* DBNode::getPreviousSibling() const
{
    if (m_parent == nullptr || m_siblingCell.m_prev == nullptr)
        return nullptr;
    return m_siblingCell.m_prev->m_value;
}

DBNode* DBNode::getPreviousSibling()
{
    return mutableFrom(static_cast<const DBNode*>(this)->getPreviousSibling());
}

// Adds up fixed charges rather than the real sizes of the types. A node with one 4-byte value and
// one child without values gives 40 + 28 + 4 for itself and 40 + 4 for the child, 116 in all.
size_t DBNode::getMemorySize() const
{
    size_t size = 0;
    for (const DBNode* node = this; node != nullptr; node = node->nextInSubtree(this)) {
        size += 40;
        if (node != this)
            size += 4;
        for (const DBValueEntry* entry : node->m_values)
            size += 28 + static_cast<size_t>(entry->m_value.getSize());
    }
    return size;
}

// ---------------------------------------------------------------------------------------------
// Children

void DBNode::appendChild(DBNode* child)
{
    // Nothing is checked here: the child must be out of any other list, since its single cell can
    // be linked in only one at a time.
    child->m_parent = this;
    m_children.pushBack(&child->m_siblingCell);
}

// On success the child belongs to this node, and a child that had a parent is moved; adding an
// existing child again puts it last. On false nothing has changed and the child is still the
// caller's.
bool DBNode::addChild(DBNode* child)
{
    if (child == nullptr)
        return false;
    // Only a node with children can be an ancestor; a fresh leaf, the common case, skips the walk.
    bool cycle = child == this;
    // A cycle would make the parent climbs and the subtree walks endless, so the ancestors are
    // compared before anything is unlinked.
    if (!cycle && !child->m_children.isEmpty())
        for (const DBNode* node = m_parent; node != nullptr && !cycle; node = node->m_parent)
            cycle = node == child;
    if (cycle) {
        KZ_LOG_ERROR("A DB node cannot become a child of itself or of its own subtree\n");
        return false;
    }
    if (child->m_parent != nullptr)
        child->m_parent->removeChild(child);
    appendChild(child);
    return true;
}

// Only unlinks: the child and its subtree live on and are the caller's to delete or attach
// elsewhere.
bool DBNode::removeChild(DBNode* child)
{
    if (child == nullptr || child->m_parent != this) {
        KZ_LOG_WARNING("The DB node to remove is not a child of this node\n");
        return false;
    }
    m_children.remove(&child->m_siblingCell);
    child->m_parent = nullptr;
    return true;
}

void DBNode::deleteChildren()
{
    // Deletes leaves first, walking down and up the links, so that no recursion is needed. The
    // references of nodes carved from one arena are dropped together, once per run of them.
    DBArena* arena = nullptr;
    int references = 0;
    DBNode* node = this;
    for (;;) {
        if (!node->m_children.isEmpty()) {
            node = node->m_children.getHead()->m_value;
            continue;
        }
        if (node == this)
            break;
        DBNode* parent = node->m_parent;
        // The descent always takes the head, so the node being destroyed is its parent's first
        // child.
        parent->m_children.remove(parent->m_children.getHead());
        // With the parent cleared, the destructor does not try to unlink again. The node has no
        // children left either, so its own deleteChildren ends at once.
        node->m_parent = nullptr;
        DBArena* from = node->m_arena;
        node->~DBNode();
        if (from == nullptr) {
            ::operator delete(node);
        } else {
            DBArena::retire(node, sizeof(DBNode));
            // Releases the finished run when the arena changes. For nodes from X, X, the heap, X
            // and Y, three references on X are dropped at Y and the one on Y after the loop; a
            // heap node does not break a run.
            if (from != arena && arena != nullptr) {
                arena->release(references);
                references = 0;
            }
            arena = from;
            ++references;
        }
        node = parent;
    }
    if (arena != nullptr)
        arena->release(references);
}

// A node with a parent also moves to the end of the parent's children, even when the key is the
// same. A loop over siblings must therefore fetch the next one before calling this.
void DBNode::setKey(const HashKey& key)
{
    m_key = key;
    if (m_parent != nullptr) {
        DBNode* parent = m_parent;
        parent->removeChild(this);
        parent->appendChild(this);
    }
}

// Appends heap copies of all nodes below source. This node must not be source or lie inside it, or
// the walk would run into the copies it is making.
void DBNode::copyChildrenFrom(const DBNode& source)
{
    // Pre-order walk of the source with `copy` always the copy of `from`.
    const DBNode* from = &source;
    DBNode* copy = this;
    for (;;) {
        const DBNode* next;
        DBNode* parent;
        if (!from->m_children.isEmpty()) {
            next = from->m_children.getHead()->m_value;
            parent = copy;
        } else {
            // Both pointers climb together, so `copy` still matches `from` when a sibling is
            // found.
            while (from != &source && from->m_siblingCell.m_next == nullptr) {
                from = from->m_parent;
                copy = copy->m_parent;
            }
            if (from == &source)
                return;
            next = from->m_siblingCell.m_next->m_value;
            parent = copy->m_parent;
        }
        DBNode* child = new DBNode(next->m_key);
        child->copyValuesFrom(*next);
        parent->appendChild(child);
        from = next;
        copy = child;
    }
}

// ---------------------------------------------------------------------------------------------
// Values

void DBNode::appendEntry(DBValueEntry* entry) { m_values.pushBack(&entry->m_cell); }

// The entry must already be out of its list, as its cell goes with it. A carved entry still gets
// its destructor run, but no reference is released, because entries do not hold any.
void DBNode::destroyEntry(DBValueEntry* entry)
{
    if (!entry->m_inArena) {
        delete entry;
        return;
    }
    entry->~DBValueEntry();
    DBArena::retire(entry, sizeof(DBValueEntry));
}

// Appends without looking for equal keys, so order and duplicates carry over, and values already
// here stay.
void DBNode::copyValuesFrom(const DBNode& other)
{
    for (const DBValueEntry* entry : other.m_values)
        appendEntry(new DBValueEntry(entry->m_key, entry->m_value));
}

void DBNode::copyValuesInto(DBArena& arena, const DBNode& other)
{
    for (const DBValueEntry* from : other.m_values) {
        void* memory = arena.allocate(sizeof(DBValueEntry), alignof(DBValueEntry));
        auto* entry = ::new (memory) DBValueEntry(from->m_key, DBValue());
        entry->m_inArena = true;
        const DBValue& value = from->m_value;
        // Data above the inline size goes into the arena, using the bytes copyTrimmedFrom set
        // aside by the same test; smaller values are simply assigned.
        if (value.getSize() > DBValue::kInlineSize)
            entry->m_value.storeIn(arena, value.getData(), value.getSize(), false,
                                   static_cast<uint16_t>(value.getType()));
        else
            entry->m_value = value;
        appendEntry(entry);
    }
}

// An existing entry keeps its key and its place in the list and only gets the new value; otherwise
// an entry is appended. The returned pointer is good until that entry is removed.
DBValue* DBNode::addValue(const HashKey& key, const DBValue& value)
{
    DBValueEntry* entry = mutableFrom(findEntry(key.getHash()));
    if (entry != nullptr) {
        entry->m_value = value;
        return &entry->m_value;
    }
    entry = new DBValueEntry(key, value);
    appendEntry(entry);
    return &entry->m_value;
}

DBValue* DBNode::addValue(const HashKey& key, DBValue&& value)
{
    DBValueEntry* entry = mutableFrom(findEntry(key.getHash()));
    if (entry != nullptr) {
        entry->m_value = std::move(value);
        return &entry->m_value;
    }
    entry = new DBValueEntry(key, std::move(value));
    appendEntry(entry);
    return &entry->m_value;
}

DBValue* DBNode::addValue(const char* name, bool keepName, DBValue&& value)
{
    // Hashed once: the entry's key is built from the name only when a new entry is needed.
    const uint32_t hash = hashString(name);
    DBValueEntry* entry = mutableFrom(findEntry(hash));
    // Here keepName has no effect: the entry found keeps the key it was created with.
    if (entry != nullptr) {
        entry->m_value = std::move(value);
        return &entry->m_value;
    }
    entry = new DBValueEntry(name, keepName, std::move(value));
    appendEntry(entry);
    return &entry->m_value;
}

// Returns the value to fill in, reusing the entry when the key occurs again. hash must be the hash
// of name if one is given, since the lookup goes by hash but a new entry is keyed by the name.
DBValue* DBNode::loadedValue(uint32_t hash, const char* name)
{
    DBValueEntry* entry = mutableFrom(findEntry(hash));
    if (entry != nullptr)
        return &entry->m_value;
    return appendLoadedValue(hash, name);
}

// Skips the lookup, so the caller must know that the key is new; a duplicate would stay hidden
// behind the first entry. With a name given, hash is ignored.
DBValue* DBNode::appendLoadedValue(uint32_t hash, const char* name)
{
    void* memory = m_arena != nullptr ? m_arena->allocate(sizeof(DBValueEntry), alignof(DBValueEntry))
                                      : ::operator new(sizeof(DBValueEntry));
    DBValueEntry* entry = name != nullptr ? ::new (memory) DBValueEntry(name, true)
                                          : ::new (memory) DBValueEntry(hash);
    // Must agree with where the memory came from, because destroyEntry chooses between delete and
    // retire by this flag.
    entry->m_inArena = m_arena != nullptr;
    appendEntry(entry);
    return &entry->m_value;
}

DBValue* DBNode::addValue(const char* name, const DBValue& value)
{
    return addValue(HashKey(name), value);
}

DBValue* DBNode::addValue(const char* name, DBValue&& value)
{
    return addValue(HashKey(name), std::move(value));
}

DBValue* DBNode::addValue(const char* name, const char* text)
{
    return addValue(HashKey(name), DBValue(text));
}

// Rekeys every entry that has the old hash, in place. Entries already using the new key are not
// merged, and lookups then return whichever comes first.
void DBNode::setValueKey(const HashKey& oldKey, const HashKey& newKey)
{
    // Either key may be one of the keys being replaced.
    const uint32_t oldHash = oldKey.getHash();
    const HashKey replacement(newKey);
    for (DBValueEntry* entry : m_values)
        if (entry->m_key.getHash() == oldHash)
            entry->m_key = replacement;
}

// Removes the first match only. The cell is part of the entry, so the loop has to end once the
// entry is destroyed.
bool DBNode::removeValue(const HashKey& key)
{
    for (ValueList::Node* cell = m_values.getHead(); cell != nullptr; cell = cell->m_next) {
        if (cell->m_value->m_key.getHash() == key.getHash()) {
            DBValueEntry* entry = cell->m_value;
            m_values.remove(cell);
            destroyEntry(entry);
            return true;
        }
    }
    return false;
}

void DBNode::deleteValues()
{
    // Each entry holds its own cell: the list is forgotten whole once they are gone.
    ValueList::Node* cell = m_values.getHead();
    m_values.forgetAll();
    while (cell != nullptr) {
        // Read before the entry is destroyed, as the cell is part of it.
        ValueList::Node* next = cell->m_next;
        destroyEntry(cell->m_value);
        cell = next;
    }
}

} // namespace kz
