/*
 * Lets scripts build, search and change trees of DBNode and DBValue through handles. Objects a
 * script constructs go through ownNode or ownValue and start out owned by their handle; pointers
 * into a tree are wrapped by pushReference in a handle that only refers to them. The bound
 * functions return null on success or an error text, and pass a result back through out. They
 * resolve the handle with get() first, ask the work or memory budget where one applies, and touch
 * the tree last. Whatever deletes part of a tree must tell TreeHandle beforehand, so that other
 * handles to it stop resolving.
 */
#include "kz/script/kzScriptDataTreeApi.h"

#include "kz/base/kzDBNode.h"
#include "kz/base/kzDBValue.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzString.h"
#include "kz/script/kzScriptBind.h"
#include "kz/script/kzScriptMemoryCharge.h"
#include "kz/script/kzScriptTreeHandle.h"

#include <cstring>
#include <memory>
#include <vector>

namespace kz::script {

namespace {

// A node or value inside a tree as a new reference instance; null for none.
template <typename Ref, typename T> bool pushReference(sqvm::Vm& vm, const char* className, T* target, TreeHandle* (*refer)(T*))
{
    if (!target) {
        vm.pushNull();
        return true;
    }
    // The handle and its instance's object are the script's, charged while they live.
    TreeHandle* handle = refer(target);
    // The charge is settled before the instance is made. On refusal no Ref owns the handle yet, so
    // it is deleted here. The run is aborted, and null is still pushed as the one result, which is
    // why true is returned and not the false of a failed push.
    if (!MemoryCharge::setFor(handle, kHandleBytes + kChargeEntryBytes)) {
        delete handle;
        vm.abortRun(kMemoryBudget);
        vm.pushNull();
        return true;
    }
    // The Ref owns the handle from here on, and pushOwned takes the Ref for the new instance.
    return pushOwned(vm, className, new Ref{std::unique_ptr<TreeHandle>(handle)});
}

} // namespace
} // namespace kz::script

namespace sqbind {

// Uses a referring handle, not an owning one: the node belongs to its tree or to another handle,
// so letting this instance go must not delete it.
bool Result<kz::DBNode*>::push(sqvm::Vm& vm, kz::DBNode* node)
{
    return kz::script::pushReference<kz::script::NodeRef>(vm, "DBNode", node, kz::script::TreeHandle::referToNode);
}

bool Result<kz::DBValue*>::push(sqvm::Vm& vm, kz::DBValue* value)
{
    return kz::script::pushReference<kz::script::ValueRef>(vm, "DBValue", value, kz::script::TreeHandle::referToValue);
}

} // namespace sqbind

namespace kz::script {

namespace {

// What a value holding payload bytes holds of the machine's memory cap, its charge's entry included.
size_t valueBytes(size_t payload) { return sizeof(DBValue) + payload + kChargeEntryBytes; }

// What a node made for a script holds: the node, the name its key keeps, the handle that first
// owns it and the entry of its charge.
size_t nodeBytes(const DBNode& node)
{
    const HashKey& key = node.getKey();
    // A key without a name adds nothing. A name of 5 characters adds sizeof(String) + 5 + 1 + 16,
    // that is sizeof(String) + 22 bytes.
    const size_t name = key.hasName() ? sizeof(String) + size_t(key.getName().getLength()) + 1 + 16 : 0;
    return sizeof(DBNode) + name + kHandleBytes + kChargeEntryBytes;
}

// Nodes and values a script makes are charged to its machine until they are deleted; what is
// refused is deleted at once (a node or value is small: a text is at most a value's 16-bit size).
const char* ownNode(NodeRef*& out, DBNode* node)
{
    // Charged before any handle exists, so a refusal has only the bare node to delete and leaves
    // out unset. On success the new handle owns the node until addChild gives it to a tree.
    if (!MemoryCharge::setFor(node, nodeBytes(*node))) {
        delete node;
        return sqbind::kNoMemory;
    }
    out = new NodeRef{std::unique_ptr<TreeHandle>(TreeHandle::ownNode(node))};
    return nullptr;
}
const char* nodeWithoutKey(NodeRef*& out) { return ownNode(out, new DBNode()); }
const char* nodeFromHash(NodeRef*& out, unsigned hash) { return ownNode(out, new DBNode(hash)); }
const char* nodeFromKey(NodeRef*& out, const HashKey& key) { return ownNode(out, new DBNode(key)); }
const char* nodeFromName(NodeRef*& out, const char* name) { return ownNode(out, new DBNode(HashKey(name, true))); }

// What a search walks, counted as work of the run before it walks: a node's direct children or
// its whole subtree, each node with its values. False when the run's budget is spent.
enum class Walk { Children, Subtree };

// Adds up one item for each node visited and one for each of its values, then counts items times
// sizeof(DBNode) as work. For a node with 2 values and 3 childless children of 1 value each, both
// walks give 3 + 3 * 2 = 9 items. They differ once there are grandchildren, which only Subtree
// includes.
bool countWalk(const DBNode& node, Walk walk)
{
    size_t items = 1 + size_t(node.getNumberOfValues());
    if (walk == Walk::Children) {
        for (const auto* cell = node.getChildren(); cell != nullptr; cell = cell->m_next)
            items += 1 + size_t(cell->m_value->getNumberOfValues());
        return countWork(items * sizeof(DBNode));
    }
    // An explicit stack replaces recursion, so a very deep tree cannot use up the native call
    // stack. Each node taken off adds itself and its values, then puts its direct children on, so
    // the order differs from a search but the total does not.
    std::vector<const DBNode*> open;
    for (const auto* cell = node.getChildren(); cell != nullptr; cell = cell->m_next)
        open.push_back(cell->m_value);
    while (!open.empty()) {
        const DBNode* at = open.back();
        open.pop_back();
        items += 1 + size_t(at->getNumberOfValues());
        for (const auto* cell = at->getChildren(); cell != nullptr; cell = cell->m_next)
            open.push_back(cell->m_value);
    }
    return countWork(items * sizeof(DBNode));
}

// Each call first finds its node or value: one a script call deleted is no instance any more.
const char* getNodeCount(NodeRef& self, int& out, const HashKey& key)
{
    DBNode* node = self.get();
    if (!node)
        return sqbind::kInvalidInstance;
    // The node count concerns direct children, so only they are charged as work, not the whole
    // subtree.
    if (!countWalk(*node, Walk::Children))
        return sqbind::kNoMemory;
    out = node->getNodeCount(key);
    return nullptr;
}

// The search methods that take a key and a value.
template <DBNode* (DBNode::*Search)(const HashKey&, const DBValue&), Walk W>
const char* searchNodeBy(NodeRef& self, DBNode*& out, const HashKey& key, ValueRef& value)
{
    DBNode* node = self.get();
    if (!node)
        return sqbind::kInvalidInstance;
    // The value has a handle of its own and may have been deleted while the node still lives. It
    // is checked before the search, which dereferences it.
    if (!value.get())
        return sqbind::kInvalidInstance;
    if (!countWalk(*node, W))
        return sqbind::kNoMemory;
    // A null from the search is no failure: Result<DBNode*> turns it into a script null.
    out = (node->*Search)(key, *value.get());
    return nullptr;
}

const char* searchValue(NodeRef& self, DBValue*& out, const HashKey& key, ValueRef& value)
{
    DBNode* node = self.get();
    if (!node)
        return sqbind::kInvalidInstance;
    if (!value.get())
        return sqbind::kInvalidInstance;
    // Looks only through this node's own values, so the children are left out of the count. A node
    // with 4 values costs 4 * sizeof(DBNode), and one without values costs 0.
    if (!countWork(size_t(node->getNumberOfValues()) * sizeof(DBNode)))
        return sqbind::kNoMemory;
    out = node->searchValue(key, *value.get());
    return nullptr;
}

// W has to describe how far Find goes, because it alone decides what is charged: a subtree search
// paired with Children would walk deep nodes that were not counted.
template <DBNode* (DBNode::*Find)(const HashKey&), Walk W> const char* findByKey(NodeRef& self, DBNode*& out, const HashKey& key)
{
    DBNode* node = self.get();
    if (!node)
        return sqbind::kInvalidInstance;
    if (!countWalk(*node, W))
        return sqbind::kNoMemory;
    out = (node->*Find)(key);
    return nullptr;
}

// Follows a single link, so no work is counted. Where there is no such neighbour the null passes
// on to the script as null.
template <DBNode* (DBNode::*Step)()> const char* step(NodeRef& self, DBNode*& out)
{
    DBNode* node = self.get();
    if (!node)
        return sqbind::kInvalidInstance;
    out = (node->*Step)();
    return nullptr;
}

const char* addChild(NodeRef& self, NodeRef* child)
{
    DBNode* node = self.get();
    if (!node)
        return sqbind::kInvalidInstance;
    if (!child)
        return sqbind::kBadArgument;
    DBNode* added = child->get();
    if (!added)
        return sqbind::kInvalidInstance;
    // Ownership moves only when the tree accepts the node. After handToTree the script's handles
    // no longer own it, so dropping them does not delete a node the tree still holds. If addChild
    // refuses, the handle stays the owner and the script sees no error.
    if (node->addChild(added))
        TreeHandle::handToTree(added);
    return nullptr;
}

const char* removeChild(NodeRef& self, NodeRef* child)
{
    DBNode* node = self.get();
    if (!node)
        return sqbind::kInvalidInstance;
    if (!child)
        return sqbind::kBadArgument;
    DBNode* removed = child->get();
    if (!removed)
        return sqbind::kInvalidInstance;
    // The parent is compared first, so a node that hangs elsewhere is left alone without an error.
    // Once detached, the node has no tree to delete it, so the child's handle becomes its owner;
    // without that step it would leak.
    if (removed->getParent() == node && node->removeChild(removed))
        child->m_handle->takeOwnership();
    return nullptr;
}

const char* deleteChildren(NodeRef& self)
{
    DBNode* node = self.get();
    if (!node)
        return sqbind::kInvalidInstance;
    // Both the forgetting and the deleting go through the whole subtree, so all of it is counted
    // before anything changes. A refusal leaves the children in place.
    if (!countWalk(*node, Walk::Subtree))
        return sqbind::kNoMemory;
    // Must run before deleteChildren, while the cells and nodes can still be read. Scripts may
    // hold handles to nodes or values at any depth; once forgotten, their get() returns null and
    // calls on them report an invalid instance instead of reaching freed memory.
    for (auto* cell = node->getChildren(); cell != nullptr; cell = cell->m_next)
        TreeHandle::forgetSubtree(cell->m_value);
    node->deleteChildren();
    return nullptr;
}

const char* getKey(NodeRef& self, HashKey& out)
{
    DBNode* node = self.get();
    if (!node)
        return sqbind::kInvalidInstance;
    out = node->getKey();
    return nullptr;
}

const char* setKey(NodeRef& self, const HashKey& key)
{
    DBNode* node = self.get();
    if (!node)
        return sqbind::kInvalidInstance;
    node->setKey(key);
    return nullptr;
}

const char* addValue(NodeRef& self, DBValue*& out, const HashKey& key, ValueRef& value)
{
    DBNode* node = self.get();
    if (!node)
        return sqbind::kInvalidInstance;
    if (!value.get())
        return sqbind::kInvalidInstance;
    // The size comes from the source value, since the copy does not exist yet. A value with a
    // 4-byte payload needs valueBytes(4).
    const size_t bytes = valueBytes(size_t(value.get()->getSize()));
    // Asked before the tree changes, so a refusal leaves the node without a half-accounted value.
    // The charge itself has to wait until after the insertion, because it is tied to the address
    // of the stored value.
    if (!MemoryCharge::fits(bytes))
        return sqbind::kNoMemory;
    // Only the hash of the key is handed on, not its name, which fits valueBytes counting no bytes
    // for a name.
    out = node->addValue(HashKey(key.getHash()), *value.get());
    MemoryCharge::setFor(out, bytes);
    return nullptr;
}

const char* getValue(NodeRef& self, DBValue*& out, const HashKey& key)
{
    DBNode* node = self.get();
    if (!node)
        return sqbind::kInvalidInstance;
    // The lookup may pass over all of the node's own values, so their number is charged before it
    // starts.
    if (!countWork(size_t(node->getNumberOfValues()) * sizeof(DBNode)))
        return sqbind::kNoMemory;
    out = node->getValue(key);
    return nullptr;
}

const char* setValueKey(NodeRef& self, const HashKey& key, const HashKey& newKey)
{
    DBNode* node = self.get();
    if (!node)
        return sqbind::kInvalidInstance;
    node->setValueKey(key, newKey);
    return nullptr;
}

const char* removeValue(NodeRef& self, const HashKey& key)
{
    DBNode* node = self.get();
    if (!node)
        return sqbind::kInvalidInstance;
    // The value is looked up first because its address is needed to make handles to it let go, and
    // that must happen before removeValue frees it. A key that is not there changes nothing and is
    // no error.
    if (const DBValue* value = node->getValue(key)) {
        TreeHandle::forgetValue(value);
        node->removeValue(key);
    }
    return nullptr;
}

const char* deleteValues(NodeRef& self)
{
    DBNode* node = self.get();
    if (!node)
        return sqbind::kInvalidInstance;
    if (!countWork(size_t(node->getNumberOfValues()) * sizeof(DBNode)))
        return sqbind::kNoMemory;
    // Each cell holds an entry whose m_value is the DBValue itself, and it is that inner address
    // the handles know. All are forgotten while the list is intact; after deleteValues neither
    // cells nor addresses may be used.
    for (auto* cell = node->getValues(); cell != nullptr; cell = cell->m_next)
        TreeHandle::forgetValue(&cell->m_value->m_value);
    node->deleteValues();
    return nullptr;
}

const char* getNumberOfValues(NodeRef& self, int& out)
{
    DBNode* node = self.get();
    if (!node)
        return sqbind::kInvalidInstance;
    out = node->getNumberOfValues();
    return nullptr;
}

void bindNode(sqvm::Vm& vm)
{
    sqbind::ClassDef<NodeRef> c(vm, "DBNode");
    using R = NodeRef;
    // Functions and templates are matched to script names here. The searches over a whole subtree
    // are paired with Walk::Subtree and those over direct children with Walk::Children; a new
    // search needs the pair that matches its reach. Methods declared to return DBNode* or DBValue*
    // reach the script through the Result specializations above.
    Members(vm, "DBNode")
        .constructor<R>(nodeWithoutKey)
        .constructor<R, unsigned>(nodeFromHash)
        .constructor<R, const HashKey&>(nodeFromKey)
        .constructor<R, const char*>(nodeFromName)
        .method<R, int, const HashKey&>("getNodeCount", getNodeCount)
        .method<R, DBValue*, const HashKey&, ValueRef&>("searchValue", searchValue)
        .method<R, DBNode*, const HashKey&>("searchNode", findByKey<&DBNode::searchNode, Walk::Subtree>)
        .method<R, DBNode*, const HashKey&>("searchChild", findByKey<&DBNode::searchChild, Walk::Children>)
        .method<R, DBNode*, const HashKey&, ValueRef&>("searchNodeWithValue", searchNodeBy<&DBNode::searchNodeWithValue, Walk::Subtree>)
        .method<R, DBNode*, const HashKey&, ValueRef&>("searchChildWithValue", searchNodeBy<&DBNode::searchChildWithValue, Walk::Children>)
        .method<R, DBNode*>("getNextSibling", step<&DBNode::getNextSibling>)
        .method<R, DBNode*>("getPreviousSibling", step<&DBNode::getPreviousSibling>)
        .method<R, DBNode*>("getFirstChild", step<&DBNode::getFirstChild>)
        .method<R, DBNode*>("getLastChild", step<&DBNode::getLastChild>)
        .method<R, DBNode*>("getParent", step<&DBNode::getParent>)
        .method<R, void, NodeRef*>("addChild", addChild)
        .method<R, void, NodeRef*>("removeChild", removeChild)
        .method<R, void>("deleteChildren", deleteChildren)
        .method<R, HashKey>("getKey", getKey)
        .method<R, void, const HashKey&>("setKey", setKey)
        .method<R, DBValue*, const HashKey&, ValueRef&>("addValue", addValue)
        .method<R, DBValue*, const HashKey&>("getValue", getValue)
        .method<R, void, const HashKey&, const HashKey&>("setValueKey", setValueKey)
        .method<R, void, const HashKey&>("removeValue", removeValue)
        .method<R, void>("deleteValues", deleteValues)
        .method<R, int>("getNumberOfValues", getNumberOfValues);
}

const char* ownValue(ValueRef*& out, DBValue* value)
{
    // The payload is read from the value itself, so it must be filled before it comes here. A
    // refused value is deleted at once, as no handle owns it yet.
    if (!MemoryCharge::setFor(value, valueBytes(size_t(value->getSize())))) {
        delete value;
        return sqbind::kNoMemory;
    }
    out = new ValueRef{std::unique_ptr<TreeHandle>(TreeHandle::ownValue(value))};
    return nullptr;
}
const char* valueEmpty(ValueRef*& out) { return ownValue(out, new DBValue()); }
const char* valueCopy(ValueRef*& out, ValueRef& other)
{
    // A deleted source is refused before it is dereferenced. Otherwise the new value is an
    // independent copy, owned by its own handle.
    if (!other.get())
        return sqbind::kInvalidInstance;
    return ownValue(out, new DBValue(*other.get()));
}
// Sets the number before calling ownValue, because the charge is taken from getSize(); charging
// the empty value first would record the wrong payload.
template <typename N> const char* valueNumber(ValueRef*& out, N n)
{
    DBValue* value = new DBValue();
    value->setValue(n);
    return ownValue(out, value);
}

// A text over a value's 16-bit size is refused rather than stored cut.
bool fitsValue(size_t length) { return length < 0xFFFF; }

const char* valueText(ValueRef*& out, const char* text)
{
    // The longest text let through has 65534 characters; one of 65535 is refused. The check comes
    // before the value is made, so there is nothing to delete on failure.
    if (!fitsValue(std::strlen(text)))
        return kTextTooLong;
    return ownValue(out, new DBValue(text));
}
const char* valueString(ValueRef*& out, const String& text) { return valueText(out, text.getData()); }


// One body for the plain getters: Get is fixed at compile time, and R is both its result type and
// the type handed to the script.
template <typename R, R (DBValue::*Get)() const> const char* read(ValueRef& self, R& out)
{
    DBValue* value = self.get();
    if (!value)
        return sqbind::kInvalidInstance;
    out = (value->*Get)();
    return nullptr;
}

const char* getDWORD(ValueRef& self, int& out)
{
    DBValue* value = self.get();
    if (!value)
        return sqbind::kInvalidInstance;
    // Keeps the bits and changes only the sign reading: 0xFFFFFFFF reaches the script as -1.
    out = static_cast<int>(value->getDWORDValue());
    return nullptr;
}

// The text form as an engine String (the engine's own result is a fixed-capacity string scripts
// have no class for).
const char* getStringValue(ValueRef& self, String& out)
{
    DBValue* value = self.get();
    if (!value)
        return sqbind::kInvalidInstance;
    out = String(value->getStringValue());
    return nullptr;
}

template <typename N> const char* setNumber(ValueRef& self, N n)
{
    DBValue* value = self.get();
    if (!value)
        return sqbind::kInvalidInstance;
    // Passes the full new size, not the difference, since the charge belongs to the value's
    // address and replaces what was recorded for it. It is asked before setValue, so on refusal
    // the old content stays. For a 4-byte number the new size is valueBytes(4), even if a long
    // text was held before.
    if (!MemoryCharge::setFor(value, valueBytes(sizeof n)))
        return sqbind::kNoMemory;
    value->setValue(n);
    return nullptr;
}

// Checks in order the handle, the length and the memory cap, and writes only when all three pass.
// A failed call therefore leaves the previous content as it was. The length ends at the first zero
// byte, as strlen finds it.
const char* setText(ValueRef& self, const char* text)
{
    DBValue* value = self.get();
    if (!value)
        return sqbind::kInvalidInstance;
    const size_t length = std::strlen(text);
    if (!fitsValue(length))
        return kTextTooLong;
    if (!MemoryCharge::setFor(value, valueBytes(length)))
        return sqbind::kNoMemory;
    value->setValue(text);
    return nullptr;
}
const char* setString(ValueRef& self, const String& text) { return setText(self, text.getData()); }

const char* setCopy(ValueRef& self, ValueRef& other)
{
    DBValue* value = self.get();
    if (!value)
        return sqbind::kInvalidInstance;
    if (!other.get())
        return sqbind::kInvalidInstance;
    // Charges for the size of the source, because that is what this value will hold after the
    // copy.
    if (!MemoryCharge::setFor(value, valueBytes(size_t(other.get()->getSize()))))
        return sqbind::kNoMemory;
    value->setValue(*other.get());
    return nullptr;
}

void bindValue(sqvm::Vm& vm)
{
    sqbind::ClassDef<ValueRef> c(vm, "DBValue");
    using R = ValueRef;
    // The setValue forms share one script name, so they are registered with overload and told
    // apart by argument type. Floats have a setValue form but no constructor of their own.
    Members(vm, "DBValue")
        .constructor<R>(valueEmpty)
        .constructor<R, ValueRef&>(valueCopy)
        .constructor<R, unsigned>(valueNumber<unsigned>)
        .constructor<R, int>(valueNumber<int>)
        .constructor<R, const char*>(valueText)
        .constructor<R, const String&>(valueString)
        .method<R, int>("getDWORDValue", getDWORD)
        .method<R, int>("getIntegerValue", read<int, &DBValue::getIntegerValue>)
        .method<R, bool>("getBooleanValue", read<bool, &DBValue::getBooleanValue>)
        .method<R, float>("getFloatValue", read<float, &DBValue::getFloatValue>)
        .method<R, String>("getStringValue", getStringValue)
        .method<R, int>("getSize", read<int, &DBValue::getSize>)
        .method<R, int>("getType", read<int, &DBValue::getType>)
        .overload<R, void, unsigned>("setValue", setNumber<unsigned>)
        .overload<R, void, int>("setValue", setNumber<int>)
        .overload<R, void, float>("setValue", setNumber<float>)
        .overload<R, void, const char*>("setValue", setText)
        .overload<R, void, const String&>("setValue", setString)
        .overload<R, void, ValueRef&>("setValue", setCopy);
}

} // namespace

// The type constants come straight from the engine's enum, so a script can compare them with the
// result of getType.
void registerDataTreeApi(sqvm::Vm& vm)
{
    bindNode(vm);
    sqbind::bindConstant(vm, "DB_TYPE_NOT_INITIALIZED", std::int32_t(DB_TYPE_NOT_INITIALIZED));
    sqbind::bindConstant(vm, "DB_TYPE_BINARY", std::int32_t(DB_TYPE_BINARY));
    sqbind::bindConstant(vm, "DB_TYPE_DWORD", std::int32_t(DB_TYPE_DWORD));
    sqbind::bindConstant(vm, "DB_TYPE_INTEGER", std::int32_t(DB_TYPE_INTEGER));
    sqbind::bindConstant(vm, "DB_TYPE_FLOAT", std::int32_t(DB_TYPE_FLOAT));
    sqbind::bindConstant(vm, "DB_TYPE_STRING", std::int32_t(DB_TYPE_STRING));
    bindValue(vm);
}

} // namespace kz::script
