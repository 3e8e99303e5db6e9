#pragma once

#include <cstddef>

namespace kz {

class DBNode;
class DBValue;

namespace script {

// What one handle holds of the heap besides its target: itself, its instance's object and its two
// registry entries; and what one charge kept by address holds (MemoryCharge::setFor).
constexpr size_t kHandleBytes = 192;
constexpr size_t kChargeEntryBytes = 128;
// The refusal of a charge that ends the run.
constexpr const char* kMemoryBudget = "script memory budget exceeded";

// What a script instance of "DBNode" or "DBValue" holds: the node or value it refers to, null once
// a script call deleted it. Every handle is known to the machine's tree registry, so that deleting
// a node or value clears the handles to it and a later call raises "Invalid Instance Type" instead
// of touching freed memory.
//
// Each script-made node is owned by one handle while it has no parent: addChild hands it to the
// tree, removeChild hands the unlinked node to the handle passed, and an owning handle that goes
// deletes its node with the subtree. A script-made value is owned by its handle.
class TreeHandle {
public:
    TreeHandle() = default;
    TreeHandle(const TreeHandle&) = delete;
    TreeHandle& operator=(const TreeHandle&) = delete;
    // Deletes what this handle owns.
    ~TreeHandle();

    static TreeHandle* ownNode(DBNode* node);
    static TreeHandle* referToNode(DBNode* node);
    static TreeHandle* ownValue(DBValue* value);
    static TreeHandle* referToValue(DBValue* value);

    DBNode* node() const { return m_isNode ? static_cast<DBNode*>(m_target) : nullptr; }
    DBValue* value() const { return m_isNode ? nullptr : static_cast<DBValue*>(m_target); }

    // The tree takes the node from whichever handle owned it.
    static void handToTree(DBNode* node);
    // This handle owns its node (just unlinked from its parent).
    void takeOwnership();
    // Clears every handle to the nodes and values of the subtree of node (node included) and drops
    // their ownership and memory charges; called right before the engine deletes them.
    static void forgetSubtree(DBNode* node);
    static void forgetValue(const DBValue* value);

private:
    void attach(void* target, bool isNode);

    void* m_target = nullptr;
    bool m_isNode = false;
};

} // namespace script
} // namespace kz
