#pragma once

#include "Source/gameplay/logic/tDataSource.h"
#include "kz/base/kzRandom.h"

namespace TriggerSystem {

// Whole random numbers between a minimum and a maximum, a new one every interval ticks. The
// number drawn at a tick depends only on the seed and the race tick, so a restart run to the
// same tick draws it again.
class DataSourceRandom : public DataSource {
public:
    static constexpr uint32_t kMaxSeed = 15000000;
    static constexpr int32_t kMaxInterval = 216000;

    explicit DataSourceRandom(kz::BaseObject* object);

    // A seed from the millisecond clock.
    static uint32_t defaultSeed();

    void clear() override;
    void drawEditorOverlay() override;
    void copySettings(DataSource& other) override;
    void save(kz::ByteWriter& out, const ChunkReferences& references) const override;
    int32_t load(kz::ByteReader& in, ChunkReferences& references, int32_t version) override;

    void setSeed(uint32_t seed, bool notify);
    void setMinimum(float minimum, bool notify);
    void setMaximum(float maximum, bool notify);
    void setInterval(int32_t interval, bool notify);

    uint32_t getSeed() const { return m_seed; }
    float getMinimum() const { return m_minimum; }
    float getMaximum() const { return m_maximum; }
    int32_t getInterval() const { return m_interval; }

protected:
    float compute() override;
    void pullInputs(EvaluationVisitedSet& visited, int32_t depth) override;

private:
    void reseed() { m_generator.seed(m_seed + static_cast<uint32_t>(currentTick())); }

    uint32_t m_seed = 0;
    float m_maximum = 1000.0f;
    float m_minimum = 0.0f;
    int32_t m_interval = 60;
    kz::Random m_generator;
};

} // namespace TriggerSystem
