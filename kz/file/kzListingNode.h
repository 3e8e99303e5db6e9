#pragma once

#include "kz/base/kzDBNode.h"
#include "kz/base/kzHashKey.h"

namespace kz::file {

// Appends a listing entry (a node keyed `key` holding its "name") to parent, which owns it.
inline kz::DBNode* addNamedChild(kz::DBNode* parent, const char* key, const char* name)
{
    kz::DBNode* child = new kz::DBNode(kz::HashKey(key));
    child->addValue("name", name);
    parent->addChild(child);
    return child;
}

} // namespace kz::file
