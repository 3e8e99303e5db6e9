/*
 * Builds one property widget of each listed kind through a table of cases and checks that the
 * constructor arguments come out in the right fields. A single loop runs the table: it makes the
 * widget, compares the fields that all kinds share, then calls the case's own check on the fields
 * that only this kind has. Two further tests cover the tab widget, namely that it keeps its own
 * item list and how an item's id is turned into its index. No track or editor is started here.
 */
#include "Source/gameplay/Editor/tObjectPropertyColor.h"
#include "Source/gameplay/Editor/tObjectPropertyKinds.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace property_widget_kinds_test {

// The widgets keep pointers to these strings, as the loop compares addresses, so a Texts must
// outlive each widget made from it.
struct Texts {
    kz::String name{"NAME"};
    kz::String desc{"DESC"};
};

// make returns a raw pointer that the caller has to own. check gets the widget as its base type
// and casts it with static_cast, which tests nothing at run time, so the make and check of one
// case must name the same class.
struct KindCase {
    const char* name;
    int32_t type;
    std::function<ObjectProperty*(const Texts&)> make;
    // Checks of the kind's own fields.
    std::function<void(const ObjectProperty&)> check;
};

// Every kind keeps the base arguments (id 7, page 2, status 0, sort key 99) and its own.
TEST(PropertyWidgetKinds, EachKindKeepsItsArguments)
{
    // Made-up addresses that the checks only compare. They are not null and differ from each
    // other, so a pointer that got lost or mixed up would show.
    auto* bindingNode = reinterpret_cast<TriggerSystem::DataSource*>(0x1000);
    auto* target = reinterpret_cast<kz::BaseObject*>(0x2000);
    const KindCase cases[] = {
        {"toggle", ObjectProperty::KindToggle,
         [&](const Texts& t) {
             // The value is true and the default is false, so the check would notice if the two
             // were swapped.
             return new ObjectPropertyToggle(7, 2, &t.name, &t.desc, 0, true, true, bindingNode, false, 99);
         },
         [&](const ObjectProperty& w) {
             const auto& toggle = static_cast<const ObjectPropertyToggle&>(w);
             EXPECT_TRUE(toggle.value);
             EXPECT_TRUE(toggle.datasource);
             EXPECT_EQ(toggle.dataSourceBinding, bindingNode);
             EXPECT_FALSE(toggle.defaultValue);
         }},
        {"slider", ObjectProperty::KindSlider,
         [](const Texts& t) {
             // The slider's constructor takes the shared arguments only; value, step and unit are
             // plain fields filled in afterwards.
             auto* slider = new ObjectPropertySlider<int>(7, 2, &t.name, &t.desc, 0, 99);
             slider->value = 5;
             slider->step = 2;
             slider->unit = ObjectProperty::UnitLength;
             return slider;
         },
         [](const ObjectProperty& w) {
             const auto& slider = static_cast<const ObjectPropertySlider<int>&>(w);
             EXPECT_EQ(slider.value, 5);
             EXPECT_EQ(slider.step, 2);
             // Compared with the bare number, so this also pins the numeric value of UnitLength.
             EXPECT_EQ(slider.unit, 7);
             EXPECT_EQ(slider.dataSourceBinding, nullptr);
         }},
        {"tab", ObjectProperty::KindTab,
         [&](const Texts& t) {
             // This list dies when the lambda returns, so the check can read the items later only
             // because the widget holds a copy.
             const std::vector<PropertyTabItem> items = {{10, &t.name}, {20, &t.desc}};
             return new ObjectPropertyTab(7, 2, &t.name, &t.desc, 0, items, 1, false, nullptr, 0, 99);
         },
         [](const ObjectProperty& w) {
             const auto& tab = static_cast<const ObjectPropertyTab&>(w);
             ASSERT_EQ(tab.items.size(), 2u);
             EXPECT_EQ(tab.items[1].id, 20);
             EXPECT_EQ(tab.value, 1);
             EXPECT_FALSE(tab.datasource);
         }},
        {"colour", ObjectProperty::KindColor,
         [](const Texts& t) {
             // Two part ids with two colours. Only the colour at index 1 is given an id, and the
             // check reads that same index after the set has been copied into the widget.
             ColorSet set;
             set.partIds = {3, 4};
             set.partColors.resize(2);
             set.partColors[1].colorId = 1;
             return new ObjectPropertyColor(7, 2, &t.name, &t.desc, 0, std::vector<ColorSet>{set}, 99);
         },
         [](const ObjectProperty& w) {
             const auto& colour = static_cast<const ObjectPropertyColor&>(w);
             ASSERT_EQ(colour.colorSets.size(), 1u);
             EXPECT_EQ(colour.colorSets[0].partIds, (std::vector<uint32_t>{3, 4}));
             EXPECT_EQ(colour.colorSets[0].partColors[1].colorId, 1);
         }},
        {"object picker", ObjectProperty::KindObjectPicker,
         [&](const Texts& t) {
             return new ObjectPropertyObjectPicker(7, 2, &t.name, &t.desc, 0, std::vector<kz::BaseObject*>{target}, 99);
         },
         [&](const ObjectProperty& w) {
             EXPECT_EQ(static_cast<const ObjectPropertyObjectPicker&>(w).objects,
                       (std::vector<kz::BaseObject*>{target}));
         }},
        {"ticks", ObjectProperty::KindTicks,
         [](const Texts& t) {
             // Value 120, least 1, most 216000 and default 60 all differ, so any two of them
             // swapped would fail the check.
             return new ObjectPropertyTicks(7, 2, &t.name, &t.desc, 0, 120, true, nullptr, 1, 216000, 60, 99);
         },
         [](const ObjectProperty& w) {
             const auto& ticks = static_cast<const ObjectPropertyTicks&>(w);
             EXPECT_EQ(ticks.value, 120);
             EXPECT_EQ(ticks.min, 1);
             EXPECT_EQ(ticks.max, 216000);
             EXPECT_EQ(ticks.defaultValue, 60);
         }},
        {"button", ObjectProperty::KindButton,
         [](const Texts& t) { return new ObjectPropertyButton(7, 2, &t.name, &t.desc, 0, true, 99); },
         [](const ObjectProperty& w) { EXPECT_TRUE(static_cast<const ObjectPropertyButton&>(w).data); }},
        {"link", ObjectProperty::KindLink,
         [](const Texts& t) { return new ObjectPropertyLink(7, 2, &t.name, &t.desc, 0, 14, 99); },
         [](const ObjectProperty& w) { EXPECT_EQ(static_cast<const ObjectPropertyLink&>(w).targetPage, 14); }},
        {"mover", ObjectProperty::KindMover,
         [](const Texts& t) { return new ObjectPropertyMover(7, 2, &t.name, &t.desc, 0, true, 99); },
         [](const ObjectProperty& w) { EXPECT_TRUE(static_cast<const ObjectPropertyMover&>(w).data); }},
        {"value scroller", ObjectProperty::KindValueScroller,
         [](const Texts& t) {
             auto* scroller = new ObjectPropertyValueScroller<int>(7, 2, &t.name, &t.desc, 0, 99);
             scroller->min = -15000000;
             scroller->max = 15000000;
             return scroller;
         },
         [](const ObjectProperty& w) {
             const auto& scroller = static_cast<const ObjectPropertyValueScroller<int>&>(w);
             EXPECT_EQ(scroller.min, -15000000);
             EXPECT_EQ(scroller.max, 15000000);
         }},
        {"selector", ObjectProperty::KindSelector,
         [](const Texts& t) { return new ObjectPropertySelector(7, 2, &t.name, &t.desc, 0, 99); },
         [](const ObjectProperty&) {}},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the widget, so it is destroyed after it and the widget's text pointers
        // stay valid throughout.
        Texts texts;
        // Deleted through the base, as the sheet deletes its widgets.
        std::unique_ptr<ObjectProperty> widget(c.make(texts));
        EXPECT_EQ(widget->type, c.type);
        EXPECT_EQ(widget->id, 7);
        EXPECT_EQ(widget->groupId, 2);
        EXPECT_EQ(widget->status, 0);
        EXPECT_EQ(widget->sortKey, 99);
        // Compares addresses, not texts: a widget that pointed to a copy with equal wording would
        // fail.
        EXPECT_EQ(widget->name, &texts.name);
        EXPECT_EQ(widget->desc, &texts.desc);
        c.check(*widget);
    }
}

// The source list is changed in both ways after construction: item 0 goes from id 1 to 9 and a
// second item is added. The tab must still show one item with id 1.
TEST(PropertyWidgetKinds, ListsAreCopiedIn)
{
    Texts texts;
    std::vector<PropertyTabItem> items = {{1, &texts.name}};
    ObjectPropertyTab tab(3, 0, &texts.name, &texts.desc, 1, items, 0, true, nullptr, 0, 3);
    items[0].id = 9;
    items.push_back({2, &texts.desc});
    ASSERT_EQ(tab.items.size(), 1u);
    EXPECT_EQ(tab.items[0].id, 1);
}

// The result is a position in the list, not an id: 13 is the third item and gives 2. A 0 can mean
// a match on the first item, as for id 5, or no match at all, as for id 7, so a caller can't tell
// these apart from the result alone.
TEST(PropertyWidgetKinds, TabItemIndexFallsBackToTheFirstItem)
{
    const std::vector<PropertyTabItem> items = {{5, nullptr}, {8, nullptr}, {13, nullptr}};
    EXPECT_EQ(ObjectProperty::findTabItemIndex(items, 13), 2);
    EXPECT_EQ(ObjectProperty::findTabItemIndex(items, 5), 0);
    EXPECT_EQ(ObjectProperty::findTabItemIndex(items, 7), 0) << "no match";
    EXPECT_EQ(ObjectProperty::findTabItemIndex({}, 7), 0) << "no items";
}

} // namespace property_widget_kinds_test
