#include "kz/mp/kzSceneReplacement.h"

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
        BaseObject* child = object->getChild(0);
        child->addRef();
        object->removeChild(child);
        replacement->addChild(child);
        child->release();
    }

    if (BaseObject* parent = object->getParent()) {
        int32_t index = 0;
        while (index < parent->getChildrenCount() && parent->getChild(index) != object)
            ++index;
        parent->addChild(replacement);
        replacement->release();
        parent->removeChild(object);
        // The replacement takes the object's place among its siblings: the peers number the
        // members of a tree in child order, so the order must survive the replacement.
        const int32_t last = parent->getChildrenCount() - 1;
        for (int32_t i = index; i < last; ++i) {
            BaseObject* sibling = parent->getChild(index);
            sibling->addRef();
            parent->removeChild(sibling);
            parent->addChild(sibling);
            sibling->release();
        }
    } else {
        object->release();
    }
}

} // namespace kz::mp
