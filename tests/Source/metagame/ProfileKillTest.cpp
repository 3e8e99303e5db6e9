// A commit survives a kill: a child process commits generation after generation and is killed at
// random moments; the stored profile always holds one whole generation.
#include "tests/Source/metagame/ProfileFixture.h"

#include "Source/metagame/tGamePermanentVariables.h"
#include "Source/metagame/tMoneyHandler.h"
#include "Source/metagame/tOptionsHandler.h"
#include "Source/metagame/tProfileStatsHandler.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

extern char** environ;

namespace profile_kill_test {

#ifdef ZV_PROFILE_COMMIT_CHILD

// One child over the save folder, its standard output read line by line.
class CommitChild {
public:
    explicit CommitChild(const std::string& folder)
    {
        int pipeEnds[2];
        if (::pipe(pipeEnds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
        const std::string program = ZV_PROFILE_COMMIT_CHILD;
        char* arguments[] = {const_cast<char*>(program.c_str()), const_cast<char*>(folder.c_str()), nullptr};
        if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, arguments, environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeEnds[1]);
        m_out = pipeEnds[0];
    }
    ~CommitChild()
    {
        kill();
        if (m_out >= 0)
            ::close(m_out);
    }
    CommitChild(const CommitChild&) = delete;
    CommitChild& operator=(const CommitChild&) = delete;

    bool started() const { return m_pid > 0 && m_out >= 0; }

    // Reads until `count` more generations were reported or the output ends (or waits longer
    // than timeoutMs for a byte); false when the count was not reached.
    bool readReports(int count, int timeoutMs)
    {
        while (count > 0) {
            pollfd entry{m_out, POLLIN, 0};
            if (::poll(&entry, 1, timeoutMs) <= 0)
                return false;
            char byte = 0;
            if (::read(m_out, &byte, 1) != 1)
                return false;
            if (byte == '\n') {
                m_last = std::strtoull(m_line.c_str(), nullptr, 10);
                m_line.clear();
                --count;
            } else {
                m_line += byte;
            }
        }
        return true;
    }

    // Waits up to the time for the child to print more, without reading it.
    void waitForOutput(int timeoutMs)
    {
        pollfd entry{m_out, POLLIN, 0};
        ::poll(&entry, 1, timeoutMs);
    }

    void kill()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
    }

    // Whatever the child printed before it died.
    void drain()
    {
        while (readReports(1, 0)) {
        }
    }

    uint64_t lastReported() const { return m_last; }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_line;
    uint64_t m_last = 0;
};

// The generation every key of the stored profile holds, as a fresh store loads it; 0 when the
// keys disagree.
uint64_t storedGeneration(const std::string& folder, std::string& detail)
{
    profiletest::ProfileWorld world(folder);
    world.signIn();
    world.profile.loadAll();
    const uint64_t money = static_cast<uint64_t>(world.profile.m_money->m_money);
    const uint64_t playtime = world.profile.m_stats->m_playtime;
    const uint64_t variable = world.profile.m_permanentVariables->get(0);
    const uint32_t ghost = world.profile.m_options->m_ghostOpponent;
    detail = "money " + std::to_string(money) + ", playtime " + std::to_string(playtime) + ", variable " +
             std::to_string(variable) + ", ghost opponent " + std::to_string(ghost);
    const bool whole = money == playtime && money == variable && static_cast<uint32_t>(money) == ghost;
    return whole ? money : 0;
}

TEST(ProfileKillTest, AKilledCommitLeavesOneWholeGeneration)
{
    constexpr int kRounds = 30;
    zvtest::ScratchFolder folder("profile-kill");
    const std::string saves = folder / "saves";
    std::random_device device;
    const unsigned seed = device();
    std::mt19937 random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));

    int lastSeen = 0;
    int nextSeen = 0;
    uint64_t expectedStart = 0;
    for (int round = 0; round < kRounds; ++round) {
        CommitChild child(saves);
        ASSERT_TRUE(child.started());
        const int reports = std::uniform_int_distribution<int>(1, 12)(random);
        ASSERT_TRUE(child.readReports(reports, 20000)) << "round " << round;
        // The child goes on committing meanwhile: the kill lands anywhere in a later commit.
        child.waitForOutput(std::uniform_int_distribution<int>(0, 25)(random));
        child.kill();
        child.drain();
        const uint64_t last = child.lastReported();
        EXPECT_GT(last, expectedStart) << "round " << round << " started from the stored generation";

        std::string detail;
        const uint64_t stored = storedGeneration(saves, detail);
        ASSERT_NE(stored, 0u) << "round " << round << ": keys of different generations: " << detail;
        ASSERT_TRUE(stored == last || stored == last + 1)
            << "round " << round << ": stored " << stored << ", last reported " << last;
        (stored == last ? lastSeen : nextSeen)++;
        expectedStart = stored;
    }
    std::printf("[ kill test ] %d rounds: %d ended on the last reported generation, %d on the one after\n",
                kRounds, lastSeen, nextSeen);

    // A damaged slot file: the next commit keeps it beside as ".damaged".
    const std::string slot = saves + "/slot1.sav";
    std::string damaged = folder.read("saves/slot1.sav");
    ASSERT_GT(damaged.size(), 100u);
    damaged[100] = static_cast<char>(damaged[100] ^ 0x40);
    folder.write("saves/slot1.sav", damaged);
    {
        CommitChild child(saves);
        ASSERT_TRUE(child.started());
        ASSERT_TRUE(child.readReports(3, 20000));
        child.kill();
    }
    EXPECT_EQ(folder.read("saves/slot1.sav.damaged"), damaged);
    std::string detail;
    const uint64_t restarted = storedGeneration(saves, detail);
    EXPECT_NE(restarted, 0u) << detail;
    EXPECT_LT(restarted, expectedStart) << "the damaged profile was not read: the generations start over";
}

#endif

} // namespace profile_kill_test
