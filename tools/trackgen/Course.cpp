// The course and row forms of a track description, turned into the objects they stand for.

#include "tools/trackgen/Course.h"

#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/base/kzDBNode.h"

#include <cmath>
#include <cstdlib>

namespace trackgen {
namespace {

constexpr uint32_t kGround = 1010;
constexpr uint32_t kFinishArch = 1015;
// The ground object's square, and the length a course may run over the tiles laid for it.
constexpr float kGroundSize = 120.0f;
// The error text in expandCourse repeats this limit in words, so the two must change together.
constexpr float kMaxCourseLength = 600.0f;
// How far the start and finish checkpoints stand inside the course's ends. Four insets make the
// least length, 20 m, which leaves 10 m between the two.
constexpr float kCheckpointInset = 5.0f;
constexpr int kMaxRowCount = 64;

// A number of the node, decimal or "0x" hexadecimal; the fallback when absent or not a number.
bool numberOf(const kz::DBNode& node, const char* key, double& number)
{
    const kz::DBValue* value = node.getValue(kz::HashKey(key));
    if (value == nullptr)
        return false;
    // Copied at once, because the string that toString returns may be gone after this statement.
    const std::string text = value->toString().getData();
    char* end = nullptr;
    const double parsed = text.rfind("0x", 0) == 0 ? static_cast<double>(std::strtoul(text.c_str(), &end, 16))
                                                  : std::strtod(text.c_str(), &end);
    // The whole text must be a number, so "20m" is refused. strtod also accepts "inf" and "nan",
    // which isfinite keeps out.
    if (end == text.c_str() || *end != '\0' || !std::isfinite(parsed))
        return false;
    number = parsed;
    return true;
}

// Unreadable text gives the fallback just as a missing key does: a length of "abc" becomes 0 and
// then fails the range check in expandCourse.
double numberOr(const kz::DBNode& node, const char* key, double fallback)
{
    double number = fallback;
    return numberOf(node, key, number) ? number : fallback;
}

PlacedObject placed(uint32_t type, float x, float y, float z)
{
    PlacedObject object;
    object.type = type;
    object.position = kz::Vector3<float>(x, y, z);
    object.rotation = kz::Quaternion<float>(0.0f, 0.0f, 0.0f, 1.0f);
    return object;
}

} // namespace

// Lays the course along x, centred on 0. The checks come before the first push, so a refused
// course adds nothing to the list.
bool expandCourse(const kz::DBNode& course, std::vector<PlacedObject>& out, std::string& error)
{
    const double length = numberOr(course, "length", 0.0);
    const double spacing = numberOr(course, "spacing", 20.0);
    const double middles = numberOr(course, "middles", 1.0);
    if (!(length >= 4.0 * kCheckpointInset && length <= kMaxCourseLength) || !(spacing >= 2.0 && spacing <= length) ||
        !(middles >= 0.0 && middles <= 16.0)) {
        error = "a <course> needs a length of 20 to 600 m, a spacing of 2 m up to its length and 0 to 16 middles";
        return false;
    }
    const float half = static_cast<float>(length / 2.0);
    // The ground: tiles side by side from the start's end, 10 m beyond each end.
    const int tiles = static_cast<int>(std::ceil((length + 20.0) / kGroundSize));
    // Centres the row of tiles on 0. A length of 300 needs ceil(320 / 120) = 3 tiles, at -120, 0
    // and 120, which cover -180 to 180.
    const float first = -static_cast<float>(tiles - 1) * kGroundSize / 2.0f;
    for (int i = 0; i < tiles; ++i)
        out.push_back(placed(kGround, first + static_cast<float>(i) * kGroundSize, 0.0f, 0.0f));
    // The small subtraction keeps a quotient that rounding left just above a whole number from
    // adding a step. Length 100 with spacing 30 gives 4 steps: -50, -20, 10, 40 and, pinned to the
    // end, 50.
    const int steps = static_cast<int>(std::ceil(length / spacing - 1.0e-6));
    for (int i = 0; i <= steps; ++i) {
        const float x = i == steps ? half : -half + static_cast<float>(i * spacing);
        out.push_back(placed(librarytypes::kDrivingLinePoint, x, 0.0f, 0.0f));
    }
    const float start = -half + kCheckpointInset;
    const float finish = half - kCheckpointInset;
    out.push_back(placed(Track::kTypeCheckpointStart, start, 0.0f, 0.0f));
    const int count = static_cast<int>(middles);
    // Divides the stretch between start and finish evenly: with length 100 and two middles they
    // stand at -15 and 15, between -45 and 45.
    for (int i = 1; i <= count; ++i)
        out.push_back(placed(Track::kTypeCheckpointMiddle,
                             start + (finish - start) * static_cast<float>(i) / static_cast<float>(count + 1), 0.0f,
                             0.0f));
    out.push_back(placed(Track::kTypeCheckpointFinish, finish, 0.0f, 0.0f));
    if (numberOr(course, "arch", 1.0) != 0.0)
        out.push_back(placed(kFinishArch, finish, 0.0f, 0.0f));
    return true;
}

bool expandRow(const kz::DBNode& row, std::vector<PlacedObject>& out, std::string& error)
{
    double type = 0.0;
    const double count = numberOr(row, "count", 1.0);
    // The type has no fallback, hence numberOf, which tells a missing value from a given one.
    if (!numberOf(row, "type", type) || type <= 0.0 || !(count >= 1.0 && count <= kMaxRowCount)) {
        error = "a <row> needs a library \"type\" and a \"count\" of 1 to 64";
        return false;
    }
    const float from = static_cast<float>(numberOr(row, "from", 0.0));
    const float every = static_cast<float>(numberOr(row, "every", 0.0));
    const float y = static_cast<float>(numberOr(row, "y", 0.0));
    const float z = static_cast<float>(numberOr(row, "z", 0.0));
    // Degrees to half the angle in radians, as a quaternion needs: a yaw of 90 gives about 0.785,
    // whose sine and cosine are both about 0.707.
    const double yaw = numberOr(row, "yaw", 0.0) * 3.14159265358979 / 360.0;
    // The row advances along x alone: from 10, every 5 and count 3 give 10, 15 and 20. Without
    // "every" the objects share one position.
    for (int i = 0; i < static_cast<int>(count); ++i) {
        PlacedObject object = placed(static_cast<uint32_t>(type), from + every * static_cast<float>(i), y, z);
        object.variation = static_cast<uint32_t>(numberOr(row, "variation", 1.0));
        object.rotation = kz::Quaternion<float>(0.0f, static_cast<float>(std::sin(yaw)), 0.0f,
                                                static_cast<float>(std::cos(yaw)));
        object.flags = static_cast<uint16_t>(numberOr(row, "flags", 0.0));
        out.push_back(object);
    }
    return true;
}

} // namespace trackgen
