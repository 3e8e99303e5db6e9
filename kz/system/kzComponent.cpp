/*
 * Supplies component defaults: configure does nothing unless overridden, and parameter reads
 * outside the table yield empty text.
 */
#include "kz/system/kzComponent.h"

namespace kz {

void Component::configure(const String&, ConfigLoader&) {}

const String& Component::parameterText(const SettingArray<SettingValue>& table, int index)
{
    // Static because callers receive a reference that must outlive the call.
    static const String kEmpty;
    if (index < 0 || index >= table.getCount())
        return kEmpty;
    return table[index].text;
}

bool Component::parameterIs(const Settings& settings, int index, const char* text)
{
    return parameterText(settings, index).equals(text);
}

} // namespace kz
