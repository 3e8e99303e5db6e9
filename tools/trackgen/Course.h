#pragma once

#include "kz/base/kzQuaternion.h"
#include "kz/base/kzVector3.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kz {
class DBNode;
}

namespace trackgen {

// One object of a description, as a track file stores it.
struct PlacedObject {
    uint32_t type = 0;
    uint32_t variation = 1;
    kz::Vector3<float> position;
    kz::Quaternion<float> rotation;
    uint16_t flags = 0;
    // How the logic section names the object; empty: unnamed.
    std::string name;
};

// A straight course along x, centred on the origin: <course length="100" spacing="20" middles="1"/>
// gives the ground under it, the driving-line points from one end to the other every "spacing"
// metres (the last one at the end), the start checkpoint 5 m after the first point, "middles"
// middle checkpoints evenly between the start and the finish, the finish 5 m before the last
// point and the finish arch over it. False with the error for a course that cannot be ridden.
bool expandCourse(const kz::DBNode& course, std::vector<PlacedObject>& out, std::string& error);

// Objects set out in a row along x: <row type="1012" from="10" every="8" count="3" z="2" y="0"
// yaw="90" flags="1"/> places "count" objects of the library type from x = "from" on, "every"
// metres apart, at height "y" and across the lanes at "z", turned by "yaw" degrees about the
// vertical. False with the error for a row without a type or with more than 64 objects.
bool expandRow(const kz::DBNode& row, std::vector<PlacedObject>& out, std::string& error);

} // namespace trackgen
