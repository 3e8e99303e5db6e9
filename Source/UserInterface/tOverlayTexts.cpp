// The frame's overlay texts: projected from the world into the menu space, kept in one guarded list
// and sent by the menu update.
#include "Source/UserInterface/tOverlayTexts.h"

#include "Source/GameModeSupport/tGameModeRace.h"
#include "Source/GameStates/tGameState.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/render/tTrackRenderer.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/tGameBase.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzUtf8Prefix.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/kzDisplay.h"
#include "kz/localization/kzLocalizedFormat.h"
#include "kz/system/kzServiceRegistry.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace overlay_texts {

// The menu space and the margin a text may stand outside it.
constexpr float kHalfWidth = 640.0f;
constexpr float kHalfHeight = 360.0f;
constexpr float kWidth = 1280.0f;
constexpr float kHeight = 720.0f;
constexpr float kMargin = 140.0f;
// Scales below this are too small to read; the alpha fades in up to kOpaqueScale.
constexpr float kSmallestScale = 0.1f;
constexpr float kOpaqueScale = 0.25f;
// One over the distance between the two scales: 1 / (0.25 - 0.1), so the alpha reaches 1 exactly
// at kOpaqueScale. Change it together with them.
constexpr float kFadePerScale = 6.6666665f;
// Labels 0 to 3 of one object get ids of their own; a label of 4 would take the first id of the
// next object.
constexpr int32_t kLabelsPerObject = 4;

// Last step of the four add functions: the entry comes with its id and text filled in, and
// projection adds place, scale and alpha. Without a view, or when the text is not visible, it is
// dropped silently.
void appendEntry(const kz::Vector3<float>& position, float size, float verticalOffset, OverlayTextEntry& entry)
{
    OverlayView view;
    if (!currentOverlayView(view) || !projectOverlayText(view, position, size, verticalOffset, entry))
        return;
    overlayTextList().append(entry);
}

void copyValues(const OverlayValues& values, OverlayTextEntry& entry)
{
    // The count is limited to the three values an entry holds, and the unused ones are zeroed,
    // because a default entry is not relied on for them.
    entry.m_valueCount = std::clamp(values.count, 0, 3);
    for (int32_t i = 0; i < 3; ++i)
        entry.m_values[i] = i < entry.m_valueCount ? values.values[i] : 0.0f;
}

} // namespace overlay_texts

bool projectOverlayText(const OverlayView& view, const kz::Vector3<float>& position, float size, float verticalOffset,
                        OverlayTextEntry& entry)
{
    using namespace overlay_texts;
    // The position is a row vector multiplied from the left, so the translation sits in the
    // matrix's fourth row.
    const kz::Matrix<float>& m = view.viewProjection;
    const float cx = position.x * m.m[0][0] + position.y * m.m[1][0] + position.z * m.m[2][0] + m.m[3][0];
    const float cy = position.x * m.m[0][1] + position.y * m.m[1][1] + position.z * m.m[2][1] + m.m[3][1];
    const float cz = position.x * m.m[0][2] + position.y * m.m[1][2] + position.z * m.m[2][2] + m.m[3][2];
    const float cw = position.x * m.m[0][3] + position.y * m.m[1][3] + position.z * m.m[2][3] + m.m[3][3];
    // The size on screen shrinks with the distance cw: a vertical scale of 1.5 and size 2 at cw 10
    // give 0.3. For a positive size, a point behind the camera has a negative cw and so fails the
    // scale test below.
    const float k = view.verticalScale * size / cw;
    const float depth = cz / cw;
    // NaN (a point in the camera's plane) is dropped with the rest.
    if (!(k >= kSmallestScale) || !(depth >= 0.0f))
        return false;
    const float x = (cx / cw + 1.0f) * kHalfWidth;
    // Projected y points up and menu y down, hence the subtraction: cy / cw of 0.5 gives 720 - 540
    // = 180. The offset is multiplied by the scale, so it shrinks with the text, and a positive
    // one moves the text up.
    float y = kHeight - (cy / cw + 1.0f) * kHalfHeight - k * verticalOffset;
    // Tested before the aspect correction: x may run from -140 to 1420 and y from -140 to 860, so
    // a text near an edge doesn't vanish while part of it may still show.
    if (x + kMargin < 0.0f || x - kMargin > kWidth || y + kMargin < 0.0f || y - kMargin > kHeight)
        return false;
    const float r = view.aspectCorrection;
    // Stretches y about the middle, 360, which stays in place: with r = 10/9, 180 becomes 200 - 40
    // = 160.
    y = y * r - (r - 1.0f) * kHalfHeight;
    entry.m_x = x;
    entry.m_y = y;
    entry.m_depth = depth;
    entry.m_scale = k;
    // A scale of 0.175 is halfway through the fade and gives 0.5.
    entry.m_alpha = k < kOpaqueScale ? (k - kSmallestScale) * kFadePerScale : 1.0f;
    return true;
}

bool OverlayTextList::append(const OverlayTextEntry& entry)
{
    const std::lock_guard<std::mutex> lock(m_lock);
    if (m_count >= kMaxEntries) {
        // One warning per filling of the list; clear and a completed send arm it again.
        if (!m_dropLogged)
            KZ_LOG_WARNING(
                "Overlay texts: the frame's %d texts are all there are room for; further texts are dropped\n",
                static_cast<int>(kMaxEntries));
        m_dropLogged = true;
        return false;
    }
    // A slot of an earlier frame is reused with the room its texts had.
    if (m_count < static_cast<int32_t>(m_entries.size()))
        m_entries[static_cast<size_t>(m_count)] = entry;
    else
        m_entries.push_back(entry);
    // m_count, not the vector's size, says which entries are live; those beyond it are leftovers
    // kept for reuse.
    ++m_count;
    return true;
}

int32_t OverlayTextList::getCount() const
{
    const std::lock_guard<std::mutex> lock(m_lock);
    return m_count;
}

void OverlayTextList::clear()
{
    const std::lock_guard<std::mutex> lock(m_lock);
    m_count = 0;
    m_dropLogged = false;
}

// Turns an entry into its final text: a text id is localised and wins over plain text, then values
// are filled in, then the length is limited. send calls this with m_lock held, which also guards
// m_refusedFormats.
void OverlayTextList::makeShownText(const OverlayTextEntry& entry, kz::String& out)
{
    using namespace overlay_texts;
    const bool localised = entry.m_textId.getLength() > 0;
    const kz::String text = localised ? GameModeRace::localize(entry.m_textId.getData()) : entry.m_text;
    // Set before formatting, so an entry without values is already complete.
    out = text;
    if (entry.m_valueCount > 0) {
        const kz::localization::FormatArgument values[3] = {static_cast<double>(entry.m_values[0]),
                                                            static_cast<double>(entry.m_values[1]),
                                                            static_cast<double>(entry.m_values[2])};
        if (!kz::localization::formatChecked(out, text.getData(), values, static_cast<size_t>(entry.m_valueCount))) {
            const kz::String& key = localised ? entry.m_textId : entry.m_text;
            // Neither clear nor send empties this set, so a bad format is reported once and not
            // again each frame.
            if (m_refusedFormats.insert(kz::hashString(key.getData())).second)
                KZ_LOG_WARNING("Overlay text '%s' does not fit its %d values and is shown as written: '%s'\n",
                               key.getData(), static_cast<int>(entry.m_valueCount), text.getData());
        }
    }
    if (out.getLength() > kMaxTextLength) {
        // Cut at a character's first byte, so that the text stays UTF-8.
        const std::string cut(out.getData(), kz::utf8PrefixLength(out.getData(), static_cast<size_t>(out.getLength()),
                                                                  static_cast<size_t>(kMaxTextLength)));
        // The cut went into a string of its own because it is read from out's buffer, which this
        // assignment replaces.
        out = cut.c_str();
    }
}

// Hands the largest texts to the sender and then empties the list. The lock is held throughout, so
// the sender must not call append, clear, getCount or send on this list: std::mutex is not
// recursive and would deadlock.
void OverlayTextList::send(bool menusReady, const Sender& sender)
{
    const std::lock_guard<std::mutex> lock(m_lock);
    if (m_count == 0)
        return;
    // Rebuilt on each call, because the pointers lead into m_entries, which a later append may
    // reallocate.
    m_sorted.clear();
    for (int32_t i = 0; i < m_count; ++i)
        m_sorted.push_back(&m_entries[static_cast<size_t>(i)]);
    // Largest scale first, so that the limit below cuts off the smallest texts. Equal scales have
    // no fixed order.
    std::sort(m_sorted.begin(), m_sorted.end(),
              [](const OverlayTextEntry* a, const OverlayTextEntry* b) { return a->m_scale > b->m_scale; });
    // The entries stay in the list here, so they keep taking up room until a clear or a send with
    // the menus ready.
    if (!menusReady)
        return;
    const int32_t sent = std::min(m_count, kMaxSent);
    const OverlayTextEntry* order[kMaxSent];
    for (int32_t i = 0; i < sent; ++i) {
        // Reversed, so the largest text comes last: scales 0.9, 0.5 and 0.2 with room for two are
        // sent as 0.5, 0.9. The shown texts use the same index as the order.
        order[i] = m_sorted[static_cast<size_t>(sent - 1 - i)];
        makeShownText(*order[i], m_shown[i]);
    }
    sender(order, m_shown, sent);
    m_count = 0;
    m_dropLogged = false;
}

OverlayTextList::OverlayTextList()
{
    m_entries.reserve(2);
}

OverlayTextList& overlayTextList()
{
    static OverlayTextList list;
    return list;
}

bool currentOverlayView(OverlayView& view)
{
    const GameBase* game = GameBase::getInstance();
    if (game == nullptr || game->m_pTrackRenderer == nullptr)
        return false;
    // In the editor, texts are suppressed during a test drive and in screenshot mode.
    if (game->m_pGameState != nullptr && game->m_pGameState->getTypeId() == GameState::TypeEditor) {
        const Editor* editor = game->m_pEditor;
        if (editor != nullptr && (editor->isTestDriving() || editor->getMode() == Editor::ModeScreenshot))
            return false;
    }
    const kz::graphics::engine::Camera* camera = game->m_pTrackRenderer->getMainCamera();
    if (camera == nullptr)
        return false;
    view.viewProjection = camera->getViewProjection();
    // For a perspective projection this element is the cotangent of half the vertical view angle,
    // so zooming in enlarges the texts too.
    view.verticalScale = camera->getProjection().m[1][1];
    const auto* display = kz::getService<kz::graphics::Display>();
    const float aspect = display != nullptr ? display->getAspect() : 0.0f;
    // An aspect of 0.5625 gives 1, meaning no correction; 0.625 gives about 1.11. Without a
    // display the correction is 1 as well.
    view.aspectCorrection = aspect > 0.0f ? aspect * 16.0f / 9.0f : 1.0f;
    return true;
}

void addOverlayText(const kz::Vector3<float>& position, float size, int32_t id, const char* textId,
                    float verticalOffset)
{
    OverlayTextEntry entry;
    entry.m_id = id;
    // A null id becomes an empty one, which makeShownText treats as not localised.
    entry.m_textId = textId != nullptr ? textId : "";
    overlay_texts::appendEntry(position, size, verticalOffset, entry);
}

void addOverlayFormattedText(const kz::Vector3<float>& position, float size, int32_t id, const char* textId,
                             const OverlayValues& values)
{
    OverlayTextEntry entry;
    entry.m_id = id;
    entry.m_textId = textId != nullptr ? textId : "";
    // Must come before appendEntry, which stores a copy of the entry.
    overlay_texts::copyValues(values, entry);
    overlay_texts::appendEntry(position, size, 0.0f, entry);
}

void addOverlayPlainText(const kz::Vector3<float>& position, float size, int32_t id, const kz::String& text)
{
    OverlayTextEntry entry;
    entry.m_id = id;
    entry.m_text = text;
    overlay_texts::appendEntry(position, size, 0.0f, entry);
}

void addOverlayPlainFormattedText(const kz::Vector3<float>& position, float size, int32_t id, const kz::String& format,
                                  const OverlayValues& values)
{
    OverlayTextEntry entry;
    entry.m_id = id;
    // The id stays empty, so makeShownText uses this text itself as the format, without localising
    // it.
    entry.m_text = format;
    overlay_texts::copyValues(values, entry);
    overlay_texts::appendEntry(position, size, 0.0f, entry);
}

int32_t overlayLabelId(kz::BaseObject* object, int32_t label)
{
    GameBase* game = GameBase::getInstance();
    Track* track = game != nullptr ? game->m_pTrack : nullptr;
    // Without a track or an object the handle is 0, so all such labels share the ids 0 to 3.
    const uint32_t handle = track != nullptr && object != nullptr ? track->getObjectHandles().handleOf(object) : 0;
    // Handles stay far below the range where x 4 would leave the menus' exact numbers.
    return static_cast<int32_t>(handle % (1u << 21)) * overlay_texts::kLabelsPerObject + label;
}

// Ids for labels without an object: they are negative and so can't meet those of overlayLabelId.
// Index 2 with label 3 gives -1 - (8 + 3) = -12; a negative index counts as 0.
int32_t overlayUnownedLabelId(int32_t index, int32_t label)
{
    return -1 - (std::max(index, 0) % (1 << 21) * overlay_texts::kLabelsPerObject + label);
}
