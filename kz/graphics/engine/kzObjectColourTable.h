#pragma once

#include <cstdint>

namespace kz::graphics {

// What the object colour reads of a mesh container: whether its colours come from its colour
// table (bit 0 of its flags word), the table of four-float entries and the base colour added to
// an entry. A mesh container that keeps such a table implements this.
class ObjectColourTable {
public:
    virtual ~ObjectColourTable() = default;

    virtual bool usesColourTable() const = 0;
    virtual int32_t getColourCount() const = 0;
    // Four floats; index lies below getColourCount.
    virtual const float* getColour(int32_t index) const = 0;
    // Four floats.
    virtual const float* getBaseColour() const = 0;
};

// Everything the object colour of one draw is made of; each pointer may be null.
struct ObjectColourSources {
    // The mesh container's table.
    const ObjectColourTable* m_table = nullptr;
    // Four floats of the object's decal container (its placement); null when it has none.
    const float* m_decalColour = nullptr;
    // Four floats of the mesh part (its atlas rectangle).
    const float* m_partColour = nullptr;
};

} // namespace kz::graphics
