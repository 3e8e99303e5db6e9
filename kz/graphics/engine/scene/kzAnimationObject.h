#pragma once

#include <cstdint>

#include "kz/base/kzHashKey.h"
#include "kz/base/kzReferenceCounted.h"

namespace kz {
class BaseObject;
}

namespace kz::graphics::engine {

// An object whose transform animations drive, found by name in the tree that owns the control.
class AnimationObject : public ReferenceCounted {
public:
    AnimationObject(int32_t kind, const HashKey& name) : m_kind(kind), m_name(name) { addRef(); }
    ~AnimationObject() override;

    AnimationObject(const AnimationObject&) = delete;
    AnimationObject& operator=(const AnimationObject&) = delete;

    // The sub-type of the target object.
    int32_t getKind() const { return m_kind; }
    const HashKey& getName() const { return m_name; }
    BaseObject* getObject() const { return m_object; }
    // Counted unless told otherwise; null unbinds. The object that owns the control is bound
    // uncounted: through its control it would otherwise hold itself alive.
    void setObject(BaseObject* object, bool counted = true);

private:
    int32_t m_kind;
    HashKey m_name;
    BaseObject* m_object = nullptr;
    bool m_counted = false;
};

} // namespace kz::graphics::engine
