/*
 * Reduces a colour setter's list to one colour, testing both the list and its slot count before
 * indexing.
 */
#include "Source/gameplay/Editor/Properties/tRecordRows.h"

bool RecordRows::firstColorOf(const ObjectColorList& colors, kz::Color& color)
{
    if (colors.getCount() == 0 || colors[0].count == 0)
        return false;
    const ColorSlot& slot = colors[0].slots[0];
    color = kz::Color(slot.r, slot.g, slot.b, slot.a);
    return true;
}
