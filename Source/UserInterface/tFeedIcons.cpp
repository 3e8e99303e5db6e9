/*
 * Maps a feed number to the name of its menu icon by indexing one of two fixed tables. Both
 * lookups share one bounds-checked helper, so a number outside its table gives the same fallback
 * name and never a null pointer.
 */
#include "Source/UserInterface/tFeedIcons.h"

#include <iterator>

namespace {

constexpr const char* kFeedIconUnspecific = "general_unspecific";

// The position is the feed number: names may repeat, but inserting or reordering entries shifts
// later feeds.
constexpr const char* kUserTrackFeedIcons[] = {
    "current_new",         "current_new",     "friend_created",    "my_created",
    "difficulty_beginner", "difficulty_easy", "difficulty_medium", "difficulty_hard",
    "difficulty_extreme",  "zorvan",          "supercross",        "skillgame",
};

constexpr const char* kOnlineFeedIcons[] = {
    "fenward_picks",   "current_new", "friend_created",  "high_rated",      "high_downloaded", "high_rated",
    "high_downloaded", "supercross",  "supercross",      "supercross",      "supercross",      "zorvan",
    "skillgame",       "high_rated",  "high_downloaded", "high_downloaded",
};

template <size_t Count>
const char* iconAt(const char* const (&icons)[Count], int32_t index)
{
    // Count is deduced from the table passed in: 11 gives "skillgame" in the first table, 12 the
    // fallback.
    return index >= 0 && static_cast<size_t>(index) < Count ? icons[index] : kFeedIconUnspecific;
}

} // namespace

const char* feedIconName(int32_t feed)
{
    return iconAt(kUserTrackFeedIcons, feed);
}

const char* onlineFeedIconName(int32_t kind)
{
    return iconAt(kOnlineFeedIcons, kind);
}
