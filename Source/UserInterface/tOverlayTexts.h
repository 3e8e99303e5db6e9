#pragma once

#include "kz/base/kzMatrix.h"
#include "kz/base/kzString.h"
#include "kz/base/kzVector3.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace kz {
class BaseObject;
}

// Up to three values formatted into an overlay text.
struct OverlayValues {
    float values[3] = {};
    int32_t count = 0;
};

// One text the game lays over the 3D view through the menus, at a place of the 1280 x 720 menu
// space: what "MenuManager.execute.showOverlayTexts" sends for it.
struct OverlayTextEntry {
    // The label's identity for the menus: never an address (overlayLabelId).
    int32_t m_id = 0;
    // The localisation id of the text; empty: the literal text is shown.
    kz::String m_textId;
    kz::String m_text;
    float m_values[3] = {};
    // 0 to 3: how many values the text takes as a format.
    int32_t m_valueCount = 0;
    float m_x = 0.0f;
    float m_y = 0.0f;
    // z / w of the projected point; kept, not sent.
    float m_depth = 0.0f;
    float m_scale = 1.0f;
    float m_alpha = 1.0f;
};

// How world positions reach the menu space this frame: the main camera's matrices and the
// stretch of the display's shape against 16:9 (r = height x 16 / (width x 9)).
struct OverlayView {
    kz::Matrix<float> viewProjection;
    // The projection's vertical scale (row 1, column 1).
    float verticalScale = 1.0f;
    float aspectCorrection = 1.0f;
};

// The place, scale and alpha of a text of the size at the world position, lifted by the
// vertical offset times its scale. False when the text is dropped: too small (scale below 0.1),
// behind the camera, or more than 140 units outside the menu space.
bool projectOverlayText(const OverlayView& view, const kz::Vector3<float>& position, float size, float verticalOffset,
                        OverlayTextEntry& entry);

// The process-wide list of the frame's overlay texts: written by the editor's displays on the
// Render row, sent and emptied by the menu update on the Menu row. One lock guards appending,
// sorting and sending; the sender holds it while it calls the movie, and writers never take the
// menu player's lock, so the order is always this list first. A frame keeps at most kMaxEntries
// texts: further writes are dropped, with one log line a frame.
class OverlayTextList {
public:
    static constexpr int32_t kMaxEntries = 4096;
    // The texts that reach the menus a frame: the ones with the largest scale.
    static constexpr int32_t kMaxSent = 31;
    // The longest text sent.
    static constexpr int32_t kMaxTextLength = 512;

    OverlayTextList();
    OverlayTextList(const OverlayTextList&) = delete;
    OverlayTextList& operator=(const OverlayTextList&) = delete;

    // False (the text dropped) when the frame's list is full.
    bool append(const OverlayTextEntry& entry);
    int32_t getCount() const;
    // Empties the list; its room stays for the next frame.
    void clear();
    // Sorted by scale, largest first; then, while the menus are ready, the at most kMaxSent
    // largest are handed to the sender from the smallest of them to the largest, each with its
    // shown text, and the list is emptied. An empty list sends nothing; while the menus are not
    // ready the list is kept as it is.
    using Sender = std::function<void(const OverlayTextEntry* const* entries, const kz::String* texts, int32_t count)>;
    void send(bool menusReady, const Sender& sender);

private:
    // The shown text of an entry: the localised text of its id (else its literal text), with its
    // values formatted in when it takes any, at most kMaxTextLength bytes. A text that does not
    // fit its values is shown as written, with one log line per text id (or literal text) for the
    // process. Called with the lock held.
    void makeShownText(const OverlayTextEntry& entry, kz::String& out);

    mutable std::mutex m_lock;
    std::vector<OverlayTextEntry> m_entries;
    int32_t m_count = 0;
    bool m_dropLogged = false;
    std::unordered_set<uint32_t> m_refusedFormats;
    std::vector<const OverlayTextEntry*> m_sorted;
    kz::String m_shown[kMaxSent];
};

// Made empty with room for two entries on first use (during the bindings' start-up).
OverlayTextList& overlayTextList();

// The view of the game's main camera, false while no text may be added: no camera, or the
// editor test-drives the track or takes its screenshot.
bool currentOverlayView(OverlayView& view);

// The four writers: a text at a world position with a size, projected through the main camera
// into the frame's list (nothing when it is dropped). The id is the label's (overlayLabelId).
// The localised text of the id, lifted by the vertical offset times its scale.
void addOverlayText(const kz::Vector3<float>& position, float size, int32_t id, const char* textId,
                    float verticalOffset = 0.0f);
// The localised text of the id as a format with the values.
void addOverlayFormattedText(const kz::Vector3<float>& position, float size, int32_t id, const char* textId,
                             const OverlayValues& values);
// A literal text.
void addOverlayPlainText(const kz::Vector3<float>& position, float size, int32_t id, const kz::String& text);
// A literal text as a format with the values.
void addOverlayPlainFormattedText(const kz::Vector3<float>& position, float size, int32_t id, const kz::String& format,
                                  const OverlayValues& values);

// Label ids: label 0 to 2 of an object is its handle in the game track's handle table x 4 + the
// label; label of the index-th thing that is no object (a driving line's control point) is
// -1 - (index x 4 + label). Ids are exact as menu numbers and never name an address.
int32_t overlayLabelId(kz::BaseObject* object, int32_t label = 0);
int32_t overlayUnownedLabelId(int32_t index, int32_t label = 0);
