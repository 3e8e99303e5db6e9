#pragma once

// Shared pieces of the decal polygon tests: records to and from bytes, and polygons from points.

#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/engine/kzDecalPolygonData.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace decaltest {

using Bytes = std::vector<uint8_t>;
using kz::graphics::engine::DecalPoint;
using kz::graphics::engine::DecalPolygon;
using kz::graphics::engine::DecalPolygonData;
using kz::graphics::engine::DecalTriangle;
using kz::graphics::engine::DecalVertex;

inline Bytes writeRecord(const DecalPolygonData& data)
{
    kz::MemoryStream out(kz::BaseStream::FLAG_BINARY);
    if (!data.write(out))
        return {};
    return Bytes(out.getData(), out.getData() + out.getSize());
}

inline bool readRecord(const Bytes& bytes, DecalPolygonData& data)
{
    kz::MemoryStream in(const_cast<uint8_t*>(bytes.data()), static_cast<int>(bytes.size()),
                        kz::BaseStream::FLAG_BINARY | kz::BaseStream::FLAG_NOT_OWNER);
    return data.read(in);
}

struct XY {
    float x;
    float y;
};

// A polygon of the points (width factor and opacity 1) with the given flags added to the defaults.
inline DecalPolygon& addPolygon(DecalPolygonData& data, std::initializer_list<XY> points, float edgeWidth = 0.0f,
                                bool openPath = false)
{
    DecalPolygon& polygon = data.addPolygon();
    for (const XY& point : points)
        polygon.m_points.push_back(DecalPoint{point.x, point.y, 1.0f, 1.0f});
    polygon.m_edgeWidth = edgeWidth;
    if (openPath)
        polygon.m_flags |= DecalPolygon::FlagOpenPath;
    return polygon;
}

// Twice the signed area of a built triangle in the x-z plane.
inline double doubleArea(const DecalPolygonData& data, const DecalTriangle& triangle)
{
    const DecalVertex& a = data.getVertices()[triangle.index[0]];
    const DecalVertex& b = data.getVertices()[triangle.index[1]];
    const DecalVertex& c = data.getVertices()[triangle.index[2]];
    return (double(b.x) - a.x) * (double(c.z) - a.z) - (double(c.x) - a.x) * (double(b.z) - a.z);
}

inline double builtArea(const DecalPolygonData& data)
{
    double area = 0.0;
    for (const DecalTriangle& triangle : data.getTriangles())
        area += std::fabs(doubleArea(data, triangle)) * 0.5;
    return area;
}

} // namespace decaltest
