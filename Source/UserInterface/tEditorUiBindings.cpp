// The editor's menu function table: the 76 names in registration order, how each is carried out,
// and the name sort the object lists share.
#include "Source/UserInterface/tEditorUiBindings.h"

#include "Source/UserInterface/tMenuFunctionStandIns.h"
#include "kz/gameswf/kzFlashMenuHost.h"
#include "kz/swf/as_array.h"
#include "kz/swf/as_object.h"

#include <cctype>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

namespace editor_ui_table {

constexpr int32_t kDirect = kEditorDirectCall;
constexpr int32_t kRow0 = kEditorSettingsRow;
constexpr int32_t kRow5 = kEditorTrackRow;

} // namespace editor_ui_table

const EditorMenuFunction kEditorMenuFunctions[] = {
    {"setEditorMode", editor_ui_table::kRow0},
    {"ShowEditorMenu", editor_ui_table::kRow0},
    {"ShowEditor", editor_ui_table::kRow0},
    {"TestCustomTrack", editor_ui_table::kRow5},
    {"NewCustomTrack", editor_ui_table::kRow5},
    {"LoadCustomTrack", editor_ui_table::kRow5},
    {"LoadExampleTrack", editor_ui_table::kRow5},
    {"SaveCustomTrack", editor_ui_table::kRow5},
    {"SaveNewCustomTrack", editor_ui_table::kRow5},
    {"getTrackSettings", editor_ui_table::kDirect},
    {"setGameModeSettings", editor_ui_table::kRow0},
    {"setEnvironmentTimeOfDay", editor_ui_table::kRow0},
    {"setEnvironmentLongitude", editor_ui_table::kRow0},
    {"setEnvironmentWeatherCondition", editor_ui_table::kRow0},
    {"setEnvironmentCustomTimeSettings", editor_ui_table::kRow0},
    {"setEnvironmentCustomWeatherSettings", editor_ui_table::kRow0},
    {"setPlaylistSettings", editor_ui_table::kRow0},
    {"saveEnvironmentSettings", editor_ui_table::kRow0},
    {"getEditorSettings", editor_ui_table::kDirect},
    {"setEditorSettings", editor_ui_table::kRow0},
    {"exitEditorSettings", editor_ui_table::kRow0},
    {"addObject", editor_ui_table::kRow5},
    {"previewObject", editor_ui_table::kRow5},
    {"renameObjectGroup", editor_ui_table::kRow5},
    {"deleteObjectGroup", editor_ui_table::kRow5},
    {"randomizePreviewObjectColor", editor_ui_table::kRow0},
    {"setObjectProperties", editor_ui_table::kRow0},
    {"applyObjectProperties", editor_ui_table::kRow0},
    {"enterColorPicker", editor_ui_table::kRow0},
    {"exitColorPicker", editor_ui_table::kRow0},
    {"enterTakeScreenshot", editor_ui_table::kRow0},
    {"exitTakeScreenshot", editor_ui_table::kRow0},
    {"enterObjectPicker", editor_ui_table::kRow0},
    {"exitObjectPicker", editor_ui_table::kRow0},
    {"enterObjectMover", editor_ui_table::kRow0},
    {"exitObjectMover", editor_ui_table::kRow0},
    {"pauseEditor", editor_ui_table::kRow0},
    {"resumeEditor", editor_ui_table::kRow0},
    {"playMusicPreview", editor_ui_table::kRow0},
    {"stopMusicPreview", editor_ui_table::kRow0},
    {"getEditorHelpInfo", editor_ui_table::kDirect},
    {"getCurrentObjectProperties", editor_ui_table::kDirect},
    {"getObjectCategories", editor_ui_table::kDirect},
    {"getObjectsInCategory", editor_ui_table::kDirect},
    {"wasLowPerformance", editor_ui_table::kDirect},
    {"medalTimesEdited", editor_ui_table::kDirect},
    {"getMedalTimesForShareMenu", editor_ui_table::kDirect},
    {"isTrackMultiController", editor_ui_table::kDirect},
    {"openVirtualKeyboard", editor_ui_table::kRow0},
    {"CreateUndo", editor_ui_table::kRow0},
    {"deleteTrack", editor_ui_table::kRow0},
    {"renameTrack", editor_ui_table::kRow0},
    {"sortUserTracks", editor_ui_table::kDirect},
    {"getTracks", editor_ui_table::kDirect},
    {"getExampleTracks", editor_ui_table::kDirect},
    {"isTrackSaved", editor_ui_table::kDirect},
    {"isTestDrivePossible", editor_ui_table::kDirect},
    {"isTrackPlaced", editor_ui_table::kDirect},
    {"isSaveTrackPossible", editor_ui_table::kDirect},
    {"isSimulationEnabled", editor_ui_table::kDirect},
    {"setDebugIconVisibility", editor_ui_table::kRow0},
    {"isDebugIconVisibility", editor_ui_table::kDirect},
    {"setDebugKeysEnabled", editor_ui_table::kRow0},
    {"isDebugKeysEnabled", editor_ui_table::kDirect},
    {"getTestDriveBikeId", editor_ui_table::kDirect},
    {"setTestDriveBikeId", editor_ui_table::kRow5},
    {"resetTestdriveToLastCheckpoint", editor_ui_table::kRow0},
    {"previewSoundObject", editor_ui_table::kRow0},
    {"getEditorButtonInfos", editor_ui_table::kDirect},
    {"sendUICommand", editor_ui_table::kRow0},
    {"requestVideoPath", editor_ui_table::kDirect},
    {"requestReplayRender", editor_ui_table::kDirect},
    {"requestRenderVideoCancel", editor_ui_table::kDirect},
    {"requestYouTubeIt", editor_ui_table::kRow0},
    {"requestFacebookIt", editor_ui_table::kRow0},
    {"setToolbarFocused", editor_ui_table::kRow0},
};
// Counted here because the header declares the array without a bound, so code that sees only the
// declaration cannot take its size.
const uint32_t kEditorMenuFunctionCount = static_cast<uint32_t>(std::size(kEditorMenuFunctions));

namespace editor_ui_table {

struct EditorNativeTable {
    const MenuNativeBinding* bindings;
    // A reference, so the count is read when a lookup runs and not copied while this table is
    // being initialised.
    const uint32_t& count;
};
const EditorNativeTable kEditorNativeTables[] = {
    {kEditorTrackNatives, kEditorTrackNativeCount},
    {kEditorModeNatives, kEditorModeNativeCount},
    {kEditorEnvironmentNatives, kEditorEnvironmentNativeCount},
    {kEditorObjectNatives, kEditorObjectNativeCount},
    {kEditorSharingNatives, kEditorSharingNativeCount},
    {kEditorPropertyNatives, kEditorPropertyNativeCount},
};

struct EditorDelayedTable {
    const MenuDelayedBinding* bindings;
    const uint32_t& count;
};
const EditorDelayedTable kEditorDelayedTables[] = {
    {kEditorTrackDelayed, kEditorTrackDelayedCount},
    {kEditorModeDelayed, kEditorModeDelayedCount},
    {kEditorEnvironmentDelayed, kEditorEnvironmentDelayedCount},
    {kEditorObjectDelayed, kEditorObjectDelayedCount},
    {kEditorSharingDelayed, kEditorSharingDelayedCount},
    {kEditorPropertyDelayed, kEditorPropertyDelayedCount},
};

// A name no table holds answers with the menus' stand-in, which says so.
gameswf::as_c_function_ptr editorNative(const char* name)
{
    // The tables are searched in order and the first match wins. Wrapping the name in a
    // string_view makes == compare the characters instead of the two pointers.
    for (const EditorNativeTable& table : kEditorNativeTables)
        for (uint32_t i = 0; i < table.count; ++i)
            if (std::string_view(table.bindings[i].name) == name)
                return table.bindings[i].function;
    return menuFunctionNotBuilt;
}

DelayedMenuHandler editorDelayed(const char* name)
{
    for (const EditorDelayedTable& table : kEditorDelayedTables)
        for (uint32_t i = 0; i < table.count; ++i)
            if (std::string_view(table.bindings[i].name) == name)
                return table.bindings[i].handler;
    return delayedMenuFunctionNotBuilt;
}

// ---- Name sort ----

constexpr int32_t kInsertionSortBelow = 17;
// Tested before the level is raised: a sort started at depth 0 may partition at depths 0 to 41,
// and a range that is still long at depth 42 goes to the heap sort. This bounds the recursion when
// pivots split badly.
constexpr int32_t kHeapSortDepth = 41;

std::string entryName(const gameswf::as_value& entry)
{
    gameswf::as_value name;
    // An entry that is no object, or whose name stays undefined, counts as an empty name and so
    // sorts before every entry that has one.
    if (gameswf::as_object* object = entry.to_object())
        object->get_member("name", &name);
    return name.is_undefined() ? std::string() : name.to_string();
}

// -1, 0 or 1 as a is before, with or after b, letters folded to lower case.
int compareEntryNames(const gameswf::as_value& a, const gameswf::as_value& b)
{
    const std::string x = entryName(a);
    const std::string y = entryName(b);
    const size_t common = x.size() < y.size() ? x.size() : y.size();
    for (size_t i = 0; i < common; ++i) {
        // The cast matters: plain char may be signed, and tolower is undefined for negative values
        // other than EOF.
        const int cx = std::tolower(static_cast<unsigned char>(x[i]));
        const int cy = std::tolower(static_cast<unsigned char>(y[i]));
        if (cx != cy)
            return cx < cy ? -1 : 1;
    }
    // Reached when the shared length matches, so the shorter name goes first: "Ramp" against
    // "ramp10" gives -1. Digits compare as characters, which puts "Track10" before "track2".
    return x.size() == y.size() ? 0 : (x.size() < y.size() ? -1 : 1);
}

// The entries of one call, held as values while the sort moves them.
using EntryList = std::vector<gameswf::as_value>;

// Both ends are inclusive; an empty or one-entry range is left as it is.
void insertionSortEntries(EntryList& list, int32_t first, int32_t last)
{
    for (int32_t i = first + 1; i <= last; ++i) {
        // Kept as a copy because the first shift below overwrites its slot.
        gameswf::as_value moving = list[static_cast<size_t>(i)];
        int32_t j = i - 1;
        // The bound is tested first so that j is never used as an index below first. Only strictly
        // greater entries shift, so equal names keep their order within this step.
        while (j >= first && objectEntryNameGreater(list[static_cast<size_t>(j)], moving)) {
            list[static_cast<size_t>(j + 1)] = list[static_cast<size_t>(j)];
            --j;
        }
        list[static_cast<size_t>(j + 1)] = moving;
    }
}

// Restores a max-heap of count entries under root, provided both subtrees below it are heaps
// already. Root and child are positions relative to first, which is added only when the list is
// accessed.
void siftEntryDown(EntryList& list, int32_t first, int32_t root, int32_t count)
{
    for (;;) {
        int32_t child = 2 * root + 1;
        if (child >= count)
            return;
        // Picks the larger of the two children, so that the one moved up is not less than its
        // sibling. The last parent may have a single child, hence the bound check.
        if (child + 1 < count &&
            objectEntryNameLess(list[static_cast<size_t>(first + child)], list[static_cast<size_t>(first + child + 1)]))
            ++child;
        if (!objectEntryNameLess(list[static_cast<size_t>(first + root)], list[static_cast<size_t>(first + child)]))
            return;
        std::swap(list[static_cast<size_t>(first + root)], list[static_cast<size_t>(first + child)]);
        root = child;
    }
}

void heapSortEntries(EntryList& list, int32_t first, int32_t last)
{
    const int32_t count = last - first + 1;
    // Starts at the last position with a child and works back to the top, so the subtrees are
    // heaps before their parent is sifted. With 20 entries that is position 9, whose only child is
    // 19; positions 10 to 19 are leaves.
    for (int32_t root = count / 2 - 1; root >= 0; --root)
        siftEntryDown(list, first, root, count);
    // The top is the largest entry left; it moves to the end of the heap, which then shrinks by
    // one so the placed entry is not touched again.
    for (int32_t end = count - 1; end > 0; --end) {
        std::swap(list[static_cast<size_t>(first)], list[static_cast<size_t>(first + end)]);
        siftEntryDown(list, first, 0, end);
    }
}

void sortEntryRange(EntryList& list, int32_t first, int32_t last, int32_t depth)
{
    // Each pass splits the range and continues with its right part, until the rest is short enough
    // for the insertion sort.
    while (last - first + 1 >= kInsertionSortBelow) {
        if (depth > kHeapSortDepth) {
            heapSortEntries(list, first, last);
            return;
        }
        ++depth;
        // Hoare's partition around the middle entry.
        const gameswf::as_value pivot = list[static_cast<size_t>(first + (last - first) / 2)];
        // The pivot was taken as a copy, since the swaps below may move the middle entry out of
        // its slot.
        int32_t i = first;
        int32_t j = last;
        while (i <= j) {
            // Neither scan checks the range's ends. On the first pass the pivot's own entry stops
            // both, and later the entries already swapped to either side do.
            while (objectEntryNameLess(list[static_cast<size_t>(i)], pivot))
                ++i;
            while (objectEntryNameGreater(list[static_cast<size_t>(j)], pivot))
                --j;
            // Equality counts too: when both scans stop on the same entry, the indices must still
            // step past each other or the outer loop would not end.
            if (i <= j) {
                std::swap(list[static_cast<size_t>(i)], list[static_cast<size_t>(j)]);
                ++i;
                --j;
            }
        }
        // The left part recurses, the right part goes on in this loop.
        if (first < j)
            sortEntryRange(list, first, j, depth);
        // Here j is below i, and an entry left between them equals the pivot and is already in
        // place. Depth was raised before the split, so both parts carry the same level.
        first = i;
    }
    insertionSortEntries(list, first, last);
}

} // namespace editor_ui_table

const gameswf::as_value& MenuArgumentStack::pop()
{
    // Static because pop returns a reference, which must stay valid after the call.
    static const gameswf::as_value undefined;
    if (m_left == 0)
        return undefined;
    // Lowered before the read, as m_left is a count and not an index: a call with three arguments
    // yields 2, 1, 0 and then undefined.
    --m_left;
    return m_call.get(m_left);
}

// This and its counterpart below rest on the same comparison, so the partition's two scans cannot
// disagree about a pair; for equal names both are false.
bool objectEntryNameLess(const gameswf::as_value& a, const gameswf::as_value& b)
{
    return editor_ui_table::compareEntryNames(a, b) < 0;
}

bool objectEntryNameGreater(const gameswf::as_value& a, const gameswf::as_value& b)
{
    return editor_ui_table::compareEntryNames(a, b) > 0;
}

void sortObjectEntriesByName(gameswf::as_array& entries, int32_t first, int32_t last, int32_t depth)
{
    // Last is inclusive, so with five entries 4 is accepted and 5 refused. A single entry needs no
    // sorting and also returns here.
    if (first < 0 || last >= entries.size() || first >= last)
        return;
    // The range is sorted in a separate list and written back once finished. List position 0
    // stands for first: for entries 3 to 7, list[2] returns to index 5.
    editor_ui_table::EntryList list;
    list.reserve(static_cast<size_t>(last - first + 1));
    for (int32_t i = first; i <= last; ++i)
        list.push_back(entries.at(i));
    // The caller's depth is the starting level: 0 allows all the partition levels, while a value
    // above 41 sends 17 or more entries straight to the heap sort.
    editor_ui_table::sortEntryRange(list, 0, last - first, depth);
    for (int32_t i = first; i <= last; ++i)
        entries.set_at(i, list[static_cast<size_t>(i - first)]);
}

void registerEditorUiBindings(kz::FlashMenuHost* host)
{
    for (const EditorMenuFunction& function : kEditorMenuFunctions) {
        const kz::String name(function.name);
        // Only the direct-call marker selects a native; any other value is passed on as the queue
        // row. The native registration takes no host, so the host matters to the delayed names
        // alone.
        if (function.row == kEditorDirectCall)
            kz::FlashMenuHost::registerNativeFunction(name.getData(), editor_ui_table::editorNative(function.name));
        else
            registerDelayedMenuFunction(host, name.getData(), editor_ui_table::editorDelayed(function.name),
                                        function.row);
    }
}
