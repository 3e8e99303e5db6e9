#pragma once

#include "kz/script/kzSquirrelObject.h"

namespace kz::script {

// The handle that script scene objects keep for their compiled closure and their table.
class ScriptValue : public SquirrelObject {
public:
    ScriptValue() = default;
    explicit ScriptValue(const SquirrelObject& object) : SquirrelObject(object) {}
};

} // namespace kz::script
