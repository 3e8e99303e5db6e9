/*
 * Keeps one registry, shared by the process, from node and value addresses to the script handles
 * that point at them and to the handle that must delete them. Creating a handle registers it, and
 * the own variants record ownership too. Before a target dies, the forget calls null the handles
 * to it, so a script is left with an empty handle. Ownership moves by editing the registry alone,
 * and a handle learns in its destructor whether the target is still its own. The lock is not
 * recursive, so a function holding it must not call another that locks.
 */
#include "kz/script/kzScriptTreeHandle.h"

#include "kz/base/kzDBNode.h"
#include "kz/base/kzDBValue.h"
#include "kz/script/kzScriptMemoryCharge.h"

#include <mutex>
#include <unordered_map>
#include <vector>

namespace kz::script {

namespace {

// Handles by target, and the owner of each script-owned root node. Machines on other threads
// share it, so it has its own lock.
struct Registry {
    std::mutex m_lock;
    std::unordered_multimap<const void*, TreeHandle*> m_handles;
    // Keyed by address alone: ownValue stores values here too, cast to the node type, so a key
    // must not be dereferenced.
    std::unordered_map<const DBNode*, TreeHandle*> m_owners;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

// The caller holds the lock and nulls the collected handles afterwards; here they only leave the
// index.
void clearHandlesLocked(Registry& r, const void* target, std::unordered_map<TreeHandle*, bool>& cleared)
{
    auto [first, last] = r.m_handles.equal_range(target);
    for (auto it = first; it != last; ++it)
        cleared[it->second] = true;
    r.m_handles.erase(first, last);
    shrinkWhenSparse(r.m_handles);
    MemoryCharge::releaseFor(target);
}

} // namespace

void TreeHandle::attach(void* target, bool isNode)
{
    m_target = target;
    m_isNode = isNode;
    Registry& r = registry();
    std::lock_guard<std::mutex> held(r.m_lock);
    r.m_handles.emplace(target, this);
}

TreeHandle* TreeHandle::ownNode(DBNode* node)
{
    TreeHandle* handle = referToNode(node);
    handle->takeOwnership();
    return handle;
}

TreeHandle* TreeHandle::referToNode(DBNode* node)
{
    TreeHandle* handle = new TreeHandle();
    handle->attach(node, true);
    return handle;
}

TreeHandle* TreeHandle::ownValue(DBValue* value)
{
    TreeHandle* handle = referToValue(value);
    Registry& r = registry();
    std::lock_guard<std::mutex> held(r.m_lock);
    r.m_owners.emplace(reinterpret_cast<const DBNode*>(value), handle);
    return handle;
}

TreeHandle* TreeHandle::referToValue(DBValue* value)
{
    TreeHandle* handle = new TreeHandle();
    handle->attach(value, false);
    return handle;
}

void TreeHandle::takeOwnership()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> held(r.m_lock);
    // Overwrites an earlier owner, whose destructor then finds another handle recorded and leaves
    // the node alone.
    r.m_owners[static_cast<const DBNode*>(m_target)] = this;
}

void TreeHandle::handToTree(DBNode* node)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> held(r.m_lock);
    // Only the ownership goes; handles to the node stay registered and still refer to it.
    r.m_owners.erase(node);
    shrinkWhenSparse(r.m_owners);
}

void TreeHandle::forgetSubtree(DBNode* node)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> held(r.m_lock);
    std::unordered_map<TreeHandle*, bool> cleared;
    // Iterative: trees from files may be deep.
    std::vector<DBNode*> pending{node};
    while (!pending.empty()) {
        DBNode* current = pending.back();
        pending.pop_back();
        clearHandlesLocked(r, current, cleared);
        if (r.m_owners.erase(current) > 0)
            shrinkWhenSparse(r.m_owners);
        // Handles may point at the value inside a cell, so that address is looked up as well as
        // the node's.
        for (auto* cell = current->getValues(); cell != nullptr; cell = cell->m_next)
            clearHandlesLocked(r, &cell->m_value->m_value, cleared);
        for (auto* cell = current->getChildren(); cell != nullptr; cell = cell->m_next)
            pending.push_back(cell->m_value);
    }
    for (const auto& entry : cleared)
        entry.first->m_target = nullptr;
}

void TreeHandle::forgetValue(const DBValue* value)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> held(r.m_lock);
    std::unordered_map<TreeHandle*, bool> cleared;
    clearHandlesLocked(r, value, cleared);
    for (const auto& entry : cleared)
        entry.first->m_target = nullptr;
}

TreeHandle::~TreeHandle()
{
    MemoryCharge::releaseFor(this);
    if (m_target == nullptr)
        return;
    bool owner = false;
    {
        // This scope must close before the forget calls below, which take the same lock.
        Registry& r = registry();
        std::lock_guard<std::mutex> held(r.m_lock);
        auto [first, last] = r.m_handles.equal_range(m_target);
        for (auto it = first; it != last; ++it) {
            if (it->second == this) {
                // Several handles can share a target, so the entry is picked by handle. The loop
                // must end here, as the erase invalidates its iterator.
                r.m_handles.erase(it);
                shrinkWhenSparse(r.m_handles);
                break;
            }
        }
        auto found = r.m_owners.find(static_cast<const DBNode*>(m_target));
        owner = found != r.m_owners.end() && found->second == this;
        if (owner) {
            r.m_owners.erase(found);
            shrinkWhenSparse(r.m_owners);
        }
    }
    if (!owner)
        return;
    if (!m_isNode) {
        DBValue* value = static_cast<DBValue*>(m_target);
        forgetValue(value);
        delete value;
        return;
    }
    DBNode* node = static_cast<DBNode*>(m_target);
    // A node some tree holds is that tree's to delete.
    if (node->getParent() != nullptr)
        return;
    // Other handles into the subtree are found by walking it, so this has to come before the
    // delete.
    forgetSubtree(node);
    delete node;
}

} // namespace kz::script
