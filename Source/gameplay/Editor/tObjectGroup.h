#pragma once

#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzHashMap.h"
#include "kz/base/kzVector3.h"

#include <cstdint>

namespace kz {
class BaseObject;
}

// A set of track objects handled together: the editor's selection, a pasted copy or a saved
// favourite. Members keep their insertion order; the first member is the one added first.
class ObjectGroup {
public:
    static constexpr int kMaxMembers = 500;
    // Editor warning raised when a full group refuses a member.
    static constexpr uint32_t kWarningGroupFull = 2048;

    ObjectGroup() = default;
    virtual ~ObjectGroup() = default;
    ObjectGroup(const ObjectGroup&) = delete;
    ObjectGroup& operator=(const ObjectGroup&) = delete;

    // False when the object is already a member or the group is full (then the warning is raised).
    virtual bool addObject(kz::BaseObject* object);
    // Recomputes the pivot: the centre of the members' world positions.
    virtual void updateDerivedData();

    bool contains(kz::BaseObject* object) const { return m_index.find(object) != nullptr; }
    int getCount() const { return m_members.getCount(); }
    kz::BaseObject* getMember(int index) const { return m_members[index]; }
    kz::BaseObject* getFirstMember() const { return m_members.getCount() > 0 ? m_members[0] : nullptr; }
    const kz::Vector3<float>& getPivotPosition() const { return m_pivot; }
    void setPivotPosition(const kz::Vector3<float>& pivot) { m_pivot = pivot; }
    uint32_t getWarnings() const { return m_warnings; }
    void clear();

private:
    kz::DynamicArray<kz::BaseObject*> m_members;
    kz::HashMap<kz::BaseObject*, int32_t> m_index;
    kz::Vector3<float> m_pivot;
    uint32_t m_warnings = 0;
};
