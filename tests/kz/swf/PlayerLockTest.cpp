#include "SwfTestSupport.h"

#include "kz/swf/host_services.h"

#include <future>
#include <thread>

namespace gameswf::test {
namespace {

thread_local const char* t_name = "main";

TEST(SwfPlayerLock, ContentionIsLoggedWithBothThreadNames)
{
    host_services services;
    services.thread_name = [] { return t_name; };
    set_host_services(services);
    movie_fixture f;
    log_capture log;
    log.lines().clear();
    std::promise<void> held;
    std::promise<void> release;
    std::thread holder([&] {
        t_name = "Loader";
        player_guard guard(f.owner.get());
        held.set_value();
        release.get_future().wait();
    });
    held.get_future().wait();
    std::thread waiter([&] {
        t_name = "Menu";
        player_guard guard(f.owner.get());
    });
    // The waiter reports before it blocks; the holder lets go once the report is in.
    log_capture::wait_for(1);
    release.set_value();
    holder.join();
    waiter.join();
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], "menu player lock contended: Menu waits for Loader");
    set_host_services(host_services());
}

TEST(SwfPlayerLock, StackUnderflowPopsUndefinedAndIsCounted)
{
    movie_fixture f;
    ASSERT_TRUE(f.run("Pop\nPop\nAdd2\nTrace"));
    EXPECT_EQ(f.joined(), "NaN");
    EXPECT_EQ(f.movie->get_environment()->underflows(), 4);

    // A count larger than the stack: the call gets what there is, the name stays readable.
    f.traces.clear();
    ASSERT_TRUE(f.run("Push \"only\", 5, \"trace\"\nCallFunction\nPop\nPush \"after\"\nTrace"));
    EXPECT_EQ(f.joined(), "only|after");
    EXPECT_EQ(f.movie->get_environment()->underflows(), 5);
}

} // namespace
} // namespace gameswf::test
