#pragma once

namespace kz {
class BaseObject;
}

namespace kz::mp {

// Puts replacement in the place of object in its scene tree: the replacement takes the object's
// name, transform and variation and all of its children, and the object's parent (when it has
// one) holds the replacement instead of the object, at the object's place among its children. With a parent the creator's references to
// both are handed over to the tree (the object is released by its parent, the replacement's
// creator reference is given up); without one the object's reference is released and the
// replacement stays with its creator.
void replaceInSceneTree(BaseObject* object, BaseObject* replacement);

} // namespace kz::mp
