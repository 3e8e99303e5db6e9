// Replacing a track survives a kill: a child process saves over, resaves, renames and saves new
// tracks in a loop and is killed at random moments; every enumeration afterwards finds the track
// once and whole, and nothing half-written.
#include "tests/Source/content/UserTrackFixture.h"
#include "tests/Source/content/UserTrackVersions.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

extern char** environ;

namespace {

#ifdef ZV_USER_TRACK_SAVE_CHILD

using usertracktest::UserTrackWorld;

// The child, its standard output read line by line.
class SaveChild {
public:
    explicit SaveChild(unsigned firstVersion)
    {
        int ends[2];
        if (::pipe(ends) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclose(&actions, ends[0]);
        const std::string program = ZV_USER_TRACK_SAVE_CHILD;
        const std::string first = std::to_string(firstVersion);
        char* arguments[] = {const_cast<char*>(program.c_str()), const_cast<char*>(first.c_str()), nullptr};
        if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, arguments, environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(ends[1]);
        m_out = ends[0];
    }
    ~SaveChild()
    {
        kill();
        if (m_out >= 0)
            ::close(m_out);
    }
    SaveChild(const SaveChild&) = delete;
    SaveChild& operator=(const SaveChild&) = delete;

    bool started() const { return m_pid > 0 && m_out >= 0; }

    // False when the output ends or stays silent for the time before `count` lines came.
    bool readLines(int count, int timeoutMs)
    {
        while (count > 0) {
            pollfd entry{m_out, POLLIN, 0};
            char byte = 0;
            if (::poll(&entry, 1, timeoutMs) <= 0 || ::read(m_out, &byte, 1) != 1)
                return false;
            if (byte == '\n')
                --count;
        }
        return true;
    }
    // Lets the child run on for up to the time (less when it ends).
    void runFor(int milliseconds) { ::poll(nullptr, 0, milliseconds); }
    // The exit status, or -1 when it was killed.
    int kill()
    {
        if (m_pid <= 0)
            return -1;
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
};

// What one enumeration finds; empty when all is well.
std::string checkStore(UserTrackWorld& world)
{
    {
        zvtest::LogCapture quiet;
        world.manager->enumerateInternal();
    }
    std::string problems;
    for (const std::string& folder : world.folders())
        if (folder.find('.') != std::string::npos && folder.size() != UserTrackManager::kObjectGroupNameLength)
            problems += "left over: " + folder + "\n";
    int found = 0;
    for (int i = 0; i < world.manager->getUserTrackCount(); ++i) {
        const UserTrackInfo& info = *world.manager->getUserTrackInfoAt(i);
        const std::string name = info.getDisplayName().getData();
        const bool main = name.compare(0, 4, "kill") == 0;
        found += main ? 1 : 0;
        if (!usertracktest::isTrackVersion(main ? "KILL" : "NEW", world.member(info, "track.trk")))
            problems += name + ": the track file is no version written\n";
        if (world.member(info, "metadata.mda") == "<missing>" || world.member(info, "score.sco") == "<missing>")
            problems += name + ": members missing\n";
    }
    if (found != 1)
        problems += "the track was found " + std::to_string(found) + " times\n";
    return problems;
}

TEST(UserTrackKillTest, KilledReplacementsLeaveTheTrackWhole)
{
    UserTrackWorld world;
    ASSERT_NE(0, world.saveNew(usertracktest::trackVersion("KILL", 1), "kill"));

    std::mt19937 random(std::random_device{}());
    const int rounds = 40;
    int killedMidway = 0;
    for (int round = 0; round < rounds; ++round) {
        SaveChild child(static_cast<unsigned>(round + 1) * 10000u);
        ASSERT_TRUE(child.started());
        // A few steps done, then a moment inside the next one.
        ASSERT_TRUE(child.readLines(static_cast<int>(random() % 6), 20000)) << "round " << round;
        child.runFor(static_cast<int>(random() % 25));
        killedMidway += child.kill() == -1 ? 1 : 0;
        const std::string problems = checkStore(world);
        ASSERT_EQ("", problems) << "round " << round;
    }
    EXPECT_EQ(rounds, killedMidway) << "every child was still running when killed";
}

#endif

} // namespace
