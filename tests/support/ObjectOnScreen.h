#pragma once

// Finding a track object on a frame the game grabbed: the objects of one library entry, where an
// object's box centre falls on the screen, the grab's pixels as red, green and blue, and how many
// pixels around a point differ clearly between two frames, in brightness or in tint.

#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureData.h"
#include "kz/graphics/kzTextureLevel.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

namespace zvtest {

// The track's objects made from the library entry, glued ones included, in the track's order.
inline std::vector<kz::BaseObject*> objectsOfEntry(const Track& track, uint32_t entryId)
{
    std::vector<kz::BaseObject*> found;
    for (kz::BaseObject* object : track.getObjects()) {
        const TrackObjectData* data = TrackObjectData::of(object);
        if (data != nullptr && data->entry != nullptr && data->entry->m_id == entryId)
            found.push_back(object);
    }
    return found;
}

// The point's pixel on a screen of the given size seen through the camera; false when it is off
// the screen or outside the depth range.
inline bool projectPoint(const kz::graphics::engine::Camera& camera, const kz::Vector3<float>& point, int32_t width,
                         int32_t height, std::pair<int, int>& pixel)
{
    const kz::Vector3<float> clip = camera.getViewProjection().transformProjectVector(point);
    if (!(std::abs(clip.x) < 1.0f && std::abs(clip.y) < 1.0f && clip.z > 0.0f && clip.z < 1.0f))
        return false;
    pixel = {static_cast<int>((clip.x + 1.0f) * 0.5f * width), static_cast<int>((1.0f - clip.y) * 0.5f * height)};
    return true;
}

// The object's box centre (half a unit above its origin) and its pixel, as projectPoint gives it.
inline bool projectBoxCentre(const kz::graphics::engine::Camera& camera, kz::BaseObject& object, int32_t width,
                             int32_t height, std::pair<int, int>& pixel, kz::Vector3<float>& centre)
{
    object.updateTransformMatrix();
    centre = object.getTransformedPosition() + kz::Vector3<float>(0.0f, 0.5f, 0.0f);
    return projectPoint(camera, centre, width, height, pixel);
}

// The game's grab (blue in each texel's first byte) as red, green and blue; empty when it is not
// of the given size.
inline std::vector<uint8_t> grabbedRgb(kz::graphics::Texture& grab, int32_t width, int32_t height)
{
    std::vector<uint8_t> rgb;
    if (grab.getWidth() != width || grab.getHeight() != height)
        return rgb;
    const uint8_t* texels = grab.getData()->getLevel0()->m_pixels;
    rgb.reserve(size_t(width) * size_t(height) * 3);
    for (size_t i = 0; i < size_t(width) * size_t(height); ++i)
        rgb.insert(rgb.end(), {texels[4 * i + 2], texels[4 * i + 1], texels[4 * i]});
    return rgb;
}

// Of the pixels around the point (radius 2: 5 x 5) of a frame of the given size, those for whose
// first byte `differs(at)` holds.
template <typename Differs>
int countAround(int32_t width, int32_t height, std::pair<int, int> pixel, int radius, Differs differs)
{
    int counted = 0;
    for (int y = pixel.second - radius; y <= pixel.second + radius; ++y)
        for (int x = pixel.first - radius; x <= pixel.first + radius; ++x) {
            if (x < 0 || y < 0 || x >= width || y >= height)
                continue;
            counted += differs((size_t(y) * size_t(width) + size_t(x)) * 3) ? 1 : 0;
        }
    return counted;
}

// Of the pixels around the point (5 x 5 unless a radius is given), those where some channel
// differs by more than `threshold` between two frames of the given size (red, green, blue).
inline int changedAround(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int32_t width, int32_t height,
                         std::pair<int, int> pixel, int threshold, int radius = 2)
{
    return countAround(width, height, pixel, radius, [&](size_t at) {
        bool differs = false;
        for (size_t c = 0; c < 3; ++c)
            differs = differs || std::abs(int(a[at + c]) - int(b[at + c])) > threshold;
        return differs;
    });
}

// Of the pixels around the point (5 x 5 unless a radius is given), those whose tint differs
// between two frames: some channel's share of the pixel's three channels moves by more than
// `threshold`. How brightly a surface is lit, or whether a shadow falls on it, scales its channels
// together and leaves the shares; another surface's colour moves them.
inline int tintChangedAround(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int32_t width,
                             int32_t height, std::pair<int, int> pixel, float threshold, int radius = 2)
{
    const auto share = [](const std::vector<uint8_t>& rgb, size_t at, size_t c) {
        const int sum = int(rgb[at]) + int(rgb[at + 1]) + int(rgb[at + 2]);
        return sum > 0 ? float(rgb[at + c]) / float(sum) : 1.0f / 3.0f;
    };
    return countAround(width, height, pixel, radius, [&](size_t at) {
        bool differs = false;
        for (size_t c = 0; c < 3; ++c)
            differs = differs || std::fabs(share(a, at, c) - share(b, at, c)) > threshold;
        return differs;
    });
}

// The pixels within `reach` of the point (x, y) whose colour is clearly pure red, green or blue
// (the transform handles' axis colours): counts for the three channels and where they lie on
// average. `channels` is the bytes of each pixel, red first.
struct AxisColours {
    int red = 0;
    int green = 0;
    int blue = 0;
    float meanX = -1.0f;
    float meanY = -1.0f;
};
inline AxisColours axisColoursAround(const std::vector<uint8_t>& pixels, int32_t width, int32_t height, int channels,
                                     float x, float y, float reach)
{
    AxisColours counts;
    float sumX = 0.0f;
    float sumY = 0.0f;
    for (int32_t py = 0; py < height; ++py)
        for (int32_t px = 0; px < width; ++px) {
            if (std::hypot(float(px) + 0.5f - x, float(py) + 0.5f - y) > reach)
                continue;
            const uint8_t* p = &pixels[(size_t(py) * size_t(width) + size_t(px)) * size_t(channels)];
            const auto only = [p](int c) {
                return p[c] > 40 && p[(c + 1) % 3] * 4 < p[c] && p[(c + 2) % 3] * 4 < p[c];
            };
            const bool red = only(0);
            const bool green = only(1);
            const bool blue = only(2);
            counts.red += red ? 1 : 0;
            counts.green += green ? 1 : 0;
            counts.blue += blue ? 1 : 0;
            if (red || green || blue) {
                sumX += float(px) + 0.5f;
                sumY += float(py) + 0.5f;
            }
        }
    const int all = counts.red + counts.green + counts.blue;
    if (all > 0) {
        counts.meanX = sumX / float(all);
        counts.meanY = sumY / float(all);
    }
    return counts;
}

} // namespace zvtest
