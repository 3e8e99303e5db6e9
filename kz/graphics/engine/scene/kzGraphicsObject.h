#pragma once

#include "kz/graphics/engine/scene/kzBaseObject.h"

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

    // The level of detail the visibility culler last chose from the main view's distance: the
    // exponent of that distance (0 up to 1 unit, 1 up to 2, ...), one for each result buffer of the
    // main view (View::ResultBuffer::m_index): the Culler writes the one of the buffer it fills
    // while the Render row draws with the one of the buffer it reads. Not stored in records.
    int32_t getLevelOfDetail(int32_t buffer) const { return m_levelOfDetail[buffer & 1]; }
    void setLevelOfDetail(int32_t level, int32_t buffer) { m_levelOfDetail[buffer & 1] = level; }

protected:
    // Two ignored floats, or the older 40-byte layout marked by 0xFFFFFFFF.
    static bool readGraphicsRecord(InputStream& in);
    static bool writeGraphicsRecord(OutputStream& out);

private:
    int32_t m_levelOfDetail[2] = {0, 0};
};

} // namespace kz::graphics
