// The track hub's menu functions: the category pages and the tag names, the feed and search
// requests with their results, the screenshots of the tracks on screen and the textures shown in
// menu clips. The sharing services are reached through the user-track menu steps.

#include "Source/GameModeSupport/tGameModeRace.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/UserInterface/tMenuFunctionTables.h"
#include "Source/UserInterface/tMenuValues.h"
#include "Source/UserInterface/tUserTrackMenuSteps.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzRef.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureManager.h"
#include "kz/graphics/sw/kzTextureConverter.h"
#include "kz/swf/as_array.h"
#include "kz/swf/as_object.h"
#include "kz/swf/display/sprite_instance.h"
#include "kz/system/kzGMVProfileManager.h"
#include "kz/system/kzProfileManager.h"
#include "kz/system/kzSystem.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

namespace track_hub_fn {

// The category pages in the menus' order, as one text; each piece keeps the space after its comma.
constexpr const char* kCategories = "Fenward Picks, Highest Rated Today, Most Downloaded Today, Highest Rated This "
                                    "Week, Most Downloaded This week, Highest Rated in *Random Tag*, Full Random";
// These are only the numbers 0 to 9, pushed in turn into the "tracks" array of each category. No
// request goes to the sharing services for them.
constexpr int32_t kTracksPerCategory = 10;
// The tag numbers run from 0 to 19, and each number is part of the key under which its name is
// looked up.
constexpr int32_t kTagCount = 20;

// Each category's "id" counts the categories after it.
void getTrackHubCategories(const gameswf::fn_call& call)
{
    gameswf::as_array* categories = newMenuArray();
    if (categories == nullptr)
        return;
    std::vector<std::string> names;
    std::string text = kCategories;
    // The loop has no end condition because the last name has no comma after it. It is pushed
    // first, and only then does the missing comma end the loop. A text without commas would give
    // one name.
    for (size_t start = 0;;) {
        const size_t comma = text.find(',', start);
        names.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            break;
        // Only the comma is skipped, so the second name is " Highest Rated Today" with its space
        // in front. Code that compares these names has to reckon with it.
        start = comma + 1;
    }
    for (size_t i = 0; i < names.size(); ++i) {
        gameswf::as_object* category = newMenuObject();
        gameswf::as_array* tracks = newMenuArray();
        // When either allocation fails the function leaves without a result, even if earlier
        // categories were already pushed. The menus get the full list or nothing.
        if (category == nullptr || tracks == nullptr)
            return;
        for (int32_t track = 0; track < kTracksPerCategory; ++track)
            tracks->push(gameswf::as_value(track));
        category->set_member("name", gameswf::as_value(names[i].c_str()));
        // The text holds seven names, so the first gets id 6 and the last id 0. Since i stays
        // below names.size(), the unsigned subtraction cannot wrap.
        category->set_member("id", gameswf::as_value(static_cast<int32_t>(names.size() - 1 - i)));
        category->set_member("tracks", gameswf::as_value(tracks));
        categories->push(gameswf::as_value(category));
    }
    call.result->set_object(categories);
}

// Gives the localized tag names as an array in which the index equals the tag number in the key,
// because the tags are pushed in counting order.
void getUserTrackTags(const gameswf::fn_call& call)
{
    gameswf::as_array* tags = newMenuArray();
    if (tags == nullptr)
        return;
    for (int32_t tag = 0; tag < kTagCount; ++tag) {
        // The longest key takes 15 characters, two digits and the closing zero, 18 bytes in all.
        // The two-digit format pads small numbers, so tag 7 asks for USER_TRACK_TAG_07.
        char key[32];
        std::snprintf(key, sizeof(key), "USER_TRACK_TAG_%02d", tag);
        tags->push(gameswf::as_value(GameModeRace::localize(key).getData()));
    }
    call.result->set_object(tags);
}

// ---- Feeds and searches --------------------------------------------------------------------

// Privilege 0 of the profile manager: 2 allowed, 1 restricted, anything else no answer.
constexpr int32_t kPrivilegeAllowed = 2;
constexpr int32_t kPrivilegeRestricted = 1;
// Passed to getFeeds in the place where loadTracksForOnlineFeed passes the number of a single
// feed.
constexpr int32_t kAllFeeds = -1;

// Common body of the delayed and the direct feed function. An allowed profile starts the request,
// a restricted one makes the menus hear an event, and any other level does neither, so a caller
// cannot count on an answer.
void requestFeeds()
{
    kz::system::System* system = kz::system::System::getInstance();
    // Without a system or a profile manager the level is 0, which matches neither constant below,
    // so nothing is requested and nothing is broadcast.
    const int32_t level =
        system != nullptr && system->m_profileManager != nullptr ? system->m_profileManager->getPrivilege(0) : 0;
    if (level == kPrivilegeAllowed)
        userTrackMenuSteps().getFeeds(kAllFeeds);
    else if (level == kPrivilegeRestricted)
        FlashCallBacks::broadcastEvent("restrictedContentPrivileges");
}

// Does the same as getTrackHubFeedsNoDelay, but has the signature of the delayed table and
// therefore no result to write to.
void getTrackHubFeeds(const MenuCallArguments&)
{
    requestFeeds();
}

void getTrackHubFeedsNoDelay(const gameswf::fn_call&)
{
    requestFeeds();
}

// The first argument is the feed's number and is handed on unchanged, so -1 asks for the same as
// kAllFeeds.
void loadTracksForOnlineFeed(const MenuCallArguments& call)
{
    userTrackMenuSteps().getFeeds(menuInteger(call.get(0)));
}

void startSearch(const gameswf::fn_call&)
{
    // The first three values are the -1 that stands for no choice of mode and tag in the other
    // search too. The typed zero keeps the fourth argument a number; a bare 0 could also be read
    // as a null pointer for the text that startUserTrackOnlineSearch passes in this place.
    userTrackMenuSteps().enumerateTracks(-1, -1, -1, uint64_t{0}, 0, 0);
}

// Element i of the search array: a number or a text, anything else (or past the end) missing.
int32_t searchNumber(const gameswf::as_array* search, int i, int32_t fallback)
{
    // The bounds are tested before at(i) is called. A null array counts as one in which everything
    // is missing, which lets the caller pass the outcome of menuArray without a test.
    if (search == nullptr || i >= search->size() || !search->at(i).is_number())
        return fallback;
    return menuInteger(search->at(i), fallback);
}

// The text counterpart of searchNumber: a null array, an index past the end or an element that is
// no text all give an empty string. A number is not turned into text here.
std::string searchText(const gameswf::as_array* search, int i)
{
    return search != nullptr && i < search->size() && search->at(i).is_string() ? search->at(i).to_string()
                                                                                : std::string();
}

// The menus' modes 0, 1, 2 are the sharing modes 0, 2, 3; any other is every mode.
int32_t searchMode(int32_t menuMode)
{
    // The two numberings drift apart after 0: menu mode 1 becomes 2 and menu mode 2 becomes 3. No
    // menu mode leads to sharing mode 1.
    switch (menuMode) {
    case 0:
        return 0;
    case 1:
        return 2;
    case 2:
        return 3;
    // Also takes in the -1 that searchNumber returns for a missing mode.
    default:
        return -1;
    }
}

// Nothing: the feeds; a text: the tracks of that name; a search array (the last argument):
// mode, difficulty, tag, text, sort, time and a second text, each with its default when missing.
void startUserTrackOnlineSearch(const MenuCallArguments& call)
{
    // With no arguments there is no last index to subtract from, so index 0 is read and the test
    // for undefined below deals with it.
    const gameswf::as_value& argument = call.get(call.count > 0 ? call.count - 1 : 0);
    if (argument.is_undefined()) {
        userTrackMenuSteps().getFeeds(kAllFeeds);
        return;
    }
    if (argument.is_string()) {
        userTrackMenuSteps().enumerateTracksByName(argument.to_string());
        return;
    }
    // A number or a boolean is neither a name nor a search array, so it starts no request.
    if (!argument.is_object())
        return;
    // The pointer may be null for an object that is no array. The search then goes out with all
    // its defaults: mode -1, difficulty -2, tag -1, empty texts and 0 for sort and time.
    const gameswf::as_array* search = menuArray(argument);
    const int32_t mode = searchMode(searchNumber(search, 0, -1));
    // A missing difficulty and an explicit -1 are both sent as -2, while other numbers pass
    // unchanged, so 3 stays 3.
    int32_t difficulty = searchNumber(search, 1, -2);
    if (difficulty == -1)
        difficulty = -2;
    const int32_t tag = searchNumber(search, 2, -1);
    const std::string text = searchText(search, 3);
    // Only the low byte is kept for sort and time, so 257 becomes 1 and -1 becomes 255.
    const int32_t sort = searchNumber(search, 4, 0) & 0xff;
    const int32_t time = searchNumber(search, 5, 0) & 0xff;
    KZ_LOG_INFO("search |%s|\n", text.c_str());
    // The array holds sort before time, but the call takes time before sort. Both are int32_t, so
    // the compiler would not notice if they were exchanged.
    userTrackMenuSteps().enumerateTracks(mode, difficulty, tag, text, time, sort, searchText(search, 6));
}

// Hands out the names the menu steps hold at this moment and starts no search itself. No hits give
// an empty array, while a failed allocation leaves the result unset.
void getSearchResults(const gameswf::fn_call& call)
{
    gameswf::as_array* results = newMenuArray();
    if (results == nullptr)
        return;
    for (const std::string& name : userTrackMenuSteps().searchResultNames()) {
        gameswf::as_object* result = newMenuObject();
        if (result == nullptr)
            return;
        result->set_member("name", gameswf::as_value(name.c_str()));
        results->push(gameswf::as_value(result));
    }
    call.result->set_object(results);
}

void setTrackAsFavourite(const gameswf::fn_call&)
{
}

// Its only effect is in the log: the elements are told apart by being a text or not, and nothing
// is requested or changed.
void getVisibleTrackInfos(const MenuCallArguments& call)
{
    const gameswf::as_array* tracks = menuArray(call.get(0));
    if (tracks == nullptr)
        return;
    KZ_LOG_INFO("getVisibleTrackInfos, tracks: %d \n", tracks->size());
    for (int i = 0; i < tracks->size(); ++i) {
        if (tracks->at(i).is_string())
            KZ_LOG_INFO("online track \n");
        else
            KZ_LOG_INFO("local track \n");
    }
}

// ---- Screenshots of the visible tracks -----------------------------------------------------

// At most this many online tracks of one list get their screenshots.
constexpr int kMaxOnlineScreenshots = 20;
// The details query of a local track's screenshot.
constexpr uint32_t kScreenshotRequestMask = 16;

// Reads one member of a track object. A value that is no object, or an object without the member,
// gives an undefined value, so callers can test the type directly without checking the track
// first.
gameswf::as_value trackMember(const gameswf::as_value& track, const char* name)
{
    gameswf::as_value member;
    if (gameswf::as_object* object = track.to_object(); object != nullptr)
        object->get_member(name, &member);
    return member;
}

void setVisibleUserTrackScreenshotsForOnline(const gameswf::as_array& tracks)
{
    // Only the first entries of a longer list are served: of 35 tracks the first 20 are fetched,
    // and the log shows both numbers.
    const int used = std::min(tracks.size(), kMaxOnlineScreenshots);
    KZ_LOG_INFO("Wanted %d, fetching %d\n", tracks.size(), used);
    std::vector<uint64_t> ids;
    for (int i = 0; i < used; ++i) {
        const gameswf::as_value id = trackMember(tracks.at(i), "id");
        // An entry without a text id still adds a 0, so position i in ids keeps belonging to
        // position i in the menus' list.
        ids.push_back(id.is_string() ? static_cast<uint64_t>(GameUtils::parseInt64(id.to_string().c_str())) : 0);
    }
    // All ids go out in a single request, whereas the local variant below starts one query for
    // each track.
    userTrackMenuSteps().requestScreenshots(ids);
}

void setVisibleUserTrackScreenshotsForLocal(const gameswf::as_array& tracks)
{
    for (int i = 0; i < tracks.size(); ++i) {
        // Running ids have 16 bits, so only the low 16 bits of the menus' number count: 65537
        // would mean track 1.
        const auto runningId = static_cast<uint16_t>(menuInteger(trackMember(tracks.at(i), "id")));
        userTrackMenuSteps().queryDetails(runningId, kScreenshotRequestMask);
    }
}

// Element 0's "id" decides the list's kind: a text for online tracks, anything else local ones.
void setVisibleUserTrackScreenshots(const MenuCallArguments& call)
{
    const gameswf::as_array* tracks = menuArray(call.get(0));
    // The kind of list is read from element 0 below, so an empty list has to leave here.
    if (tracks == nullptr || tracks->size() == 0)
        return;
    if (trackMember(tracks->at(0), "id").is_string())
        setVisibleUserTrackScreenshotsForOnline(*tracks);
    else
        setVisibleUserTrackScreenshotsForLocal(*tracks);
}

// Drops the queries kept for one running id, such as those setVisibleUserTrackScreenshotsForLocal
// starts through queryDetails.
void clearScrCacheForId(const gameswf::fn_call& call)
{
    userTrackMenuSteps().removeQueries(static_cast<uint16_t>(menuInteger(call.arg(0))));
}

// ---- Textures in menu clips --------------------------------------------------------------------

// The editor's screenshot in the format clips show, a device texture whose data are there.
constexpr uint32_t kClipTextureFormat = 12;
constexpr int32_t kClipTextureStorage = 1;
constexpr uint32_t kClipTextureFlags = 1024;

// Gives null both for a value that is no object and for an object that is no sprite, since a
// dynamic_cast of null is null. Each caller tests the pointer before using it.
gameswf::sprite_instance* movieClip(const gameswf::as_value& value)
{
    return dynamic_cast<gameswf::sprite_instance*>(value.to_object());
}

// A new reference to the editor's screenshot as a clip texture; null without a screenshot.
kz::graphics::Texture* editorScreenshotTexture()
{
    GameBase* game = GameBase::getInstance();
    kz::graphics::Texture* screenshot =
        game != nullptr && game->m_pEditor != nullptr ? game->m_pEditor->getScreenshot() : nullptr;
    auto* textures = kz::getService<kz::graphics::TextureManager>();
    if (screenshot == nullptr || textures == nullptr)
        return nullptr;
    kz::graphics::TextureConverter converter;
    // adopt takes over the reference that convert returns, so the converted picture is released
    // when the function ends, also when createTexture fails below.
    const auto converted =
        kz::Ref<kz::graphics::Texture>::adopt(converter.convert(*screenshot, kClipTextureFormat, false));
    kz::graphics::Texture* texture = textures->createTexture(
        screenshot->getWidth(), screenshot->getHeight(), kClipTextureFormat, kClipTextureStorage, kClipTextureFlags);
    if (texture != nullptr) {
        // The new texture gets its picture from the converted one through this link. The wait
        // comes while converted still holds its reference, so the source is alive for as long as
        // the function waits.
        texture->setLinkedTexture(converted.get());
        texture->waitForData(true);
    }
    // The reference passes to the caller, who must adopt or release it; sendScreenshotClip adopts
    // it.
    return texture;
}

void sendScreenshotClip(const gameswf::fn_call& call)
{
    const gameswf::as_value clip = call.arg(0);
    GameBase* game = GameBase::getInstance();
    // Without a screenshot the argument goes back as it came, clip or not. With one, it goes back
    // only if it is a sprite, even when no texture could be made.
    if (game == nullptr || game->m_pEditor == nullptr || game->m_pEditor->getScreenshot() == nullptr) {
        *call.result = clip;
        return;
    }
    gameswf::sprite_instance* sprite = movieClip(clip);
    // The adopted reference lasts only to the end of this if statement. After it, the picture
    // depends on what the sprite itself keeps.
    if (const auto texture = kz::Ref<kz::graphics::Texture>::adopt(editorScreenshotTexture());
        texture && sprite != nullptr)
        sprite->set_engine_texture(texture.get());
    if (sprite != nullptr)
        *call.result = clip;
}

// Result screenshot (index mod the number kept) on the clip.
void sendGameresultScreenshotClip(const MenuCallArguments& call)
{
    GameBase* game = GameBase::getInstance();
    const uint32_t count = game != nullptr ? game->getThumbnailCount() : 0;
    // The count is the divisor below, so zero has to leave before it.
    if (count == 0)
        return;
    const int32_t index = menuInteger(call.get(1));
    // Wraps negative indices too: with 3 screenshots, index -1 gives -1, then 2 after adding 3,
    // and slot 2; index 7 gives 1, then 4, and slot 1. The cast of count to signed matters,
    // because otherwise -1 would turn into 4294967295 before the modulo and give slot 0.
    const auto slot = static_cast<uint32_t>(((index % static_cast<int32_t>(count)) + count) % count);
    // This picture goes to the clip as it is, without the conversion the editor's screenshot
    // needs, and no reference is adopted here.
    kz::graphics::Texture* screenshot = game->getThumbnail(slot);
    gameswf::sprite_instance* sprite = movieClip(call.get(0));
    if (screenshot != nullptr && sprite != nullptr)
        sprite->set_engine_texture(screenshot);
}

// A null texture takes away the picture that sendScreenshotClip or sendGameresultScreenshotClip
// put on the clip.
void clearSwfTexture(const gameswf::fn_call& call)
{
    if (gameswf::sprite_instance* sprite = movieClip(call.arg(0)); sprite != nullptr)
        sprite->set_engine_texture(nullptr);
}

} // namespace track_hub_fn

// The texts are the names under which the menus call, so changing one here means changing the
// menus as well. Functions in this table take the fn_call itself and can write a result.
const MenuNativeBinding kTrackHubNatives[] = {
    {"getTrackHubCategories", track_hub_fn::getTrackHubCategories},
    {"getUserTrackTags", track_hub_fn::getUserTrackTags},
    {"getTrackHubFeedsNoDelay", track_hub_fn::getTrackHubFeedsNoDelay},
    {"startSearch", track_hub_fn::startSearch},
    {"getSearchResults", track_hub_fn::getSearchResults},
    {"setTrackAsFavourite", track_hub_fn::setTrackAsFavourite},
    {"clearScrCacheForId", track_hub_fn::clearScrCacheForId},
    {"sendScreenshotClip", track_hub_fn::sendScreenshotClip},
    {"clearSwfTexture", track_hub_fn::clearSwfTexture},
};
const uint32_t kTrackHubNativeCount = static_cast<uint32_t>(std::size(kTrackHubNatives));

// These functions take MenuCallArguments, which they use only for reading. One that has to answer
// its caller directly belongs in the table above.
const MenuDelayedBinding kTrackHubDelayed[] = {
    {"getTrackHubFeeds", track_hub_fn::getTrackHubFeeds},
    {"loadTracksForOnlineFeed", track_hub_fn::loadTracksForOnlineFeed},
    {"startUserTrackOnlineSearch", track_hub_fn::startUserTrackOnlineSearch},
    {"getVisibleTrackInfos", track_hub_fn::getVisibleTrackInfos},
    {"setVisibleUserTrackScreenshots", track_hub_fn::setVisibleUserTrackScreenshots},
    {"sendGameresultScreenshotClip", track_hub_fn::sendGameresultScreenshotClip},
};
const uint32_t kTrackHubDelayedCount = static_cast<uint32_t>(std::size(kTrackHubDelayed));
