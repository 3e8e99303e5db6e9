#pragma once

#include "Source/gameplay/logic/tContactTrigger.h"

#include <cstdint>

namespace TriggerSystem {

// Watches contacts between two groups of objects anywhere on the track: a contact counts when its
// two objects can be given one to each side's filter. Its bound object is only the editor's
// marker and takes no part in contacts.
class TriggerHit : public ContactTrigger {
public:
    static constexpr uint32_t kSideCount = 2;
    static constexpr uint32_t kDefaultClassMasks[kSideCount] = {ContactClassBike | ContactClassRider, 0};

    // One object of a contact as the manager describes it.
    struct ContactObject {
        kz::BaseObject* object = nullptr;
        kz::BaseObject* root = nullptr; // not used: the side rule finds the root itself
        uint8_t classes = 0;
        ObjectKindKey key = 0;
    };

    explicit TriggerHit(kz::BaseObject* object);

    void reset() override;
    void restart(bool fromCheckpoint) override;
    void copyFrom(Trigger& source) override;
    void save(kz::ByteWriter& out, const ChunkReferences& references) const override;
    int32_t load(kz::ByteReader& in, ChunkReferences& references, int32_t version) override;
    TriggerObjectFilter* getObjectFilter(uint32_t side) override { return side < kSideCount ? &m_sides[side] : nullptr; }

    // Both objects of one contact; the order they come in does not change the result.
    void onContact(const ContactObject& first, const ContactObject& second);
    bool matchesSide(uint32_t side, const ContactObject& contact) const;

    TriggerObjectFilter& getSide(uint32_t side) { return m_sides[side < kSideCount ? side : 0]; }

private:
    TriggerObjectFilter m_sides[kSideCount] = {TriggerObjectFilter{kDefaultClassMasks[0]},
                                               TriggerObjectFilter{kDefaultClassMasks[1]}};
};

} // namespace TriggerSystem
