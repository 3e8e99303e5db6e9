#pragma once

#include "kz/base/kzOrderedMap.h"
#include "kz/base/kzString.h"

#include <cstdint>

// A category or subcategory of the editor's object browser. A category's key is its id times
// 1000, a subcategory's its category's key plus its own id. A category owns its subcategories.
struct TrackObjectCategory {
    using Subcategories = kz::OrderedMap<int32_t, TrackObjectCategory*>;

    TrackObjectCategory() = default;
    ~TrackObjectCategory()
    {
        for (TrackObjectCategory* subcategory : m_subcategories)
            delete subcategory;
    }
    TrackObjectCategory(const TrackObjectCategory&) = delete;
    TrackObjectCategory& operator=(const TrackObjectCategory&) = delete;

    int32_t key = -1;
    int32_t package = 0; // package of the file that last defined the record
    kz::String name;
    kz::String icon;
    bool hidden = false;
    bool proEditor = false;
    bool allowInSupercross = true;
    TrackObjectCategory* parent = nullptr; // the category of a subcategory
    Subcategories m_subcategories;          // in the order first read
};
