// A leaderboard ghost unpacked over a track of the target's own. The first byte chooses the track's
// checkpoint count (2 to 32), the second how their lane points run (forwards, with repeats, or
// partly backwards), the next four the finish time; the rest is the blob. Nothing may crash, a
// blob that is not 240 bytes is refused with an empty record, and the ghost's position at 100
// times (extremes included) stays finite. The unpacked record packs back inside its 240 bytes.

#include "Source/gameplay/drivingline/tDrivingLine.h"
#include "Source/gameplay/race/tCheckpoint.h"
#include "Source/gameplay/replay/tBikeMovementRecorder.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

using Packer = BikeMovementDataPacker;
using Vec2 = kz::Vector2<float>;
using Vec3 = kz::Vector3<float>;

constexpr int kMaxGates = 32;

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

const kz::BaseObject* pointKey(int i)
{
    static uint64_t slots[16];
    return reinterpret_cast<const kz::BaseObject*>(&slots[i]);
}

struct Fixture {
    Fixture()
    {
        DrivingLine& lane = *track.getDrivingLines().getLine(0);
        for (int i = 0; i < 12; ++i)
            lane.addControlPoint(pointKey(i), Vec2(40.0f * float(i), 15.0f * std::sin(0.7f * float(i))), nullptr);
        lane.update();
        for (int i = 0; i < kMaxGates; ++i) {
            auto* object = new kz::graphics::engine::DummyObject();
            object->setPosition(Vec3(0, 4.0f * std::sin(float(i)), 0));
            gates[i] = object;
            checkpoints[i] = std::make_unique<Checkpoint>(track, object);
            checkpoints[i]->m_index = i;
        }
    }

    Track track;
    kz::graphics::engine::DummyObject* gates[kMaxGates] = {};
    std::unique_ptr<Checkpoint> checkpoints[kMaxGates];
};

Fixture& fixture()
{
    static Fixture* f = new Fixture();
    return *f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 6)
        return 0;
    Fixture& f = fixture();
    const DrivingLine& lane = *f.track.getDrivingLines().getLine(0);
    const int count = 2 + data[0] % 31;
    const uint8_t pattern = data[1];
    int32_t finish = 0;
    std::memcpy(&finish, data + 2, 4);
    const uint8_t* blob = data + 6;
    const int blobSize = static_cast<int>(size - 6);

    kz::List<Checkpoint*> list;
    const int samples = lane.getSampleCount();
    for (int i = 0; i < count; ++i) {
        Checkpoint& checkpoint = *f.checkpoints[i];
        int32_t point = samples * i / count;
        if ((pattern & 1) != 0 && i % 3 == 1)
            point = samples - point;  // backwards
        if ((pattern & 2) != 0 && i % 2 == 1)
            point = samples * (i - 1) / count;  // two checkpoints on one point
        if ((pattern & 4) != 0)
            point += (pattern >> 3) * 1000 - 16000;  // outside the lane
        checkpoint.m_linePoint[0] = point;
        list.pushBack(&checkpoint);
    }

    BikeMovementRecord record;
    const bool taken = Packer::unpackRecordFromLB(record, finish, blob, blobSize, list, lane, 0);
    check(taken == (blobSize == Packer::kBlobSize));
    if (!taken) {
        check(record.m_intervals.empty());
        return 0;
    }
    int bytes = 0;
    for (const BikeMovementRecord::Interval& interval : record.m_intervals)
        bytes += 2 * static_cast<int>(interval.m_points.size()) + 1;
    check(bytes + Packer::headerSize(count) <= Packer::kBlobSize);

    const int64_t low = std::numeric_limits<int32_t>::min();
    const int64_t high = std::numeric_limits<int32_t>::max();
    const int64_t from = -1000;
    const int64_t to = static_cast<int64_t>(finish) + 1000;
    for (int i = 0; i < 100; ++i) {
        int64_t t = from + (to - from) * i / 97;
        if (i == 98)
            t = low;
        if (i == 99)
            t = high;
        t = std::min(std::max(t, low), high);
        const Vec3 at = Packer::getGhostPosition(record, static_cast<int32_t>(t), list, &lane, 0);
        check(std::isfinite(at.x) && std::isfinite(at.y) && std::isfinite(at.z));
    }

    uint8_t buffer[Packer::kBufferSize + 1] = {};
    Packer::packRecordToLB(buffer, count, record);
    check(buffer[Packer::kBufferSize] == 0);
    return 0;
}
