/*
 * Redraws a number by seeding the generator again at each evaluation from the seed plus the
 * current tick, so the result never depends on how many draws came before. compute() draws only on
 * ticks that divide by the interval and otherwise hands back the value already held. Bindings
 * refresh the same four settings that the setters and load() fill, and the interval is kept at 1
 * or more on each of those paths because compute() divides by it.
 */
#include "Source/gameplay/logic/tDataSourceRandom.h"

#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/logic/tChunkReferences.h"
#include "Source/gameplay/logic/tEditorSteps.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzMathDefs.h"
#include "kz/base/kzTime.h"

namespace TriggerSystem {

DataSourceRandom::DataSourceRandom(kz::BaseObject* object) : DataSource(DataSourceKindRandom, object, 0.0f)
{
    clear();
}

uint32_t DataSourceRandom::defaultSeed()
{
    // The clock is the only input, so sources cleared within the same millisecond get the same
    // default seed.
    kz::Random random(kz::time::getMilliseconds32());
    return random.nextInt(kMaxSeed);
}

void DataSourceRandom::clear()
{
    clearBindings();
    m_seed = defaultSeed();
    m_maximum = 1000.0f;
    m_minimum = 0.0f;
    m_interval = 60;
    evaluateFresh();
}

float DataSourceRandom::compute()
{
    // With seed 100, tick 120 starts the generator from 220 whatever was drawn earlier.
    reseed();
    // Crossed limits give the minimum on every tick, not just on interval ticks, and keep the span
    // below from going under 1.
    if (m_minimum > m_maximum)
        return m_minimum;
    const auto tick = static_cast<uint32_t>(currentTick());
    // Interval 60 draws at ticks 0, 60 and 120; tick 61 leaves a remainder of 1 and holds the
    // value.
    if (tick % static_cast<uint32_t>(m_interval) != 0)
        return getValue();
    // The added 1 makes the maximum reachable: 0 to 1000 gives 1001 possible offsets. A fractional
    // minimum shifts the whole offset, so 0.5 to 2 has n = 2 and gives 0.5 or 1.5.
    const float span = m_maximum - m_minimum + 1.0f;
    const int32_t n = kz::truncateToInt32(span > 1.0f ? span : 1.0f);
    return static_cast<float>(m_generator.nextInt(static_cast<uint32_t>(n))) + m_minimum;
}

void DataSourceRandom::pullInputs(EvaluationVisitedSet& visited, int32_t depth)
{
    pullInt(OBJECT_PROPERTY_ID_RANDOM_DATA_SOURCE_INTERVAL, visited, depth, m_interval, 1, kMaxInterval);
    pullFloat(OBJECT_PROPERTY_ID_RANDOM_DATA_SOURCE_MAX, visited, depth, m_maximum, -kValueLimit, kValueLimit);
    pullFloat(OBJECT_PROPERTY_ID_RANDOM_DATA_SOURCE_MIN, visited, depth, m_minimum, -kValueLimit, kValueLimit);
    // pullInt() works on a signed integer, so the seed goes through a local copy; kMaxSeed fits in
    // an int32_t.
    auto seed = static_cast<int32_t>(m_seed);
    pullInt(OBJECT_PROPERTY_ID_RANDOM_DATA_SOURCE_SEED_MANUALLY, visited, depth, seed, 0, static_cast<int32_t>(kMaxSeed));
    if (static_cast<uint32_t>(seed) != m_seed) {
        m_seed = static_cast<uint32_t>(seed);
        reseed();
    }
}

void DataSourceRandom::setSeed(uint32_t seed, bool notify)
{
    if (changeSetting(m_seed, seed, notify))
        reseed();
}

void DataSourceRandom::setMinimum(float minimum, bool notify)
{
    changeSetting(m_minimum, clampToValueLimit(minimum), notify);
}

void DataSourceRandom::setMaximum(float maximum, bool notify)
{
    changeSetting(m_maximum, clampToValueLimit(maximum), notify);
}

void DataSourceRandom::setInterval(int32_t interval, bool notify)
{
    changeSetting(m_interval, kz::clampScalar(interval, 1, kMaxInterval), notify);
}

void DataSourceRandom::copySettings(DataSource& other)
{
    // The cast is unchecked: other must be a DataSourceRandom. The fields are assigned directly
    // and propagated once at the end.
    const auto& from = static_cast<const DataSourceRandom&>(other);
    m_seed = from.m_seed;
    m_maximum = from.m_maximum;
    m_minimum = from.m_minimum;
    m_interval = from.m_interval;
    propagateWhileEditorPaused();
}

void DataSourceRandom::drawEditorOverlay()
{
    drawBindingLinks();
    addOverlayValue(getObject(), "FLOAT_VALUE_VIS", getValue());
}

void DataSourceRandom::save(kz::ByteWriter& out, const ChunkReferences& references) const
{
    // An unsaved object writes nothing at all. The order of the fields below is the order load()
    // reads.
    if (!references.isSaved(getObject()))
        return;
    saveBindings(out, references);
    out.u32(m_seed);
    out.f32(m_maximum);
    out.f32(m_minimum);
    out.u32(static_cast<uint32_t>(m_interval));
}

// Up to version 10 the record ends after the minimum and the interval keeps its setting.
int32_t DataSourceRandom::load(kz::ByteReader& in, ChunkReferences& references, int32_t version)
{
    if (loadBindings(in, references) != ChunkReferences::kOk)
        return ChunkReferences::kFormatError;
    m_seed = in.u32();
    if (version == 11) {
        m_maximum = clampToValueLimit(static_cast<float>(in.i32()));
        m_minimum = clampToValueLimit(static_cast<float>(in.i32()));
    } else {
        m_maximum = clampToValueLimit(in.f32());
        m_minimum = clampToValueLimit(in.f32());
    }
    // An interval of 0 reads as 1; none is longer than the editor allows.
    if (version >= 12)
        m_interval = static_cast<int32_t>(kz::clampScalar(in.u32(), 1u, static_cast<uint32_t>(kMaxInterval)));
    // Read errors are checked only here, after the settings were assigned, so a failed load can
    // leave them partly replaced.
    return in.ok() ? ChunkReferences::kOk : ChunkReferences::kFormatError;
}

} // namespace TriggerSystem
