#pragma once

#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzVector2.h"

#include <cstdint>

namespace kz {
class BaseObject;
}

// One control point of a driving line, in the horizontal plane (x, z of the world). It carries
// the sampled points of the segment that starts here.
struct DrivingLineControlPoint {
    kz::Vector2<float> position;
    // Unit direction of the line just after this point, set by sampling.
    kz::Vector2<float> direction;
    float tangentLength = 0.0f;
    // The track object that carries the point, used only as a key; null for the end points.
    const kz::BaseObject* object = nullptr;
    // 1: the tangent length follows from the neighbours; 0: tangentLength is used as it stands.
    uint8_t autoTangent = 1;
    // The segment that starts here must be sampled again.
    uint8_t dirty = 1;
    // The segment that starts here has no sharp bend.
    uint8_t smooth = 0;
    // The segment's points from this point (the first) towards the next control point.
    kz::DynamicArray<kz::Vector2<float>> samples{2};
};
