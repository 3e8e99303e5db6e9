/*
 * Collects the player's friends platform by platform, merges them into one list and may pass it
 * through a content check. Each platform has a fetch and a process step, in the order Velby, X360,
 * PS3; only Velby friends are really requested, while the console results are never started and
 * are merged as they are. afterPlatform() decides between failing, going on and stopping early.
 * The list waits in m_contentList while the verdicts are fetched, and completeWith() delivers it.
 */
#include "client-sdk/private/hovservices/services/friends/JobRequestFriends.h"

#include "client-sdk/private/hovservices/facade/AuthenticationClient.h"
#include "client-sdk/private/hovservices/facade/Facade.h"
#include "client-sdk/private/hovservices/facade/LocaleCode.h"
#include "client-sdk/private/hovservices/services/friends/JobRequestFriendsVelby.h"
#include "client-sdk/private/hovservices/settings/OnlineSettings.h"

#include <algorithm>

namespace hs {

namespace {
constexpr const char* kFriendsJobCategory = "Friend";
} // namespace

JobRequestFriends::JobRequestFriends(const AsyncResult<FriendsList>& result, Facade* pFacade,
                                     const std::vector<Vexmar::qInt32>& platforms)
    : JobSequence<FriendsList>(result), m_platforms(platforms), m_pFacade(pFacade),
      m_velbyFriends(Vexmar::String("Request Velby friends")), m_x360Friends(Vexmar::String("Request X360 friends")),
      m_ps3Friends(Vexmar::String("Request PS3 friends")), m_verdicts(Vexmar::String(""))
{
    SetStep(VX_STEP(JobRequestFriends::fetchFriendsVelby));
}

bool JobRequestFriends::asks(FriendPlatform ePlatform) const
{
    return std::find(m_platforms.begin(), m_platforms.end(), ePlatform) != m_platforms.end();
}

void JobRequestFriends::fetchFriendsVelby()
{
    // Tested before the platforms, so even a request that asks for none ends with kSkippedByConfig
    // when switched off.
    if (!m_pFacade->getOnlineSettings()->isAllowed(OnlineSettings::FriendsRequest)) {
        complete(ErrorDetails(kSkippedByConfig, "Skipping FriendRequest as requested by OnlineConfig", __FILE__, __LINE__));
        return;
    }
    if (!asks(PlatformVelby)) {
        // Skips the process step as well, as no Velby request was started for it to judge.
        retryIn10ms(VX_STEP(JobRequestFriends::fetchFriendsX360));
        return;
    }
    // Needed for Velby alone: a request without that platform goes on without credentials.
    if (!m_pFacade->getAuthenticationClient()->hasCredentials()) {
        complete(ErrorDetails(kNotLoggedIn, "The player is not logged in to HovServices.", __FILE__, __LINE__));
        return;
    }
    m_velbyFriends.startTask(new JobRequestFriendsVelby(m_velbyFriends, m_pFacade));
    waitForResult(m_velbyFriends, VX_STEP(JobRequestFriends::processFriendVelby));
}

// A failed child ends the whole request with the child's code and szFailed as its text, even if
// earlier platforms succeeded. A result that is no longer wanted is not an error: the job then
// succeeds without setting a list.
void JobRequestFriends::afterPlatform(const AsyncResult<FriendsList>& child, const char* szFailed, const char* szSkip,
                                      const Step& next)
{
    if (child.hasFailed()) {
        complete(ErrorDetails(child.getErrorCode(), szFailed, __FILE__, __LINE__));
        return;
    }
    if (stillWanted()) {
        retryIn10ms(next);
        return;
    }
    HS_TRACE(2, kFriendsJobCategory, szSkip);
    complete(ErrorDetails(kSuccess, "OK", __FILE__, __LINE__));
}

void JobRequestFriends::processFriendVelby()
{
    afterPlatform(m_velbyFriends, "Failed to request Velby friends.", "Skip setting the Velby friend result",
                  VX_STEP(JobRequestFriends::fetchFriendsX360));
}

void JobRequestFriends::fetchFriendsX360()
{
    // Asking for this platform is not a failure: it is traced and the chain goes on.
    if (asks(PlatformX360))
        HS_TRACE(4, kFriendsJobCategory, "Fetching X360 friends is not possible on the current platform so skipping this request.");
    retryIn10ms(VX_STEP(JobRequestFriends::processFriendsX360));
}

void JobRequestFriends::processFriendsX360()
{
    afterPlatform(m_x360Friends, "Failed to request x360 friends.", "Skip setting the friend result for x360.",
                  VX_STEP(JobRequestFriends::fetchFriendsPs3));
}

void JobRequestFriends::fetchFriendsPs3()
{
    if (asks(PlatformPs3))
        HS_TRACE(4, kFriendsJobCategory, "Fetching PS3 friends is not possible on the current platform so skipping this request.");
    retryIn10ms(VX_STEP(JobRequestFriends::processFriendsPs3));
}

void JobRequestFriends::processFriendsPs3()
{
    afterPlatform(m_ps3Friends, "Failed to request PS3 friends.", "Skip setting the friend result for PS3.",
                  VX_STEP(JobRequestFriends::setResult));
}

void JobRequestFriends::setResult()
{
    if (!stillWanted()) {
        HS_TRACE(2, kFriendsJobCategory, "Skip setting the friend result.");
        complete(ErrorDetails(kSuccess, "OK", __FILE__, __LINE__));
        return;
    }
    // Velby entries go in first, so they win over a console entry with an equal userNameTo.
    FriendsList merged = m_velbyFriends.getResult();
    mergeFriends(merged, m_x360Friends.getResult());
    mergeFriends(merged, m_ps3Friends.getResult());
    if (m_pFacade->getOnlineSettings()->isAllowed(OnlineSettings::ContentFiltering)) {
        // Held in a member because the local list is gone by the time the verdicts arrive in a
        // later step.
        m_contentList = merged;
        const std::vector<Vexmar::String> texts = UserContentChecker::collectTexts(m_contentList);
        // With no text to check, the checker is not called and the list goes out at once.
        if (!texts.empty()) {
            m_pFacade->getLocalizationClient();
            m_verdicts = m_checker.ValidateUserContent(texts, getLocaleCode());
            waitForResult(m_verdicts, VX_STEP(JobRequestFriends::checkUserContent));
            return;
        }
    }
    completeWith(merged);
}

void JobRequestFriends::checkUserContent()
{
    // The settings may have been fetched meanwhile, which turns the check off: the list goes
    // unfiltered rather than leaving the request pending.
    if (!m_pFacade->getOnlineSettings()->isAllowed(OnlineSettings::ContentFiltering)) {
        completeWith(m_contentList);
        return;
    }
    // A failed check fails the request; the unfiltered list is not delivered.
    if (m_verdicts.hasFailed()) {
        complete(ErrorDetails(kContentCheckFailed, "Profanity filtering failed.", __FILE__, __LINE__));
        return;
    }
    // Only the verdicts are passed, not the texts, so m_contentList must be unchanged since
    // collectTexts() read it.
    UserContentChecker::applyVerdicts(m_contentList, m_verdicts.getResult());
    completeWith(m_contentList);
}

void JobRequestFriends::completeWith(const FriendsList& list)
{
    // The list has to be in place before complete(), since a waiting caller may read it from then
    // on.
    m_result.setResult(list);
    complete(ErrorDetails(kSuccess, "OK", __FILE__, __LINE__));
}

void JobRequestFriends::mergeFriends(FriendsList& result, const FriendsList& source)
{
    // Fixed before the loop, so source entries are compared with the earlier list but not with
    // each other: merging bob, bob, ann into a list holding ann gives ann, bob, bob.
    const std::size_t uiHeld = result.size();
    for (const FriendInfo& entry : source) {
        bool bKnown = false;
        // An entry without a Velby record has no userNameTo to compare, so the loop is skipped and
        // the entry is appended.
        for (std::size_t i = 0; entry.velby && i < uiHeld && !bKnown; ++i) {
            if (!HS_ASSERT(result[i].velby != nullptr, "The Velby info list must contain Velby info !!!"))
                continue;
            bKnown = Vexmar::String::AreEqual(result[i].velby->userNameTo.CStr(), entry.velby->userNameTo.CStr());
        }
        if (bKnown) {
            HS_TRACE(4, kFriendsJobCategory, "This should never be reached for a non PS3 or X360 build.");
            continue;
        }
        result.push_back(entry);
    }
}

} // namespace hs
