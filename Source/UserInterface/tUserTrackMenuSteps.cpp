/*
 * Passes the menus' requests to the game's sharing manager or to its active user track state. The
 * target is looked up again for each request, so nothing here keeps a pointer to either. If the
 * game or the target does not exist yet, an action does nothing and a query gives its empty
 * answer. What work remains is mostly converting arguments to the types the services take. Callers
 * get the object from userTrackMenuSteps(), which prefers an installed replacement over the
 * built-in one.
 */
#include "Source/UserInterface/tUserTrackMenuSteps.h"

#include "Source/sharing/tCrossPromoHandler.h"
#include "Source/sharing/tSharingManager.h"
#include "Source/sharing/tUGCDataLoader.h"
#include "Source/sharing/tUserContentState.h"
#include "Source/tGameBase.h"

namespace {

// Null covers two cases, no game yet and a game without a sharing manager, so callers need a
// single test.
SharingManager* menuStepsSharing()
{
    GameBase* game = GameBase::getInstance();
    return game != nullptr ? game->m_pSharingManager : nullptr;
}

} // namespace

void UserTrackMenuSteps::reportTrack(uint64_t onlineId, uint8_t reason)
{
    if (SharingManager* sharing = menuStepsSharing())
        sharing->report(onlineId, reason);
}
void UserTrackMenuSteps::rateTrack(uint64_t onlineId, uint8_t rating, uint16_t runningId)
{
    if (SharingManager* sharing = menuStepsSharing())
        sharing->rateTrack(onlineId, rating, runningId);
}
bool UserTrackMenuSteps::isOnline()
{
    SharingManager* sharing = menuStepsSharing();
    // The null test has to stand first: && stops there, so without a manager the answer is false
    // and nothing is called.
    return sharing != nullptr && sharing->isOnline();
}
void UserTrackMenuSteps::moderatorRestoreTrack(uint64_t onlineId)
{
    if (SharingManager* sharing = menuStepsSharing())
        sharing->restoreTrack(onlineId);
}
void UserTrackMenuSteps::moderatorRemoveTrack(uint64_t onlineId)
{
    if (SharingManager* sharing = menuStepsSharing())
        sharing->removeTrack(onlineId);
}

void UserTrackMenuSteps::getFeeds(int32_t feedId)
{
    if (SharingManager* sharing = menuStepsSharing())
        sharing->getFeeds(feedId);
}
// The name is handed over through c_str(), so a zero character inside it would end the search text
// there.
void UserTrackMenuSteps::enumerateTracksByName(const std::string& name)
{
    if (SharingManager* sharing = menuStepsSharing())
        sharing->enumerateTracks(kz::String(name.c_str()), 0);
}
void UserTrackMenuSteps::enumerateTracks(int32_t mode, int32_t difficulty, int32_t tag, uint64_t author, int32_t time,
                                         int32_t sort)
{
    if (SharingManager* sharing = menuStepsSharing())
        sharing->enumerateTracks(mode, difficulty, tag, author, time, sort);
}
// Takes text where the other overload takes an author id; seven arguments against six keep calls
// apart. A subclass that overrides just one of the two hides the other for calls made through the
// subclass type.
void UserTrackMenuSteps::enumerateTracks(int32_t mode, int32_t difficulty, int32_t tag, const std::string& text,
                                         int32_t time, int32_t sort, const std::string& secondText)
{
    if (SharingManager* sharing = menuStepsSharing())
        sharing->enumerateTracks(mode, difficulty, tag, kz::String(text.c_str()), time, sort,
                                 kz::String(secondText.c_str()));
}
// Builds a new list of std::string, so the names stay usable after a later search replaces the
// manager's results.
std::vector<std::string> UserTrackMenuSteps::searchResultNames()
{
    std::vector<std::string> names;
    SharingManager* sharing = menuStepsSharing();
    // The result array is tested as well as the manager, because the loop below indexes it. Either
    // one missing gives an empty list, the same answer as a search without hits.
    if (sharing == nullptr || sharing->getSearchResults() == nullptr)
        return names;
    for (int32_t i = 0; i < sharing->getSearchCount(); ++i)
        names.emplace_back(sharing->getSearchResults()[i].name.getData());
    return names;
}

void UserTrackMenuSteps::openCrossPromo(int32_t index)
{
    // getCrossPromo() gives an object rather than a pointer, so the test of the manager is enough
    // here and in the two methods below.
    if (SharingManager* sharing = menuStepsSharing())
        sharing->getCrossPromo().openCrossPromo(index);
}
void UserTrackMenuSteps::startCrossPromoLoad()
{
    if (SharingManager* sharing = menuStepsSharing())
        sharing->getCrossPromo().startCrossPromoLoad();
}
void UserTrackMenuSteps::clearCrossPromo()
{
    if (SharingManager* sharing = menuStepsSharing())
        sharing->getCrossPromo().clearOffers();
}

void UserTrackMenuSteps::downloadTrack(uint64_t onlineId)
{
    if (SharingManager* sharing = menuStepsSharing())
        sharing->downloadTrack(onlineId);
}
void UserTrackMenuSteps::cancelDownload()
{
    if (SharingManager* sharing = menuStepsSharing())
        sharing->cancelDownload();
}
void UserTrackMenuSteps::uploadTrack(uint16_t runningId, const std::string& name, int32_t mode, int32_t secondMode,
                                     const int32_t (&tags)[4], int32_t visibility)
{
    // The running id is first turned into an upload request id. The 4 matches the parameter type,
    // a reference to an array of exactly four tags, so the two must change together. The cast
    // keeps the low 8 bits of visibility: 255 passes unchanged, 256 would arrive as 0.
    if (SharingManager* sharing = menuStepsSharing())
        sharing->uploadTrack(SharingManager::uploadRequestId(runningId), kz::String(name.c_str()), mode, secondMode,
                             tags, 4, static_cast<uint8_t>(visibility));
}
void UserTrackMenuSteps::cancelUpload()
{
    if (SharingManager* sharing = menuStepsSharing())
        sharing->cancelUpload();
}
void UserTrackMenuSteps::startPlayingTrack(uint16_t runningId, uint64_t onlineId, uint64_t number, bool ghostSelected,
                                           int32_t ghostValue, int32_t row)
{
    if (SharingManager* sharing = menuStepsSharing())
        sharing->startPlayingTrack(runningId, onlineId, number, ghostSelected ? 1 : 0, ghostValue, row);
}
void UserTrackMenuSteps::requestScreenshots(const std::vector<uint64_t>& onlineIds)
{
    // The manager receives a pointer into the caller's vector, not a vector of its own. An empty
    // list still makes the call, with a count of 0.
    if (SharingManager* sharing = menuStepsSharing())
        sharing->requestScreenshots(static_cast<int32_t>(onlineIds.size()), onlineIds.data());
}
int32_t UserTrackMenuSteps::getTMSDataState()
{
    SharingManager* sharing = menuStepsSharing();
    // && binds tighter than ?:, so 1 needs both a manager and ready title storage; if either is
    // missing the answer is 0.
    return sharing != nullptr && sharing->isTitleStorageReady() ? 1 : 0;
}

void UserTrackMenuSteps::downloadFullReplayForActiveTrack(int32_t view, int32_t row)
{
    if (SharingManager* sharing = menuStepsSharing())
        sharing->downloadFullReplayForActiveTrack(view, row);
}

// The menus' four values: the board kind, full, and the global window.
void UserTrackMenuSteps::downloadLeaderboardForActiveTrack(int32_t boardKind, int32_t full, int32_t windowFirst,
                                                           int32_t windowLast)
{
    // The menus send full as a number, and each non-zero value counts as true, 2 or -1 as well as
    // 1.
    if (SharingManager* sharing = menuStepsSharing())
        sharing->downloadLeaderboardForActiveTrack(boardKind, full != 0, windowFirst, windowLast);
}

namespace {

// The game's active user track, or null before the game made it.
UserContentState* activeUserContent()
{
    GameBase* game = GameBase::getInstance();
    return game != nullptr ? game->m_pUserContentState : nullptr;
}

} // namespace

// Unlike rateTrack(), this goes to the active track state and names the track by its running id.
// The argument order differs too: the running id comes first here and last there.
void UserTrackMenuSteps::rateActiveTrack(uint16_t runningId, uint8_t rating)
{
    if (UserContentState* state = activeUserContent())
        state->rateTrack(runningId, rating);
}
void UserTrackMenuSteps::setActiveTrackByOnlineId(uint64_t onlineId)
{
    if (UserContentState* state = activeUserContent())
        state->setActiveUsetTrackByOnlineID(onlineId);
}
void UserTrackMenuSteps::setActiveTrackByRunningId(uint16_t runningId)
{
    if (UserContentState* state = activeUserContent())
        state->setActiveUsetTrackByRunningID(runningId);
}
uint16_t UserTrackMenuSteps::activeTrackRunningId()
{
    const UserContentState* state = activeUserContent();
    // 0 stands for a missing state as well as for no active track, so it cannot serve as the id of
    // a real track.
    return state != nullptr ? state->runningId : 0;
}
void UserTrackMenuSteps::queryDetails(uint16_t runningId, uint32_t mask)
{
    // The loader is reached through the active track state, but the query is for the track
    // runningId names, which is not compared with the active one.
    if (UserContentState* state = activeUserContent())
        state->getLoader().queryDetails(runningId, mask);
}
void UserTrackMenuSteps::removeQueries(uint16_t runningId)
{
    if (UserContentState* state = activeUserContent())
        state->getLoader().removeQueries(runningId);
}
// When the answer is false, result is left exactly as the caller passed it, so test the return
// value before using the fields.
bool UserTrackMenuSteps::activeTrackResult(ActiveTrackResult& result)
{
    const UserContentState* state = activeUserContent();
    if (state == nullptr || state->runningId == 0)
        return false;
    const TrackScore& score = state->getStoredScore();
    const TrackMetadata& metadata = state->getLocalMetadata();
    // Until the score is loaded both medals are reported as -1. Without this test a number from an
    // unloaded score could pass for a medal, since 0 already means bronze.
    result.medal = state->isScoreLoaded() ? score.medal : -1;
    result.medalOld = state->isScoreLoaded() ? score.loadedMedal : -1;
    result.scoreFormat = metadata.scoreFormats;
    // kMedalCount must not exceed the five rows of result.limits, or the loop would write past the
    // array.
    for (int i = 0; i < TrackMetadata::kMedalCount; ++i) {
        result.limits[i][0] = metadata.medalLimits[i][0];
        result.limits[i][1] = metadata.medalLimits[i][1];
    }
    return true;
}

namespace {
UserTrackMenuSteps g_gameSteps;
// Null means that no replacement is installed. The pointer does not own its object.
UserTrackMenuSteps* g_installedSteps = nullptr;
} // namespace

UserTrackMenuSteps& userTrackMenuSteps()
{
    // The choice is made at each call, so a reference kept by a caller does not follow a later
    // setUserTrackMenuSteps().
    return g_installedSteps != nullptr ? *g_installedSteps : g_gameSteps;
}

void setUserTrackMenuSteps(UserTrackMenuSteps* steps)
{
    // Only the address is stored and nothing is deleted here. A test must therefore pass null, or
    // other steps, before its own object is destroyed.
    g_installedSteps = steps;
}
