/*
 * Constructors of the widget kinds that aren't templates. Each passes its own kind constant to the
 * base with the id, page, texts, status and key, and keeps the rest in fields that exportToFlash
 * later reads. Nothing is checked or clamped here, so the caller must pass values that fit
 * together.
 */
#include "Source/gameplay/Editor/tObjectPropertyKinds.h"

// The bindable flag and the binding are stored independently. The export names the bound object
// only when the flag is true and the binding isn't null.
ObjectPropertyToggle::ObjectPropertyToggle(int32_t propertyId, int32_t page, const kz::String* nameText,
                                           const kz::String* descText, int32_t widgetStatus, bool widgetValue,
                                           bool bindable, TriggerSystem::DataSource* binding, bool widgetDefault,
                                           int32_t key)
    : ObjectProperty(propertyId, page, KindToggle, nameText, descText, widgetStatus, key), value(widgetValue),
      datasource(bindable), dataSourceBinding(binding), defaultValue(widgetDefault)
{
}

// The value isn't compared with the number of items, so an index past the end is kept as given.
ObjectPropertyTab::ObjectPropertyTab(int32_t propertyId, int32_t page, const kz::String* nameText,
                                     const kz::String* descText, int32_t widgetStatus,
                                     const std::vector<PropertyTabItem>& tabItems, int32_t widgetValue, bool bindable,
                                     TriggerSystem::DataSource* binding, int32_t widgetDefault, int32_t key)
    : ObjectProperty(propertyId, page, KindTab, nameText, descText, widgetStatus, key), value(widgetValue),
      datasource(bindable), dataSourceBinding(binding), defaultValue(widgetDefault), items(tabItems)
{
}

// Only the list of pointers is copied. The objects must still exist when the widget is exported,
// since their handles are looked up then.
ObjectPropertyObjectPicker::ObjectPropertyObjectPicker(int32_t propertyId, int32_t page, const kz::String* nameText,
                                                       const kz::String* descText, int32_t widgetStatus,
                                                       const std::vector<kz::BaseObject*>& targets, int32_t key)
    : ObjectProperty(propertyId, page, KindObjectPicker, nameText, descText, widgetStatus, key), objects(targets)
{
}

// The range and the default are all int32_t, so swapped arguments compile without complaint. The
// value isn't forced into the range: 500 with a maximum of 300 stays 500.
ObjectPropertyTicks::ObjectPropertyTicks(int32_t propertyId, int32_t page, const kz::String* nameText,
                                         const kz::String* descText, int32_t widgetStatus, int32_t widgetValue,
                                         bool bindable, TriggerSystem::DataSource* binding, int32_t minimum,
                                         int32_t maximum, int32_t widgetDefault, int32_t key)
    : ObjectProperty(propertyId, page, KindTicks, nameText, descText, widgetStatus, key), value(widgetValue),
      datasource(bindable), dataSourceBinding(binding), defaultValue(widgetDefault), min(minimum), max(maximum)
{
}

// The flag is what the export sends as "data".
ObjectPropertyButton::ObjectPropertyButton(int32_t propertyId, int32_t page, const kz::String* nameText,
                                           const kz::String* descText, int32_t widgetStatus, bool flag, int32_t key)
    : ObjectProperty(propertyId, page, KindButton, nameText, descText, widgetStatus, key), data(flag)
{
}

ObjectPropertyMover::ObjectPropertyMover(int32_t propertyId, int32_t page, const kz::String* nameText,
                                         const kz::String* descText, int32_t widgetStatus, bool flag, int32_t key)
    : ObjectProperty(propertyId, page, KindMover, nameText, descText, widgetStatus, key), data(flag)
{
}

// Two pages are involved: the base receives page, while linkedPage is the one exported as the
// link's target.
ObjectPropertyLink::ObjectPropertyLink(int32_t propertyId, int32_t page, const kz::String* nameText,
                                       const kz::String* descText, int32_t widgetStatus, int32_t linkedPage,
                                       int32_t key)
    : ObjectProperty(propertyId, page, KindLink, nameText, descText, widgetStatus, key), targetPage(linkedPage)
{
}

// Exists to set the kind; there is nothing else to store.
ObjectPropertySelector::ObjectPropertySelector(int32_t propertyId, int32_t page, const kz::String* nameText,
                                               const kz::String* descText, int32_t widgetStatus, int32_t key)
    : ObjectProperty(propertyId, page, KindSelector, nameText, descText, widgetStatus, key)
{
}
