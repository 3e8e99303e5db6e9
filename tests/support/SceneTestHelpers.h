#pragma once

#include "kz/base/kzHashKey.h"
#include "kz/base/kzVector3.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"

#include <gtest/gtest.h>

#include <vector>

namespace zvtest {

// A new scene object of kind T (holding the creator's reference) with the given identifier.
template <typename T = kz::graphics::engine::DummyObject>
T* namedObject(const char* name)
{
    T* object = new T();
    object->setIdentifier(kz::HashKey(name, true));
    return object;
}

inline void expectVectorNear(const kz::Vector3<float>& actual, const kz::Vector3<float>& expected, float tolerance)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Scene trees made in a test: roots are kept and released at the end, children are handed to
// their parent.
class SceneRoots {
public:
    SceneRoots() = default;
    SceneRoots(const SceneRoots&) = delete;
    SceneRoots& operator=(const SceneRoots&) = delete;
    ~SceneRoots()
    {
        for (kz::BaseObject* root : m_roots)
            root->release();
    }
    // The new object (holding its creator's reference) as a root (null parent) or a child.
    template <typename T>
    T* adopt(kz::BaseObject* parent, T* object)
    {
        if (parent == nullptr) {
            m_roots.push_back(object);
        } else {
            parent->addChild(object);
            object->release();
        }
        return object;
    }

private:
    std::vector<kz::BaseObject*> m_roots;
};

} // namespace zvtest
