#pragma once

#include <cstdint>

namespace kz {
class BaseObject;
}

namespace kz::graphics::engine {

class AnimationData;

// The binding of one named property of an object: where its values live and who must be told
// when they change. A link holds no reference on its owner; it is valid while the owner lives.
struct AnimationValueLink {
    static constexpr int32_t VALUE_TYPE_INT = 0;
    static constexpr int32_t VALUE_TYPE_FLOAT = 1;

    uint32_t m_property = 0;       // name hash that was bound
    int32_t m_valueType = 0;       // VALUE_TYPE_FLOAT: 32-bit floats; anything else: 32-bit ints
    int32_t m_valueCount = 0;      // values of the property's group from m_data on
    void* m_data = nullptr;        // first value inside the owner; null while nothing is bound
    BaseObject* m_owner = nullptr; // receives setPropertyData
    AnimationData** m_dataSlot = nullptr; // where the owner keeps the driving animation's data
    bool m_excessReported = false; // a write with more values than the group has was logged

    // The state in which a link is handed to findProperty.
    void prepare()
    {
        *this = AnimationValueLink();
        m_valueCount = 1;
    }
};

// Fills the link for a property held in one float field of the owner; null field: the owner does
// not have the property, and the result is false.
inline bool bindFloatProperty(AnimationValueLink& link, BaseObject* owner, uint32_t nameHash, float* field)
{
    link.m_owner = owner;
    link.m_property = nameHash;
    link.m_valueType = AnimationValueLink::VALUE_TYPE_FLOAT;
    if (field == nullptr)
        return false;
    link.m_valueCount = 1;
    link.m_data = field;
    return true;
}

} // namespace kz::graphics::engine
