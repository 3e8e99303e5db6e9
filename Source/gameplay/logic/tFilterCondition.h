#pragma once

#include "Source/gameplay/logic/tFilter.h"

namespace TriggerSystem {

// What the game-condition and player-condition filters share: one condition setting, chosen
// from a table of labelled conditions, that routes each impulse to output 0 (holds) or 1.
class FilterCondition : public Filter {
public:
    uint8_t onImpulse() override;
    void drawEditorOverlay() override;
    void copySettings(Filter& other) override;
    void save(kz::ByteWriter& out, const ChunkReferences& references) const override;
    int32_t load(kz::ByteReader& in, ChunkReferences& references, int32_t version) override;

    int32_t getCondition() const { return m_condition; }
    void setCondition(int32_t condition);

protected:
    // labels[i] names condition i; a condition at or past count has no label and always holds.
    FilterCondition(int32_t kind, kz::BaseObject* object, const char* const* labels, int32_t count);
    void restoreDefaults() override;

private:
    const char* const* m_labels;
    int32_t m_labelCount;
    int32_t m_condition = 0;
};

} // namespace TriggerSystem
