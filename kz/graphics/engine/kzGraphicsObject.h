#pragma once

#include "kz/graphics/engine/kzBaseObject.h"

namespace kz::graphics {

namespace engine {
class View;
class MeshObjectDecalContainer;
} // namespace engine

// The graphics branch of scene objects (type OBJECT_TYPE_GRAPHICS).
class GraphicsObject : public BaseObject {
public:
    // Near and far render distances.
    struct DistanceRange {
        float m_near;
        float m_far;
    };

    explicit GraphicsObject(uint8_t subType);
    ~GraphicsObject() override;

    // The base record, then the graphics record.
    bool write(OutputStream& out) override;
    bool read(InputStream& in) override;

    // Called with the view about to be drawn.
    virtual void prepareForView(engine::View* view);
    virtual engine::MeshObjectDecalContainer* getDecalContainer(int32_t index);
    virtual void createDecalContainer();
    virtual void setDecalContainer(engine::MeshObjectDecalContainer* container, int32_t index);
    virtual DistanceRange getRenderDistanceRange() const;

protected:
    // Two ignored floats, or the older 40-byte layout marked by 0xFFFFFFFF.
    static bool readGraphicsRecord(InputStream& in);
    static bool writeGraphicsRecord(OutputStream& out);
};

} // namespace kz::graphics
