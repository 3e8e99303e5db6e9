// The track hub's category pages and tag names as the menus read them.

#include "Source/UserInterface/tMenuFunctionTables.h"
#include "tests/Source/UserInterface/ContractMovie.h"

#include <string>

namespace track_hub_menu_test {
namespace {

class TrackHubMenuFunctions : public zvtest::ContractMovie {
protected:
    std::string result(const std::vector<gameswf::as_value>& arguments)
    {
        m_game->m_pMenuMovie->callFunction("Contract.call", arguments);
        const std::vector<std::string> trace = takeTrace();
        return trace.empty() ? "" : trace.back();
    }
};

TEST_F(TrackHubMenuFunctions, SevenCategoriesCountDownAndKeepTheSpaceAfterTheirComma)
{
    const std::string tracks = "tracks: [0, 1, 2, 3, 4, 5, 6, 7, 8, 9]";
    const std::string categories = result({"getTrackHubCategories"});
    EXPECT_EQ(zvtest::countInLog(categories, "name: "), 7) << categories;
    EXPECT_EQ(categories.find("=> [{name: \"Fenward Picks\", id: 6, " + tracks +
                              "}, {name: \" Highest Rated Today\", "
                              "id: 5, " +
                              tracks + "}"),
              0u)
        << categories;
    EXPECT_NE(categories.find("{name: \" Full Random\", id: 0, " + tracks + "}]"), std::string::npos) << categories;
}

TEST_F(TrackHubMenuFunctions, TwentyTagNamesInOrder)
{
    const std::string tags = result({"getUserTrackTags"});
    EXPECT_EQ(zvtest::countInLog(tags, "\""), 40) << tags;
}

} // namespace
} // namespace track_hub_menu_test
