#include "Source/tLoadThread.h"
#include "kz/gameswf/kzFlashMenuHost.h"
#include "kz/gameswf/kzFlashMovie.h"
#include "kz/swf/native_table.h"
#include "tests/kz/swf/display/DisplayTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The loader's frame clock moves 10 ms per reading; the display steps do nothing here.
class ClockedLoadScreen : public LoadThreadClass {
public:
    explicit ClockedLoadScreen(const Record& record) : LoadThreadClass(record) {}
    using LoadThreadClass::getRecord;

protected:
    uint64_t getMilliseconds() override { return m_clock += 10; }

private:
    uint64_t m_clock = 1000;
};

// A loading screen movie as the data's: the loader registers "getLoadingInfo" after the movie is
// made, so the movie asks for it on its first advance; on "exitLoadingScreen" it takes three frames
// to report its exit.
const char* kLoadScreenScript =
    "var info = undefined;"
    "var leaving = -1;"
    "_root.loadingScreenExited = false;"
    "_root.exitLoadingScreen = function() { trace('exit'); leaving = 3; };"
    "_root.onEnterFrame = function() {"
    "  if (info == undefined) {"
    "    info = getLoadingInfo();"
    "    trace('info ' + info.loading + ' ' + info.verticalResolution + ' ' + info.isHd);"
    "  }"
    "  if (leaving > 0 && --leaving == 0) _root.loadingScreenExited = true;"
    "};";

TEST(MenuLoadScreenTest, TheLoaderPlaysTheMovieUntilItReportsItsExit)
{
    std::vector<std::string> traces;
    kz::FlashMenuHost host;
    gameswf::player* player = host.getPlayer();
    player->set_trace_handler([](const char* text, void* context) { static_cast<std::vector<std::string>*>(context)->push_back(text); }, &traces);
    LoadThreadClass::Record record;
    record.m_menuHost = &host;
    record.m_offline = true;
    record.m_movie = new kz::FlashMovie(player->create_root(gameswf::test::make_movie({{kLoadScreenScript}})), &host);
    ClockedLoadScreen screen(record);
    screen.getHandshake().setLoadingDone();
    screen.run();

    // The texts come from the localiser (none here: the ids themselves).
    EXPECT_EQ(traces, (std::vector<std::string>{"exit", "info MENU_GENERAL_LOADING 720 false"}));
    EXPECT_TRUE(screen.getHandshake().isScreenClosed());
    EXPECT_EQ(screen.getRecord().m_movie, nullptr);
    // The loader's native goes with the movie.
    EXPECT_EQ(gameswf::native_table::find("getLoadingInfo"), nullptr);
}

} // namespace
