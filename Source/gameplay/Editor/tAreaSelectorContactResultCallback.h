#pragma once

#include "kz/base/kzDynamicArray.h"

#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>

class Editor;
namespace kz {
class BaseObject;
}

// Collects what touches an area selector: for each contact the track object it belongs to and
// the object actually touched, leaving out the selector itself, the world, editor-only helpers,
// cameras and what the editor's filters hide.
class AreaSelectorContactResultCallback : public btCollisionWorld::ContactResultCallback {
public:
    explicit AreaSelectorContactResultCallback(const Editor& editor);

    btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper* a, int partA, int indexA,
                             const btCollisionObjectWrapper* b, int partB, int indexB) override;

    const kz::DynamicArray<kz::BaseObject*>& getRoots() const { return m_roots; }
    const kz::DynamicArray<kz::BaseObject*>& getTouched() const { return m_touched; }

private:
    bool isSkipped(kz::BaseObject* root) const;

    const Editor& m_editor;
    kz::DynamicArray<kz::BaseObject*> m_roots{512};
    kz::DynamicArray<kz::BaseObject*> m_touched{512};
};
