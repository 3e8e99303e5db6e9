// The local session score file's loader on arbitrary bytes from memory. Nothing may crash; a
// refused file names a field inside the bytes and leaves the tables empty; a taken file writes back
// as the same bytes; after scores of many players are added to what was taken, what the tables
// write is taken again and writes the same bytes.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Source/GameModeSupport/tGameModeSupport.h"
#include "Source/stats/tLocalSessionScores.h"
#include "Source/tGameBase.h"
#include "kz/system/kzProfileManager.h"

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

class FuzzProfile : public kz::system::Profile {
public:
    FuzzProfile() : Profile(nullptr) {}
    uint32_t getIndex() const override { return 0; }
    uint64_t getId() const override { return m_id; }
    uint64_t getOnlineId() const override { return 0; }
    bool isGuest() const override { return false; }
    bool isSignedInOnline() const override { return false; }
    kz::String getName() const override { return kz::String(m_id % 3 == 0 ? "A rider with a name longer than it keeps" : "Rider"); }

    uint64_t m_id = 0;
};

// Without a file manager the scores neither load nor save a file: only the bytes given count.
class FuzzScores : public LocalSessionScores {
public:
    FuzzProfile m_profile;

protected:
    const kz::system::Profile* getActiveProfile() const override { return &m_profile; }
};

struct Fixture {
    Fixture()
    {
        game = kz::Singleton<GameBase>::createInstance();
        game->m_pGameModeSupport = &modes;
    }
    GameModeSupport modes;
    GameBase* game = nullptr;
};

void readEveryRow(FuzzScores& scores)
{
    std::vector<SplitPair> splits(LocalSessionScores::kEndurancePairCount);
    SplitPair end;
    for (int board = 0; board < 256; ++board) {
        const auto id = static_cast<uint8_t>(board);
        const int32_t rows = scores.getRowCount(id);
        check(rows >= 0 && rows <= LocalSessionScores::kRowCount);
        for (int32_t row = 0; row < rows; ++row)
            check(scores.getRow(row, id) != nullptr);
        const int32_t pairs = scores.getSplits(id, splits.data(), end);
        check(pairs == 0 || pairs == LocalSessionScores::kStandardPairCount);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Fixture fixture;
    FuzzScores scores;
    const std::vector<uint8_t> empty = scores.writeScores();
    LocalSessionScores::FileProblem problem;
    if (!scores.readScores(data, size, problem)) {
        check(problem.field != nullptr && problem.offset <= size);
        check(scores.writeScores() == empty);
        return 0;
    }
    check(scores.writeScores() == std::vector<uint8_t>(data, data + size));
    readEveryRow(scores);

    // Scores of up to 40 players, drawn from the file's first bytes: evictions, row moves, runs.
    std::vector<SplitPair> splits(LocalSessionScores::kEndurancePairCount);
    for (size_t i = 0; i + 3 < size && i < 160; i += 4) {
        scores.m_profile.m_id = data[i] % 41;
        const ScoreValue score = (static_cast<ScoreValue>(data[i + 1]) << 40) | (static_cast<ScoreValue>(data[i + 2]) << 6);
        splits[0].first = data[i + 3];
        scores.addScore(data[i + 3], score, splits.data(), splits[1]);
    }
    readEveryRow(scores);
    const std::vector<uint8_t> written = scores.writeScores();
    FuzzScores again;
    check(again.readScores(written.data(), written.size(), problem));
    check(again.writeScores() == written);
    return 0;
}
