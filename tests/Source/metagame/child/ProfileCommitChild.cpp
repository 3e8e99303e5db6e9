// Commits the profile in a loop for the kill test: every round writes one generation number into
// keys of several sections, commits, then prints the generation on a line of its own. It starts
// from the generation the stored profile holds.
//
//   profile_commit_child <save folder>
#include "Source/metagame/tGamePermanentVariables.h"
#include "Source/metagame/tMoneyHandler.h"
#include "Source/metagame/tOptionsHandler.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/metagame/tProfileStatsHandler.h"
#include "kz/base/kzLogSink.h"
#include "kz/system/kzGMVProfileManager.h"
#include "kz/system/kzSaveSlots.h"
#include "kz/system/kzSystem.h"

#include <cstdio>
#include <unistd.h>

namespace {

// Ends the loop should the test that reads it be gone without killing it.
constexpr uint64_t kMaxRounds = 1000000;

bool report(uint64_t generation)
{
    char line[32];
    const int length = std::snprintf(line, sizeof(line), "%llu\n", static_cast<unsigned long long>(generation));
    return ::write(STDOUT_FILENO, line, static_cast<size_t>(length)) == length;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: profile_commit_child <save folder>\n");
        return 2;
    }
    kz::system::SaveSlots slots{kz::String(argv[1])};
    kz::system::GMVProfileManager profiles(&slots);
    profiles.init();
    kz::system::System system;
    system.m_profileManager = &profiles;
    kz::system::System::setInstance(&system);

    int result = 0;
    {
        PlayerProfileData data;
        data.createSections();
        profiles.loadProfile(0);
        data.loadAll();
        uint64_t generation = static_cast<uint64_t>(data.m_money->m_money);
        for (uint64_t round = 0; round < kMaxRounds; ++round) {
            ++generation;
            data.m_money->m_money = static_cast<int64_t>(generation);
            data.m_money->save();
            data.m_permanentVariables->set(0, generation);
            data.m_options->m_ghostOpponent = static_cast<uint32_t>(generation);
            data.m_options->save();
            data.m_stats->m_playtime = generation;
            data.saveProgress();
            if (!report(generation)) {
                result = 1;
                break;
            }
        }
    }
    kz::system::System::setInstance(nullptr);
    system.m_profileManager = nullptr;
    return result;
}
