#pragma once

#include "Source/gameplay/logic/tDataSource.h"

namespace TriggerSystem {

// How far apart two objects are: straight in space, in height (signed), in the ground plane, or
// along the driving line. Positions include the moves events queued earlier in the same tick.
class DataSourceDistance : public DataSource {
public:
    enum Measure : int32_t { MeasureWorld = 0, MeasureHeight = 1, MeasurePlane = 2, MeasureDrivingLine = 3 };
    static constexpr int32_t kMeasureCount = 4;
    static constexpr int32_t kSources = 2;
    // The driving-line search around the first local bike's segment, for a part of a bike.
    static constexpr int32_t kBikeSegmentWindow = 20;

    explicit DataSourceDistance(kz::BaseObject* object);

    static const char* overlayLabel(int32_t measure);
    // The fractional driving-line sample index of the object's position; a part of a bike looks
    // only near the first local bike while that bike's flag bit 0 is clear.
    static float drivingLineIndex(kz::BaseObject* object);

    void clear() override;
    void drawEditorOverlay() override;
    void copySettings(DataSource& other) override;
    void save(kz::ByteWriter& out, const ChunkReferences& references) const override;
    int32_t load(kz::ByteReader& in, ChunkReferences& references, int32_t version) override;

    // index 0 is the first source, any other the second.
    void setSource(int32_t index, kz::BaseObject* object, bool notify);
    void setMeasure(int32_t measure, bool notify);
    kz::BaseObject* getSource(int32_t index) const { return m_sources[index == 0 ? 0 : 1]; }
    int32_t getMeasure() const { return m_measure; }

protected:
    float compute() override;
    void pullInputs(EvaluationVisitedSet& visited, int32_t depth) override;

private:
    kz::BaseObject* readOldSource(kz::ByteReader& in, ChunkReferences& references, int32_t version) const;

    kz::BaseObject* m_sources[kSources] = {}; // not owned
    int32_t m_measure = MeasureWorld;
};

} // namespace TriggerSystem
