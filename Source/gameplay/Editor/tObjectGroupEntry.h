#pragma once

#include <cstdint>

#include "kz/base/kzString.h"

// A ready-made group of objects that the editor's object browser offers under a subcategory.
struct ObjectGroupEntry {
    int32_t id = 0;
    kz::String name;
    int32_t package = 0;
};
