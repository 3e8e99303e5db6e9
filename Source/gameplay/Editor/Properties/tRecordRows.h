#pragma once

// What the rows over the track's records (lights, cameras, area conditions) share beside the
// protocol: rows whose default depends on the group's reference member or on the track, pickers
// of one object, and the colour a colour setter receives.

#include "Source/gameplay/Editor/Properties/tTriggerNodeRows.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "kz/base/kzColor.h"

namespace RecordRows {

// A row's default, from the group (its reference member or the track) and the id.
using DefaultOf = int32_t (*)(ObjectGroup& group, int32_t propertyId);

inline void setDefault(PropertyProtocol::ToggleRow& row, int32_t value)
{
    row.defaultValue = value != 0;
}
inline void setDefault(PropertyProtocol::TabRow& row, int32_t itemId)
{
    row.defaultItemId = itemId;
}
inline void setDefault(PropertyProtocol::SliderRow& row, int32_t value)
{
    row.defaultValue = value;
}

// The table's row of the id built with the default the group gives.
template <auto& Rows, DefaultOf Default>
ObjectProperty* buildWithDefault(ObjectGroup& group, int32_t propertyId)
{
    const auto* found = PropertyProtocol::findRowOf(Rows, propertyId);
    if (found == nullptr)
        return nullptr;
    auto row = *found;
    setDefault(row, Default(group, propertyId));
    return TriggerNodeRows::buildRow(group, row);
}

// Builders with the group's defaults and float setters (toggles, sliders).
template <auto& Rows, DefaultOf Default>
void registerFloatRows()
{
    for (const auto& row : Rows) {
        ObjectPropertyRegistry::registerBuilder(row.id, buildWithDefault<Rows, Default>);
        ObjectPropertyRegistry::registerFloatSetter(row.id, TriggerNodeRows::applyTableRow<Rows, float>);
    }
}
// Builders with the group's defaults and integer setters (tabs).
template <auto& Rows, DefaultOf Default>
void registerIntRows()
{
    for (const auto& row : Rows) {
        ObjectPropertyRegistry::registerBuilder(row.id, buildWithDefault<Rows, Default>);
        ObjectPropertyRegistry::registerIntSetter(row.id, TriggerNodeRows::applyTableRow<Rows, int32_t>);
    }
}

// ---- Pickers of one object: a list of it, or an empty list when there is none ----
struct PickerRow {
    int32_t id = 0;
    int32_t page = 0;
    // The object a member shows, or null.
    kz::BaseObject* (*read)(const kz::BaseObject* member) = nullptr;
    // Stores the list's first object (null for an empty list) in a member.
    void (*write)(kz::BaseObject* member, kz::BaseObject* object) = nullptr;
    bool resendsSheet = false;
};

template <auto& Rows>
ObjectProperty* buildPickerRow(ObjectGroup& group, int32_t propertyId)
{
    const PickerRow* row = PropertyProtocol::findRowOf(Rows, propertyId);
    if (row == nullptr)
        return nullptr;
    return PropertyProtocol::buildPicker(group, row->id, row->page, PropertyProtocol::ResolveItself,
                                         [row](kz::BaseObject* member, std::vector<kz::BaseObject*>& targets) {
                                             if (kz::BaseObject* object = row->read(member))
                                                 targets.push_back(object);
                                         });
}

template <auto& Rows>
void applyPickerRow(ObjectGroup& group, int32_t propertyId, const ObjectGroup::TargetList& objects)
{
    const PickerRow* row = PropertyProtocol::findRowOf(Rows, propertyId);
    if (row == nullptr)
        return;
    kz::BaseObject* first = objects.isEmpty() ? nullptr : objects[0];
    for (kz::BaseObject* member : group.getMembers())
        row->write(member, first);
    if (row->resendsSheet)
        PropertyProtocol::resendSheet();
}

template <auto& Rows>
void registerPickerRows()
{
    for (const PickerRow& row : Rows) {
        ObjectPropertyRegistry::registerBuilder(row.id, buildPickerRow<Rows>);
        ObjectPropertyRegistry::registerObjectListSetter(row.id, applyPickerRow<Rows>);
    }
}

// The four components of the first colour slot of the list's first record; false for an empty
// list (nothing is changed then).
bool firstColorOf(const ObjectColorList& colors, kz::Color& color);

} // namespace RecordRows
