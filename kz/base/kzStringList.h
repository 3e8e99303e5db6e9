#pragma once

#include "kz/base/kzList.h"
#include "kz/base/kzString.h"

namespace kz {

// Strings held by value; clearing or destroying the list destroys them.
class StringList : public List<String> {
public:
    using List<String>::List;
};

} // namespace kz
