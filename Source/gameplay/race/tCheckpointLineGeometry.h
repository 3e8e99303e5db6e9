#pragma once

#include "Source/gameplay/drivingline/tDrivingLine.h"
#include "kz/base/kzQuaternion.h"
#include "kz/base/kzVector2.h"

// The arithmetic that puts a checkpoint on a lane: the point and direction at a fractional sample
// position, the heading of a direction and the rotation of a line marker. Sample indices come
// from track files too, so every read is clamped into the lane's samples.
namespace checkpointline {

using Samples = kz::DynamicArray<DrivingLine::Sample>;

// Sample i of the lane, with i clamped into 0..count-1; the lane must not be empty.
kz::Vector2<float> sampleAt(const Samples& samples, int64_t i);
// (x, z) between samples b and b + 1 with weight f; fallback when the lane has fewer than three
// samples.
kz::Vector2<float> pointAt(const Samples& samples, int32_t b, float f, const kz::Vector2<float>& fallback);
// d1 * (1 - f) + d2 * f with d1 = b -> b+1 and d2 = b+1 -> b+2, each normalised (a zero step
// reads as (1, 0)); (1, 0) when the lane has fewer than three samples.
kz::Vector2<float> directionAt(const Samples& samples, int32_t b, float f);
// The step normalised in the plane; (1, 0) for a zero step.
kz::Vector2<float> unitOrX(const kz::Vector2<float>& step);
// Heading of (dx, dz) in [0, 2*pi): 0 along +x, pi/2 along +z, pi along -x, 3*pi/2 along -z.
float headingOf(float dx, float dz);
// A turn by the heading about y after a roll by -tilt about z.
kz::Quaternion<float> markerRotation(float heading, float tilt);
// The roll that a marker's rotation matrix row 1 (r10, r11) stands for; the inverse of the roll
// in markerRotation for tilts within (-pi, pi].
float tiltOfRow(float r10, float r11);

} // namespace checkpointline
