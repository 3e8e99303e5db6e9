#pragma once

#include "kz/base/kzString.h"

#include <cstdint>

// A ready-made group of objects that the editor's object browser offers under a subcategory.
struct ObjectGroupEntry {
    int32_t id = 0;
    kz::String name;
    int32_t package = 0;
};
