#pragma once

#include "kz/base/kzHashKey.h"
#include "kz/base/kzVector3.h"
#include "kz/graphics/engine/kzDummyObject.h"

#include <gtest/gtest.h>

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

} // namespace zvtest
