/*
 * Holds the condition number for filters that test a labelled state and leaves the test itself to
 * the derived class. The label table is borrowed: only its pointer is stored, so the table must
 * outlive the filter. Copying and loading both go through setCondition, so the editor colour is
 * refreshed along with the number.
 */
#include "Source/gameplay/logic/tFilterCondition.h"

#include "Source/gameplay/logic/tChunkReferences.h"
#include "Source/gameplay/logic/tEditorSteps.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"

namespace TriggerSystem {

FilterCondition::FilterCondition(int32_t kind, kz::BaseObject* object, const char* const* labels, int32_t count)
    : Filter(kind, object, 2), m_labels(labels), m_labelCount(count)
{
}

uint8_t FilterCondition::onImpulse()
{
    noteImpulse();
    return routeByCondition();
}

void FilterCondition::drawEditorOverlay()
{
    drawCommonOverlay(true);
    if (m_condition >= 0 && m_condition < m_labelCount)
        addOverlayLabel(getObject(), m_labels[m_condition]);
}

void FilterCondition::copySettings(Filter& other)
{
    Filter::copySettings(other);
    // The cast is unchecked, so the caller must pass a filter of this same family.
    setCondition(static_cast<const FilterCondition&>(other).m_condition);
}

void FilterCondition::setCondition(int32_t condition)
{
    m_condition = condition;
    refreshEditorColour();
}

void FilterCondition::restoreDefaults()
{
    m_condition = 0;
}

void FilterCondition::save(kz::ByteWriter& out, const ChunkReferences& references) const
{
    Filter::save(out, references);
    out.u8(static_cast<uint8_t>(m_condition));
}

int32_t FilterCondition::load(kz::ByteReader& in, ChunkReferences& references, int32_t version)
{
    if (const int32_t node = Filter::load(in, references, version); node != ChunkReferences::kOk)
        return node;
    const int32_t condition = in.u8();
    // Checked before the setting is touched, so a record cut short keeps the old condition.
    if (!in.ok())
        return ChunkReferences::kFormatError;
    setCondition(condition);
    return ChunkReferences::kOk;
}

} // namespace TriggerSystem
