// The game-to-menu calls of the world labels and the race overlays: the editor's overlay texts, the
// other riders' markers and names, and the faults-left and time-left warnings.
#include "Source/GameUtils/tGameUtils.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/UserInterface/tFlashCallbacksQueue.h"
#include "Source/UserInterface/tOverlayTexts.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/replay/tGhostOpponentDirectory.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/track/tWorldNotices.h"
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzUtf8Prefix.h"
#include "kz/localization/kzLocalizator.h"
#include "kz/localization/kzLocalizedFormat.h"
#include "kz/swf/as_array.h"
#include "kz/swf/as_object.h"
#include "kz/system/kzServiceRegistry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace flash_overlays {

// The markers stay this far inside the menu space; one near the player's bike fades.
constexpr float kMarkerLeft = 120.0f;
constexpr float kMarkerRight = 1160.0f;
constexpr float kMarkerTop = 100.0f;
constexpr float kMarkerBottom = 620.0f;
constexpr float kNearBike = 100.0f;
constexpr float kNearAlpha = 20.0f;
constexpr float kFarAlpha = 100.0f;
constexpr float kTurnPerUnit = 0.140625f;
constexpr int32_t kMaxNames = 255;
// The warnings' longest text, in bytes.
constexpr int32_t kMaxWarningLength = 128;

// The warning's text, cut at a character's first byte within the longest a warning shows.
std::string warningText(const kz::String& text)
{
    // The pointer and the length are both passed, so the cut works from the stored byte count. A
    // text of 128 bytes or less comes through whole; a longer one loses its tail, at most a few
    // bytes short of 128 when a multi-byte character straddles the limit.
    return std::string(text.getData(), kz::utf8PrefixLength(text.getData(), static_cast<size_t>(text.getLength()),
                                                            static_cast<size_t>(kMaxWarningLength)));
}

// Looked up again for each text, so no pointer to the service is held between calls.
kz::localization::Localizator* localizator()
{
    return kz::getService<kz::localization::Localizator>();
}

} // namespace flash_overlays

// Hands the list the menus' readiness and a callback that turns its entries into script objects.
// Unlike the other functions here, the callback enters the menus directly through callFunction
// instead of queueing an operation.
void FlashCallBacks::showOverlayTexts()
{
    overlayTextList().send(isMenuReady(),
                           [](const OverlayTextEntry* const* entries, const kz::String* texts, int32_t count) {
                               // On the Menu row; the writers never hold the menu heap, so its lock comes second.
                               const MenuHeapLock heap;
                               gameswf::as_array* array = newMenuArray();
                               if (array == nullptr)
                                   return;
                               // The value holds the array while the loop makes more objects on
                               // the same heap, and it is also the argument of the call below.
                               const Value keep(array);
                               for (int32_t i = 0; i < count; ++i) {
                                   gameswf::as_object* text = newMenuObject();
                                   // One object that cannot be made drops the whole send, so the
                                   // menus get a complete list or no call.
                                   if (text == nullptr)
                                       return;
                                   text->set_member("id", Value(static_cast<double>(entries[i]->m_id)));
                                   // texts runs parallel to entries: the string at i belongs to
                                   // the entry at i.
                                   text->set_member("name", Value(texts[i].getData()));
                                   text->set_member("x", Value(entries[i]->m_x));
                                   text->set_member("y", Value(entries[i]->m_y));
                                   text->set_member("scale", Value(entries[i]->m_scale));
                                   text->set_member("alpha", Value(entries[i]->m_alpha));
                                   array->push(Value(text));
                               }
                               callFunction("MenuManager.execute.showOverlayTexts", keep);
                           });
}

// Builds one script object with a marker per indicator and queues it. The indicators must hold at
// least count elements; playerBike may be null, and then no marker fades.
void FlashCallBacks::updateInGameGhostIndicators(const GhostIndicator* indicators, int32_t count,
                                                 const kz::Vector2<float>* playerBike)
{
    using namespace flash_overlays;
    // Sent from the Menu row's frame step; the queued call holds the object.
    const MenuHeapLock heap;
    gameswf::as_object* markers = newMenuObject();
    if (markers == nullptr) {
        KZ_LOG_WARNING("Lost %s\n", "MenuManager.execute.updateInGameGhostIndicators");
        return;
    }
    const Value keep(markers);
    for (int32_t i = 0; i < count; ++i) {
        const GhostIndicator& indicator = indicators[i];
        gameswf::as_object* marker = newMenuObject();
        if (marker == nullptr)
            return;
        marker->set_member("playerId", Value(static_cast<double>(indicator.playerId)));
        // Active means inside the 1280 x 720 menu space, edges included, with a depth above 0 and
        // up to 1. An inactive marker still goes over, but with just its playerId and active 0.
        const bool active = indicator.depth > 0.0f && indicator.x >= 0.0f && indicator.x <= 1280.0f &&
                            indicator.y >= 0.0f && indicator.y <= 720.0f && indicator.depth <= 1.0f;
        marker->set_member("active", Value(active ? 1 : 0));
        if (active) {
            // A square test on the position before clamping: offsets of 99 and 99 count as near,
            // an offset of 100 on either axis does not.
            const bool nearBike = playerBike != nullptr && std::fabs(indicator.x - playerBike->x) < kNearBike &&
                                  std::fabs(indicator.y - playerBike->y) < kNearBike;
            // An indicator can be active yet outside the margins, so it is pulled in: x 40 becomes
            // 120 and x 1280 becomes 1160.
            marker->set_member("x", Value(std::clamp(indicator.x, kMarkerLeft, kMarkerRight)));
            marker->set_member("y", Value(std::clamp(indicator.y, kMarkerTop, kMarkerBottom)));
            // A percentage that falls as depth grows: 0.95 gives 100, 0.975 gives 50 and 1.0 gives
            // 0. Depths below 0.95 enlarge the marker, 0.9 giving 200, and there is no upper limit
            // here.
            marker->set_member("scale", Value((1.0f - (indicator.depth - 0.95f) * 20.0f) * 100.0f));
            marker->set_member("alpha", Value(nearBike ? kNearAlpha : kFarAlpha));
            // Uses the unclamped x, so the marker goes on turning while it rests at a margin: x 0
            // gives 0, 640 gives -90 and 1280 gives -180.
            marker->set_member("rot", Value(-indicator.x * kTurnPerUnit));
        }
        // The markers are members named "0", "1" and so on of a plain object, in the order of the
        // indicators, not elements of an array.
        markers->set_member(std::to_string(i), Value(marker));
    }
    queueMenuCall(kMenuRow, "MenuManager.execute.updateInGameGhostIndicators", keep);
}

// Queues an array with one object per rider. The entries are read before this returns, so the
// caller's records are not needed once the call is queued.
void FlashCallBacks::setInGameGhostPlayerNames(const GhostOpponentEntry* entries, int32_t count)
{
    using namespace flash_overlays;
    const MenuHeapLock heap;
    gameswf::as_array* names = newMenuArray();
    if (names == nullptr) {
        KZ_LOG_WARNING("Lost %s\n", "MenuManager.execute.setInGameGhostPlayerNames");
        return;
    }
    const Value keep(names);
    // Null entries or a negative count give an empty array, which is still queued; a count of 300
    // is cut to 255.
    const int32_t shown = entries != nullptr ? std::clamp(count, 0, kMaxNames) : 0;
    for (int32_t i = 0; i < shown; ++i) {
        gameswf::as_object* name = newMenuObject();
        if (name == nullptr)
            return;
        // The record's name is a fixed field: at most its length, terminated or not.
        const GhostOpponentEntry& entry = entries[i];
        const std::string text(entry.name, strnlen(entry.name, sizeof(entry.name)));
        name->set_member("name", Value(text));
        name->set_member("type", Value(static_cast<int>(entry.type)));
        name->set_member("profileIcon", Value(static_cast<int>(entry.profileIcon)));
        names->push(Value(name));
    }
    queueMenuCall(kMenuRow, "MenuManager.execute.setInGameGhostPlayerNames", keep);
}

// The menus get a finished, localized text and not the number, cut to the warning's limit, with
// the urgent flag beside it.
void FlashCallBacks::showFaultsLeftWarningMessage(uint32_t faultsLeft, bool urgent)
{
    using namespace flash_overlays;
    const kz::String text =
        kz::localization::formatLocalized(localizator(), "FAULTS_LEFT", "%u FAULTS LEFT", {faultsLeft});
    queueMenuCall(kMenuRow, "MenuManager.execute.showFaultsLeftWarningMessage", warningText(text), urgent);
}

void FlashCallBacks::showTimeLeftWarningMessage(uint32_t ticksLeft, bool urgent)
{
    using namespace flash_overlays;
    // The formatter takes a signed count, so ticks are capped first: 3000000000 becomes 2147483647
    // instead of turning negative.
    const kz::String time =
        GameUtils::formatTicksAsTime(static_cast<int32_t>(std::min<uint32_t>(ticksLeft, INT32_MAX)));
    // The formatted time stays in a named string because the formatting call reads its characters
    // through a bare pointer.
    const kz::String text =
        kz::localization::formatLocalized(localizator(), "TIME_LEFT", "%s TIME LEFT", {time.getData()});
    queueMenuCall(kMenuRow, "MenuManager.execute.showTimeLeftWarningMessage", warningText(text), urgent);
}
