/*
 * Appends copies of the user store's object groups whose kind matches a favourites category to the
 * caller's list, which keeps what it already held; a category outside 11000 to 11999 or a missing
 * store adds nothing.
 */
#include "Source/content/tUserObjectGroupInfo.h"
#include "Source/content/tUserTrackManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/tGameBase.h"

void Track::collectFavouriteGroups(uint32_t categoryId, std::vector<UserObjectGroupInfo>& groups) const
{
    constexpr uint32_t kFirstFavouriteCategory = 11000;
    constexpr uint32_t kLastFavouriteCategory = 11999;
    if (categoryId < kFirstFavouriteCategory || categoryId > kLastFavouriteCategory)
        return;
    GameBase* game = GameBase::getInstance();
    UserTrackManager* store = game != nullptr ? game->m_pUserTrackManager : nullptr;
    if (store == nullptr)
        return;
    const int count = store->getObjectGroupCount();
    for (int i = 0; i < count; ++i) {
        const UserObjectGroupInfo* info = store->getObjectGroupInfoAt(i);
        // Category 11003, for example, takes the groups of kind 3.
        if (info != nullptr && kFirstFavouriteCategory + info->kind == categoryId)
            groups.push_back(*info);
    }
}
