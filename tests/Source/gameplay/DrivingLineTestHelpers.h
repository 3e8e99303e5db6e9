#pragma once

#include "Source/gameplay/drivingline/tDrivingLine.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace zvtest {

using Vec2 = kz::Vector2<float>;

// Distinct object keys for control points; the lines only compare them, never follow them.
inline const kz::BaseObject* lineKey(int i)
{
    static std::array<uint64_t, 1200> slots{};
    return reinterpret_cast<const kz::BaseObject*>(&slots.at(static_cast<size_t>(i)));
}

// Adds user points keyed lineKey(first), lineKey(first + 1), ... through any line or line set.
template <typename Line>
void addLinePoints(Line& line, std::initializer_list<Vec2> positions, int first = 0)
{
    int key = first;
    for (const Vec2& position : positions)
        line.addControlPoint(lineKey(key++), position, nullptr);
}

inline std::vector<const DrivingLineControlPoint*> linePoints(const DrivingLine& line)
{
    std::vector<const DrivingLineControlPoint*> points;
    for (const DrivingLineControlPoint& point : line.getControlPoints())
        points.push_back(&point);
    return points;
}

inline const DrivingLineControlPoint& pointOf(DrivingLine& line, int key)
{
    return line.findControlPoint(lineKey(key))->m_value;
}

} // namespace zvtest
