/*
 * Moves name, transform, variation and children from one scene object to another, then exchanges
 * the two under the parent while keeping sibling order. Callers should not use object after a
 * swap, since a reference to it is given up with or without a parent.
 */
#include "kz/mp/kzSceneReplacement.h"

#include "kz/base/kzRef.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"

#include <cstdint>

namespace kz::mp {

void replaceInSceneTree(BaseObject* object, BaseObject* replacement)
{
    if (object == nullptr || replacement == nullptr || object == replacement)
        return;
    replacement->setName(object->getName());
    replacement->makeDataUnique();
    replacement->setName(replacement->getData()->m_name);
    replacement->setPosition(object->getPosition());
    replacement->setRotation(object->getRotation());
    replacement->setScale(object->getScale());
    replacement->setVariation(object->getVariation());

    while (object->getChildrenCount() > 0) {
        // The reference keeps the child alive between leaving one parent and joining the next.
        const Ref<BaseObject> child(object->getChild(0));
        object->removeChild(child.get());
        replacement->addChild(child.get());
    }

    if (BaseObject* parent = object->getParent()) {
        int32_t index = 0;
        while (index < parent->getChildrenCount() && parent->getChild(index) != object)
            ++index;
        parent->addChild(replacement);
        // Only after addChild, when the parent holds its own reference.
        replacement->release();
        parent->removeChild(object);
        // The replacement takes the object's place among its siblings: the peers number the
        // members of a tree in child order, so the order must survive the replacement.
        const int32_t last = parent->getChildrenCount() - 1;
        // Children A, X, B, C with X replaced by R stand as A, B, C, R here; moving B and then C
        // to the end gives A, R, B, C.
        for (int32_t i = index; i < last; ++i) {
            const Ref<BaseObject> sibling(parent->getChild(index));
            parent->removeChild(sibling.get());
            parent->addChild(sibling.get());
        }
    } else {
        object->release();
    }
}

} // namespace kz::mp
