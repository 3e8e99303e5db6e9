// A received bike image state (Bike::RemoteImage::setInitialState: the image head, then the
// replicated tree) on arbitrary bytes, for the image bike of the packed sample data's bike. The
// first four input bytes give the tick the state belongs to. Nothing may be read past the message,
// and every field the head fills must be a finite number or keep its value; the flag word keeps
// to the bike's own bits. The image then moves on for a few ticks.

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "kz/base/kzLogSink.h"
#include "kz/mp/kzStateReader.h"
#include "tests/support/SampleImageBike.h"

namespace {

void quiet(int, int, int, const char*, const char*, int, const char*, va_list) {}

// The fields of the head, as bit patterns.
struct Fields {
    uint32_t flags = 0;
    uint32_t values[10] = {};

    explicit Fields(Bike& bike)
    {
        flags = bike.getFlags();
        const float floats[10] = {bike.getLinePosition(), bike.getHeadLinePosition(), bike.getLineHeading().x,
                                  bike.getLineHeading().y, bike.m_underwater, bike.m_engineLoad, bike.m_traction,
                                  bike.m_rpm, bike.m_rpmSeekSpeed, static_cast<float>(bike.m_shiftDirection)};
        for (int i = 0; i < 10; ++i)
            values[i] = std::bit_cast<uint32_t>(floats[i]);
    }
};

zvtest::SampleImageBike* imageBike()
{
    static std::unique_ptr<zvtest::SampleImageBike> bike;
    if (!bike) {
        kz::setLogSink(&quiet);
        bike = std::make_unique<zvtest::SampleImageBike>();
        const std::string failure = bike->start(ZV_DATA_PAK);
        if (!failure.empty()) {
            std::fprintf(stderr, "%s\n", failure.c_str());
            __builtin_trap();
        }
    }
    return bike.get();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zvtest::SampleImageBike* sample = imageBike();
    Bike& bike = *sample->bike;
    Bike::RemoteImage& image = sample->image();
    uint32_t tick = 0;
    if (size >= 4) {
        std::memcpy(&tick, data, 4);
        data += 4;
        size -= 4;
    }
    image.init(100);
    const Fields before(bike);
    kz::mp::StateReader reader(data, static_cast<int>(size));
    image.setInitialState(reader, tick);
    if (reader.position() > static_cast<int>(size))
        __builtin_trap();
    const Fields after(bike);
    if ((after.flags & ~Bike::kImageFlagMask) != 0)
        __builtin_trap();
    for (int i = 0; i < 10; ++i) {
        const float value = std::bit_cast<float>(after.values[i]);
        if (after.values[i] != before.values[i] && !std::isfinite(value))
            __builtin_trap();
    }
    for (uint32_t t = 101; t <= 104; ++t) {
        image.update(t, 0);
        image.showPendingPose();
    }
    image.reset();
    return 0;
}
