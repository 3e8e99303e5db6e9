#pragma once

// The widget kinds of the object-properties sheet beside the colour widget. Every constructor
// stores its arguments unchanged; lists are copied in and freed with the widget.

#include <cstdint>
#include <vector>

#include "Source/gameplay/Editor/tObjectProperty.h"

// Kind 0: an on/off switch.
class ObjectPropertyToggle : public ObjectProperty {
public:
    ObjectPropertyToggle(int32_t propertyId, int32_t page, const kz::String* nameText, const kz::String* descText,
                         int32_t widgetStatus, bool widgetValue, bool bindable, TriggerSystem::DataSource* binding,
                         bool widgetDefault, int32_t key);

    gameswf::as_value exportToFlash() const override;

    bool value = false;
    bool datasource = false; // the property may be bound to a data source in the menu
    TriggerSystem::DataSource* dataSourceBinding = nullptr; // the bound node, not owned
    bool defaultValue = false;
};

// Kind 1: a slider over an integer range. Builders construct it with the base fields and then
// fill the rest.
template <typename T>
class ObjectPropertySlider : public ObjectProperty {
public:
    ObjectPropertySlider(int32_t propertyId, int32_t page, const kz::String* nameText, const kz::String* descText,
                         int32_t widgetStatus, int32_t key)
        : ObjectProperty(propertyId, page, KindSlider, nameText, descText, widgetStatus, key)
    {
    }

    gameswf::as_value exportToFlash() const override
    {
        const int32_t stepNumber = static_cast<int32_t>(step);
        return exportNumbers({static_cast<int32_t>(value), datasource, dataSourceBinding, static_cast<int32_t>(min),
                              static_cast<int32_t>(max), &stepNumber, static_cast<int32_t>(defaultValue), unit});
    }

    T value = T();
    bool datasource = false;
    TriggerSystem::DataSource* dataSourceBinding = nullptr;
    T min = T();
    T max = T();
    T step = T();
    T defaultValue = T();
    int32_t unit = UnitPlain;
};

// Kind 2: a row of choices; value is the index of the chosen item.
class ObjectPropertyTab : public ObjectProperty {
public:
    ObjectPropertyTab(int32_t propertyId, int32_t page, const kz::String* nameText, const kz::String* descText,
                      int32_t widgetStatus, const std::vector<PropertyTabItem>& tabItems, int32_t widgetValue,
                      bool bindable, TriggerSystem::DataSource* binding, int32_t widgetDefault, int32_t key);

    gameswf::as_value exportToFlash() const override;

    int32_t value = 0;
    bool datasource = false;
    TriggerSystem::DataSource* dataSourceBinding = nullptr;
    int32_t defaultValue = 0;
    std::vector<PropertyTabItem> items;
};

// Kind 4: the current target objects of the property (not owned).
class ObjectPropertyObjectPicker : public ObjectProperty {
public:
    ObjectPropertyObjectPicker(int32_t propertyId, int32_t page, const kz::String* nameText,
                               const kz::String* descText, int32_t widgetStatus,
                               const std::vector<kz::BaseObject*>& targets, int32_t key);

    gameswf::as_value exportToFlash() const override;

    std::vector<kz::BaseObject*> objects;
};

// Kind 6: a time in ticks, 60 a second.
class ObjectPropertyTicks : public ObjectProperty {
public:
    ObjectPropertyTicks(int32_t propertyId, int32_t page, const kz::String* nameText, const kz::String* descText,
                        int32_t widgetStatus, int32_t widgetValue, bool bindable, TriggerSystem::DataSource* binding,
                        int32_t minimum, int32_t maximum, int32_t widgetDefault, int32_t key);

    gameswf::as_value exportToFlash() const override;

    int32_t value = 0;
    bool datasource = false;
    TriggerSystem::DataSource* dataSourceBinding = nullptr;
    int32_t defaultValue = 0;
    int32_t min = 0;
    int32_t max = 0;
};

// Kind 7: an action button.
class ObjectPropertyButton : public ObjectProperty {
public:
    ObjectPropertyButton(int32_t propertyId, int32_t page, const kz::String* nameText, const kz::String* descText,
                         int32_t widgetStatus, bool flag, int32_t key);

    gameswf::as_value exportToFlash() const override;

    bool data = false;
};

// Kind 9: a move handle.
class ObjectPropertyMover : public ObjectProperty {
public:
    ObjectPropertyMover(int32_t propertyId, int32_t page, const kz::String* nameText, const kz::String* descText,
                        int32_t widgetStatus, bool flag, int32_t key);

    gameswf::as_value exportToFlash() const override;

    bool data = false;
};

// Kind 8: a link that opens a page of the sheet.
class ObjectPropertyLink : public ObjectProperty {
public:
    ObjectPropertyLink(int32_t propertyId, int32_t page, const kz::String* nameText, const kz::String* descText,
                       int32_t widgetStatus, int32_t linkedPage, int32_t key);

    gameswf::as_value exportToFlash() const override;

    int32_t targetPage = 0;
};

// Kind 10: an open-ended number stepped up and down. Built like the slider.
template <typename T>
class ObjectPropertyValueScroller : public ObjectProperty {
public:
    ObjectPropertyValueScroller(int32_t propertyId, int32_t page, const kz::String* nameText,
                                const kz::String* descText, int32_t widgetStatus, int32_t key)
        : ObjectProperty(propertyId, page, KindValueScroller, nameText, descText, widgetStatus, key)
    {
    }

    gameswf::as_value exportToFlash() const override
    {
        return exportNumbers({static_cast<int32_t>(value), datasource, dataSourceBinding, static_cast<int32_t>(min),
                              static_cast<int32_t>(max), nullptr, static_cast<int32_t>(defaultValue), unit});
    }

    T value = T();
    bool datasource = false;
    TriggerSystem::DataSource* dataSourceBinding = nullptr;
    T min = T();
    T max = T();
    T defaultValue = T();
    int32_t unit = UnitPlain;
};

// Kind 11: a selector, which carries nothing besides the base.
class ObjectPropertySelector : public ObjectProperty {
public:
    ObjectPropertySelector(int32_t propertyId, int32_t page, const kz::String* nameText, const kz::String* descText,
                           int32_t widgetStatus, int32_t key);

    gameswf::as_value exportToFlash() const override;
};
