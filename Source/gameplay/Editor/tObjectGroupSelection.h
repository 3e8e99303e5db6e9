#pragma once

#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/Editor/tObjectPropertyRegistry.h"

#include <cstdint>

// The editor's selection: an object group with the gizmo axis that keyboard and pad input act
// on. The Editor keeps its own copy of the axis and hands it over; what each number means is
// the gizmo's.
class ObjectGroupSelection : public ObjectGroup {
public:
    // The property registry is filled when the editor makes its selection.
    ObjectGroupSelection() { ObjectPropertyRegistry::registerAll(); }

    void setActiveAxis(int32_t axis) { m_activeAxis = axis; }
    int32_t getActiveAxis() const { return m_activeAxis; }

private:
    int32_t m_activeAxis = 0;
};
