/*
 * Compares two stored floats with a chosen operator to pick the output for an impulse. Values
 * arrive through setValue, which clamps them, or through load and copySettings, which take them as
 * they are; the overlay therefore clamps again before drawing. Changes made by these routes also
 * refresh the editor colour. Loading knows three layouts of the values, chosen by the file
 * version.
 */
#include "Source/gameplay/logic/tFilterGeneric.h"

#include "Source/gameplay/logic/tChunkReferences.h"
#include "Source/gameplay/logic/tEditorSteps.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"

#include <algorithm>

namespace TriggerSystem {

namespace {

// Indexed by Comparison; a new operator needs its label at the same position and a wider range
// check in drawEditorOverlay.
const char* const kComparisonLabels[] = {"EP_EQUALS_VIS",  "EP_NOT_EQUALS_VIS",  "EP_GREATER_VIS",
                                         "EP_LESS_VIS",    "EP_GREATER_EQ_VIS",  "EP_LESS_EQ_VIS"};

float clampToValueLimit(float value)
{
    const auto limit = static_cast<float>(Filter::kValueLimit);
    return std::clamp(value, -limit, limit);
}

} // namespace

FilterGeneric::FilterGeneric(kz::BaseObject* object) : Filter(FilterKindGeneric, object, 2) {}

uint8_t FilterGeneric::onImpulse()
{
    noteImpulse();
    return routeByCondition();
}

bool FilterGeneric::isConditionMet() const
{
    const float a = m_values[0];
    const float b = m_values[1];
    switch (m_comparison) {
    case Equals:
        // Exact float equality with no tolerance, so a computed 2.0000002 does not equal 2.
        return a == b;
    case NotEquals:
        return a != b;
    case Greater:
        return a > b;
    case Less:
        return a < b;
    case GreaterOrEqual:
        return a >= b;
    case LessOrEqual:
        return a <= b;
    default:
        return true;
    }
}

void FilterGeneric::drawEditorOverlay()
{
    drawCommonOverlay(true);
    if (m_comparison >= Equals && m_comparison <= LessOrEqual)
        addOverlayValues(getObject(), kComparisonLabels[m_comparison], clampToValueLimit(m_values[0]),
                         clampToValueLimit(m_values[1]));
}

void FilterGeneric::copySettings(Filter& other)
{
    Filter::copySettings(other);
    const auto& source = static_cast<const FilterGeneric&>(other);
    setComparison(source.m_comparison);
    m_values[0] = source.m_values[0];
    refreshEditorColour();
    m_values[1] = source.m_values[1];
    refreshEditorColour();
}

void FilterGeneric::setComparison(int32_t comparison)
{
    m_comparison = comparison;
    refreshEditorColour();
}

void FilterGeneric::setValue(int32_t index, float value)
{
    // An index other than 0 means the second value, so no index reaches outside the array.
    m_values[index != 0 ? 1 : 0] = clampToValueLimit(value);
    refreshEditorColour();
}

void FilterGeneric::restoreDefaults()
{
    m_comparison = Equals;
    m_values[0] = 0.0f;
    m_values[1] = 0.0f;
}

void FilterGeneric::save(kz::ByteWriter& out, const ChunkReferences& references) const
{
    Filter::save(out, references);
    out.u8(static_cast<uint8_t>(m_comparison)).f32(m_values[0]).f32(m_values[1]);
}

// Before version 12 a failed sender record does not stop the settings, as the files of those
// versions were read; a record cut short fails whatever the version.
int32_t FilterGeneric::load(kz::ByteReader& in, ChunkReferences& references, int32_t version)
{
    const int32_t node = Filter::load(in, references, version);
    if (node != ChunkReferences::kOk && version >= 12)
        return node;
    const int32_t comparison = in.u8();
    float values[2] = {0.0f, 0.0f};
    if (version <= 9) {
        // Values of a form no longer understood: skipped, the filter compares 0 with 0.
        for (int i = 0; i < 2; ++i) {
            // A marker byte gives the width: nonzero is followed by 2 bytes, zero by 4. Both must
            // be consumed to stay aligned with the record.
            if (in.u8() != 0)
                in.i16();
            else
                in.i32();
        }
    } else if (version <= 11) {
        // Versions 10 and 11 hold whole numbers; beyond 16777216 in magnitude a float can no
        // longer represent each of them exactly.
        values[0] = static_cast<float>(in.i32());
        values[1] = static_cast<float>(in.i32());
    } else {
        values[0] = in.f32();
        values[1] = in.f32();
    }
    // The reads went to locals, so a short record leaves the comparison and values untouched,
    // though Filter::load has already run.
    if (!in.ok())
        return ChunkReferences::kFormatError;
    m_comparison = comparison;
    m_values[0] = values[0];
    m_values[1] = values[1];
    refreshEditorColour();
    return ChunkReferences::kOk;
}

} // namespace TriggerSystem
