// A replay as the loading handler, the user-track store and the sharing layer hand it over, on
// arbitrary bytes. First input byte, bit 0: set, the rest is the compressed record
// (decompressRecord); clear, the rest is the raw record in the scratch (the parse step alone). A
// refused record must leave both sizes 0 and every tick word as it was; a record that parses is set
// up against a catalogue holding the packed sample data's bike, then compressed again and must read
// back to the same words.

#include "Source/ContentSupport/tBikeInfoManager.h"
#include "Source/gameplay/replay/tUserInputRecorder.h"
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"
#include "kz/event/kzEventManager.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/support/SampleDataMount.h"

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

void quiet(int, int, int, const char*, const char*, int, const char*, va_list) {}

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

class FuzzRecorder : public UserInputRecorder {
public:
    explicit FuzzRecorder(kz::event::EventOperator* events) : UserInputRecorder(0, events) {}
    using UserInputRecorder::ticks;
};

struct Fixture {
    kz::ServiceRegistry registry;
    zvtest::SampleDataMount data;
    BikeInfoManager catalogue;
    kz::event::EventManager events;
    std::unique_ptr<FuzzRecorder> recorder;
    std::vector<uint32_t> before;

    bool start()
    {
        const std::string failure = data.mount(ZV_DATA_PAK);
        if (!failure.empty()) {
            std::fprintf(stderr, "%s\n", failure.c_str());
            return false;
        }
        if (!catalogue.readBikes(0, "pack0/bikes.xml") || catalogue.getBikeInfo(4) == nullptr)
            return false;
        GameBase::createInstance()->m_pBikeInfoManager = &catalogue;
        recorder = std::make_unique<FuzzRecorder>(&events);
        before.resize(UserInputRecorder::kMaxTicks);
        return true;
    }
};

Fixture& fixture()
{
    static std::unique_ptr<Fixture> made;
    if (!made) {
        kz::setLogSink(&quiet);
        made = std::make_unique<Fixture>();
        if (!made->start())
            __builtin_trap();
    }
    return *made;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    Fixture& f = fixture();
    FuzzRecorder& recorder = *f.recorder;
    const bool compressed = (data[0] & 1) != 0;
    const uint8_t* body = data + 1;
    const size_t length = size - 1;
    std::copy_n(recorder.ticks(), UserInputRecorder::kMaxTicks, f.before.data());

    bool parsed = false;
    if (compressed) {
        const size_t kept = std::min<size_t>(length, UserInputRecorder::kCompressedCapacity);
        std::memcpy(recorder.getCompressed(), body, kept);
        recorder.setCompressedSize(static_cast<int32_t>(kept));
        parsed = recorder.decompressRecord();
    } else {
        const size_t kept = std::min<size_t>(length, UserInputRecorder::kScratchSize);
        std::memcpy(recorder.getScratch(), body, kept);
        parsed = recorder.parseRecord(static_cast<int32_t>(kept));
    }
    if (!parsed) {
        check(recorder.getCompressedSize() == 0 && recorder.getRecordLength() == 0);
        check(std::equal(f.before.begin(), f.before.end(), recorder.ticks()));
        return 0;
    }
    const int32_t words = recorder.getRecordLength();
    check(words >= 0 && words <= UserInputRecorder::kMaxTicks);
    // The words past the record stay as they were.
    check(std::equal(f.before.begin() + words, f.before.end(), recorder.ticks() + words));
    recorder.setupReplayVariables();
    std::copy_n(recorder.ticks(), words, f.before.data());
    if (!recorder.compressRecord()) {
        check(recorder.getCompressedSize() == 0);
        return 0;
    }
    std::fill_n(recorder.ticks(), words, 0xFFFFFFFFu);
    check(recorder.decompressRecord());
    check(recorder.getRecordLength() == words);
    check(std::equal(f.before.begin(), f.before.begin() + words, recorder.ticks()));
    return 0;
}
