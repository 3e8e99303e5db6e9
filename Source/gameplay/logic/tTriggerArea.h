#pragma once

#include "Source/gameplay/logic/tContactTrigger.h"
#include "kz/base/kzVector3.h"

#include <cstdint>

namespace TriggerSystem {

// The trigger of a placed volume (box, square plate, rectangular plate or sphere): its bound
// object is the volume, whose bodies report contacts without pushing. Objects that pass its
// filter and touch the volume make an occupation; the editor sees it as a green tint.
class TriggerArea : public ContactTrigger {
public:
    enum Shape : uint32_t { ShapeBox = 0, ShapeSquare = 1, ShapeRectangle = 2, ShapeSphere = 3 };
    static constexpr uint32_t kShapeCount = 4;
    static constexpr uint32_t kDefaultClassMask = ContactClassBike | ContactClassRider;

    // The definition the bound object takes for the shape, and the scale a size gives.
    static uint32_t definitionIdOf(uint32_t shape);
    static kz::Vector3<float> scaleOf(uint32_t shape, float size);

    explicit TriggerArea(kz::BaseObject* object);

    void reset() override;
    void restart(bool fromCheckpoint) override;
    void copyFrom(Trigger& source) override;
    void save(kz::ByteWriter& out, const ChunkReferences& references) const override;
    // A shape byte of 4 or more is ignored up to version 21 and refused (1025) from version 23.
    int32_t load(kz::ByteReader& in, ChunkReferences& references, int32_t version) override;
    TriggerObjectFilter* getObjectFilter(uint32_t side) override { return side == 0 ? &m_filter : nullptr; }

    // The other object of a contact with the volume, as the manager describes it.
    void onContact(kz::BaseObject* object, kz::BaseObject* root, uint8_t classes, ObjectKindKey key);

    uint32_t getShape() const { return m_shape; }
    // Switches the bound object to the shape's definition and re-applies the size; off the main
    // thread both changes are queued for it.
    void setShape(uint32_t shape);
    float getSize() const;
    void applySize(float size);

    TriggerObjectFilter& getFilter() { return m_filter; }
    uint32_t getListType() const { return m_filter.getListType(); }
    void setListType(uint32_t listType) { m_filter.setListType(listType); }
    uint32_t getClassMask() const { return m_filter.getClassMask(); }
    void setClassMask(uint32_t mask) { m_filter.setClassMask(mask & 0xFFu); }

protected:
    void onOccupationBegan() override;
    void onOccupationEnded() override;

private:
    TriggerObjectFilter m_filter{kDefaultClassMask};
    uint32_t m_shape = ShapeBox;
};

} // namespace TriggerSystem
