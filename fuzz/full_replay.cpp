// A leaderboard row's full replay as a downloaded blob hands it over, on arbitrary bytes, read into
// the input recorder's buffer and decompressed for the replay viewer. Nothing may crash; every call
// answers the menus exactly once, with success and code 0 or with failure and code 1 (no replay)
// or 2 (a bad header, a replay past the recorder's capacity, one that does not read or decode); a
// success leaves the recorder holding a record.

#include "Source/gameplay/replay/tUserInputRecorder.h"
#include "Source/sharing/tUserTrackLeaderboards.h"
#include "kz/base/kzLogSink.h"
#include "kz/event/kzEventManager.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

void quiet(int, int, int, const char*, const char*, int, const char*, va_list)
{
}

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

class ReplayBoards : public UserTrackLeaderboards {
public:
    explicit ReplayBoards(UserInputRecorder& recorder) : UserTrackLeaderboards(nullptr, nullptr), m_recorder(recorder)
    {
    }
    int answers = 0;
    bool success = false;
    int code = -1;

protected:
    void replayCompleted(bool ok, uint8_t value) override
    {
        ++answers;
        success = ok;
        code = value;
    }
    UserInputRecorder* inputRecorder() override { return &m_recorder; }

private:
    UserInputRecorder& m_recorder;
};

struct Fixture {
    kz::event::EventManager events;
    UserInputRecorder recorder{0, &events};
    ReplayBoards boards{recorder};
};

Fixture& fixture()
{
    static std::unique_ptr<Fixture> made;
    if (!made) {
        kz::setLogSink(&quiet);
        made = std::make_unique<Fixture>();
    }
    return *made;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fixture& f = fixture();
    UserTrackLeaderboardEntry row;
    row.replay.assign(data, data + size);
    row.ghostState = UserTrackLeaderboardEntry::GhostLoaded;
    f.boards.answers = 0;
    f.boards.processFullReplayBlob(row);
    check(f.boards.answers == 1);
    check(f.boards.success == (f.boards.code == 0));
    if (size == 0)
        check(f.boards.code == 1);
    else
        check(f.boards.code == 0 || f.boards.code == 2);
    if (f.boards.success)
        check(f.recorder.getRecordLength() > 0 && f.recorder.getCompressedSize() > 0);
    return 0;
}
