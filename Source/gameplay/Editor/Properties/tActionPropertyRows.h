#pragma once

#include <cstdint>

class ObjectGroup;

// The action widgets of the sheet: links that open a page, buttons, movers and selectors. Their
// builders read nothing of the members (the object-group button excepted); the page table is the
// link rows' targets.
namespace ActionPropertyRows {

enum class ActionKind : uint8_t { Link, Button, Mover, Selector };

struct ActionRow {
    int32_t id = 0;
    ActionKind kind = ActionKind::Button;
    int32_t page = 0;       // the page the widget stands on
    int32_t targetPage = 0; // links: the page they open
    const char* nameKey = nullptr; // a text key of its own, else the id's "_NAME" text
    int32_t sortKey = -1;          // -1: the id
};

// The row of the id, or null.
const ActionRow* findRow(int32_t propertyId);
// The page a link opens; -1 for an id that is no link.
int32_t findLinkedPage(int32_t propertyId);
// The object-group button's label key: "EP_UNGROUP_OBJECTS" when the members are exactly one
// whole track group, else "EP_GROUP_OBJECTS".
const char* objectGroupButtonKey(const ObjectGroup& group);
// Registers the builders of every row and the setters that come with them.
void registerRows();

// The favourites category the tab's value stands for: its low byte.
void setFavouritesCategory(ObjectGroup& group, int32_t propertyId, int32_t value);

} // namespace ActionPropertyRows
