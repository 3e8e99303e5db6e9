#pragma once

#include <cstdint>

// The icon names of the track feeds the menus show: the picture of a feed is
// "images/trackhub/feed_icons/" + the name + ".png".

// The editor's user-track feeds 0 to 11 (latest downloads, last played, friends', mine, the five
// difficulties, the three game modes); any other number gives "general_unspecific".
const char* feedIconName(int32_t feed);

// The kinds 0 to 15 of the online feeds of the track hub; any other kind gives
// "general_unspecific".
const char* onlineFeedIconName(int32_t kind);

// The image path of an icon name.
constexpr const char* kFeedIconFolder = "images/trackhub/feed_icons/";
constexpr const char* kFeedIconExtension = ".png";
