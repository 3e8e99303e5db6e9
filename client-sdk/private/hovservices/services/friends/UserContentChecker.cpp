/*
 * Gives friends' names to a content check and applies its answer. collectTexts flattens a list
 * into texts, and applyVerdicts walks the same list in the same order to match verdicts to names,
 * so the list must not change in between.
 */
#include "client-sdk/private/hovservices/services/friends/UserContentChecker.h"

namespace hs {

namespace {
constexpr const char* kForbidden = "(Forbidden Terms)";
} // namespace

AsyncResult<UserContentChecker::Verdicts> UserContentChecker::ValidateUserContent(const std::vector<Vexmar::String>&,
                                                                                  const Vexmar::String&)
{
    // The result is already completed, as a failure and without verdicts, when the caller receives
    // it.
    AsyncResult<Verdicts> result(Vexmar::String("UserContentChecker::ValidateUserContent"));
    result.setToComplete(
        ErrorDetails(kContentCheckUnavailable, "Profanity filtering is only implemented for Xenon.", __FILE__, __LINE__));
    return result;
}

std::vector<Vexmar::String> UserContentChecker::collectTexts(const FriendsList& list)
{
    std::vector<Vexmar::String> texts;
    for (const FriendInfo& entry : list) {
        if (entry.velby)
            texts.push_back(entry.velby->userNameTo);
        if (entry.console)
            texts.push_back(entry.console->name);
    }
    return texts;
}

void UserContentChecker::applyVerdicts(FriendsList& list, const Verdicts& verdicts)
{
    // Index of the next verdict; it advances once per record present, not once per entry. If the
    // first entry has both records and the second a console record, they use verdicts 0, 1 and 2.
    std::size_t uiNext = 0;
    // The records may be shared with the lists they were merged from: a replaced name goes into a
    // copy.
    for (FriendInfo& entry : list) {
        if (entry.velby) {
            // Too few verdicts end the walk: names already handled keep their outcome and the rest
            // stay as they were.
            if (!HS_ASSERT(uiNext < verdicts.size(), "Unexpected state"))
                return;
            if (!verdicts[uiNext++]) {
                entry.velby = std::make_shared<VelbyInfo>(*entry.velby);
                entry.velby->userNameTo = kForbidden;
            }
        }
        if (entry.console) {
            if (!HS_ASSERT(uiNext < verdicts.size(), "Unexpected state"))
                return;
            if (!verdicts[uiNext++]) {
                entry.console = std::make_shared<ConsoleFriendInfo>(*entry.console);
                entry.console->name = kForbidden;
            }
        }
    }
}

} // namespace hs
