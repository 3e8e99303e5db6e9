/*
 * Shows the bits of the editor's filter word as toggle rows and writes changes back. A row is
 * built through readFilter, while a change arrives in applyFilter, which finds the bit by id,
 * stores the new word in the editor and sends it to the menu. The bits are inverted: a set bit
 * means the row is off. The editor holds the word; the one piece of state kept here is the refresh
 * counter.
 */
#include "Source/gameplay/Editor/Properties/tAreaSelectorRows.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/gameplay/Editor/Properties/tTriggerNodeRows.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/tGameBase.h"

#include <atomic>

namespace area_selector_rows {

using PropertyProtocol::ResolveItself;
using PropertyProtocol::ToggleRow;

std::atomic<int32_t> g_filterRefreshes{0};

Editor* editor()
{
    GameBase* game = GameBase::getInstance();
    return game != nullptr ? game->m_pEditor : nullptr;
}

// On while the filter's bit is clear; the members only bring their bindings.
template <uint32_t Bit>
bool readFilter(const kz::BaseObject*)
{
    const Editor* owner = editor();
    // Without an editor the filter reads as on, the same as a clear bit.
    return owner == nullptr || (owner->areaSelectorFilters() & Bit) == 0;
}

// The write callbacks stay null because registerRows gives these ids applyFilter as their setter.
#define AREA_SELECTOR_ROW(id, bit) {id, 0, true, true, ResolveItself, readFilter<bit>, nullptr, nullptr, nullptr, false}
const ToggleRow kFilters[] = {
    AREA_SELECTOR_ROW(OBJECT_PROPERTY_ID_AREA_SELECTOR_FILTER0, 0x01u),
    AREA_SELECTOR_ROW(OBJECT_PROPERTY_ID_AREA_SELECTOR_FILTER1, 0x02u),
    AREA_SELECTOR_ROW(OBJECT_PROPERTY_ID_AREA_SELECTOR_FILTER2, 0x04u),
    AREA_SELECTOR_ROW(OBJECT_PROPERTY_ID_AREA_SELECTOR_FILTER3, 0x08u),
    AREA_SELECTOR_ROW(OBJECT_PROPERTY_ID_AREA_SELECTOR_FILTER4, 0x10u),
    AREA_SELECTOR_ROW(OBJECT_PROPERTY_ID_AREA_SELECTOR_FILTER5, 0x20u),
    AREA_SELECTOR_ROW(OBJECT_PROPERTY_ID_AREA_SELECTOR_FILTER6, 0x40u),
    AREA_SELECTOR_ROW(OBJECT_PROPERTY_ID_AREA_SELECTOR_FILTER7, 0x80u),
};
#undef AREA_SELECTOR_ROW

// Parallel to kFilters: entry i is the bit that row i reads, so a row added, removed or moved
// there needs the same change here.
constexpr uint32_t kBits[] = {0x01u, 0x02u, 0x04u, 0x08u, 0x10u, 0x20u, 0x40u, 0x80u};

// Ignores the group: 0 switches the filter off (its bit set), any other value on. The whole word
// goes to the menu in any case.
void applyFilter(ObjectGroup&, int32_t propertyId, float value)
{
    Editor* owner = editor();
    if (owner == nullptr)
        return;
    // With the word at 0x05, switching FILTER1 off gives 0x07; switching FILTER0 on after that
    // gives 0x06.
    uint32_t filters = owner->areaSelectorFilters();
    if (const uint32_t bit = AreaSelectorRows::filterBit(propertyId))
        GameUtils::setFlag32(filters, value == 0.0f, bit);
    owner->setAreaSelectorFilters(filters);
    // Counts each pass that found an editor, even one whose id matched no filter and left the word
    // as it was.
    ++g_filterRefreshes;
    // The property sheet in the menu shows the new word; no filter row is selected.
    FlashCallBacks::refreshFilters(static_cast<int32_t>(filters), -1);
}

} // namespace area_selector_rows

uint32_t AreaSelectorRows::filterBit(int32_t propertyId)
{
    using namespace area_selector_rows;
    for (size_t i = 0; i < std::size(kFilters); ++i)
        if (kFilters[i].id == propertyId)
            return kBits[i];
    return 0;
}

int32_t AreaSelectorRows::getFilterRefreshCount()
{
    return area_selector_rows::g_filterRefreshes.load();
}

void AreaSelectorRows::registerRows()
{
    using namespace area_selector_rows;
    TriggerNodeRows::registerBuilders<kFilters>();
    for (const ToggleRow& row : kFilters)
        ObjectPropertyRegistry::registerFloatSetter(row.id, applyFilter);
}
