#pragma once

#include "kz/script/kzScriptTreeHandle.h"
#include "platform/sqbind/sqBindTypes.h"
#include "platform/sqvm/sqVm.h"

#include <memory>

namespace kz::script {

// The native objects of "DBNode" and "DBValue" instances: a handle each, so that a deleted node or
// value is seen as such.
struct NodeRef {
    std::unique_ptr<TreeHandle> m_handle;
    DBNode* get() const { return m_handle ? m_handle->node() : nullptr; }
};

struct ValueRef {
    std::unique_ptr<TreeHandle> m_handle;
    DBValue* get() const { return m_handle ? m_handle->value() : nullptr; }
};

// "DBNode", the six value-type constants and "DBValue", in this order.
void registerDataTreeApi(sqvm::Vm& vm);

} // namespace kz::script

// Nodes and values inside trees come back to scripts as new reference instances of "DBNode" and
// "DBValue" (null for none), whatever bound call returns them.
namespace sqbind {

template <> struct Result<kz::DBNode*> {
    static constexpr const char* failureText = kNoReference;
    static bool push(sqvm::Vm& vm, kz::DBNode* node);
};

template <> struct Result<kz::DBValue*> {
    static constexpr const char* failureText = kNoReference;
    static bool push(sqvm::Vm& vm, kz::DBValue* value);
};

} // namespace sqbind
