// The track hub's menu functions: the category pages and the tag names.

#include "Source/GameModeSupport/tGameModeRace.h"
#include "Source/UserInterface/tMenuFunctionTables.h"
#include "Source/UserInterface/tMenuValues.h"
#include "kz/swf/as_array.h"
#include "kz/swf/as_object.h"

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

namespace track_hub_fn {

// The category pages in the menus' order, as one text; each piece keeps the space after its comma.
constexpr const char* kCategories = "Fenward Picks, Highest Rated Today, Most Downloaded Today, Highest Rated This "
                                    "Week, Most Downloaded This week, Highest Rated in *Random Tag*, Full Random";
constexpr int32_t kTracksPerCategory = 10;
constexpr int32_t kTagCount = 20;

// Each category's "id" counts the categories after it.
void getTrackHubCategories(const gameswf::fn_call& call)
{
    gameswf::as_array* categories = newMenuArray();
    if (categories == nullptr)
        return;
    std::vector<std::string> names;
    std::string text = kCategories;
    for (size_t start = 0;;) {
        const size_t comma = text.find(',', start);
        names.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    for (size_t i = 0; i < names.size(); ++i) {
        gameswf::as_object* category = newMenuObject();
        gameswf::as_array* tracks = newMenuArray();
        if (category == nullptr || tracks == nullptr)
            return;
        for (int32_t track = 0; track < kTracksPerCategory; ++track)
            tracks->push(gameswf::as_value(track));
        category->set_member("name", gameswf::as_value(names[i].c_str()));
        category->set_member("id", gameswf::as_value(static_cast<int32_t>(names.size() - 1 - i)));
        category->set_member("tracks", gameswf::as_value(tracks));
        categories->push(gameswf::as_value(category));
    }
    call.result->set_object(categories);
}

void getUserTrackTags(const gameswf::fn_call& call)
{
    gameswf::as_array* tags = newMenuArray();
    if (tags == nullptr)
        return;
    for (int32_t tag = 0; tag < kTagCount; ++tag) {
        char key[32];
        std::snprintf(key, sizeof(key), "USER_TRACK_TAG_%02d", tag);
        tags->push(gameswf::as_value(GameModeRace::localize(key).getData()));
    }
    call.result->set_object(tags);
}

} // namespace track_hub_fn

const MenuNativeBinding kTrackHubNatives[] = {
    {"getTrackHubCategories", track_hub_fn::getTrackHubCategories},
    {"getUserTrackTags", track_hub_fn::getUserTrackTags},
};
const uint32_t kTrackHubNativeCount = static_cast<uint32_t>(std::size(kTrackHubNatives));
