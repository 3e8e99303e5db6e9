/*
 * Measures how far the second source object lies from the first, as a float that other data
 * sources can use. One path subtracts the two positions and takes a length or a component; the
 * driving-line path looks up a sample index for each object and scales the difference. A missing
 * source, track or line point yields 0 in place of an error. The sources are borrowed pointers,
 * saved as references, and load still understands the older ways of naming them.
 */
#include "Source/gameplay/logic/tDataSourceDistance.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/logic/tChunkReferences.h"
#include "Source/gameplay/logic/tDataSourceObjectInfo.h"
#include "Source/gameplay/logic/tEditorSteps.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/track/tTrackObjectWalks.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzMathDefs.h"

#include <cmath>

namespace TriggerSystem {

namespace {

using DistanceVec = kz::Vector3<float>;

// Turns a difference of driving-line sample indices into a distance.
constexpr float kDistanceSampleGap = 0.4f;
// Record layouts: version 0 names a source by table index or object id; from 1 by an i16 with a
// bike-part form; 9 adds the binding list; 15 uses the track's object references.
constexpr int32_t kDistanceShortReferenceVersion = 1;
constexpr int32_t kDistanceBindingsVersion = 9;
constexpr int32_t kDistanceReferenceVersion = 15;
// The old i16 source form that a bike-part name hash follows.
constexpr int16_t kDistanceBikePartReference = -2;

// Indexed by the measure code, so the order must follow the Measure enum.
const char* const kDistanceLabels[DataSourceDistance::kMeasureCount] = {
    "EP_WORLD_VIS", "EP_HEIGHT_VIS", "EP_PLANE_VIS", "EP_DRIVING_LINE_VIS"};

Bike* distanceFirstLocalBike()
{
    const Track* track = TriggerSystemManager::currentTrack();
    return track != nullptr ? track->getLocalBike(0) : nullptr;
}

} // namespace

DataSourceDistance::DataSourceDistance(kz::BaseObject* object) : DataSource(DataSourceKindDistance, object, 0.0f)
{
    clear();
}

const char* DataSourceDistance::overlayLabel(int32_t measure)
{
    return measure >= 0 && measure < kMeasureCount ? kDistanceLabels[measure] : kDistanceLabels[0];
}

float DataSourceDistance::drivingLineIndex(kz::BaseObject* object)
{
    const Track* track = TriggerSystemManager::currentTrack();
    if (track == nullptr)
        return 0.0f;
    // These limits are passed on unchanged when the search is not narrowed to the bike's
    // surroundings.
    int32_t first = 0;
    int32_t last = -1;
    const Bike* bike = distanceFirstLocalBike();
    if (bike != nullptr && (bike->getFlags() & 1u) == 0 && GameUtils::classifyObjectChain(object) != 0) {
        // The sums are made in 64 bits and then clamped, so neither end can overflow or go
        // negative: segment 100 searches 80 to 120, segment 5 searches 0 to 25.
        const int64_t segment = bike->getLineSegment();
        first = static_cast<int32_t>(kz::clampScalar<int64_t>(segment - kBikeSegmentWindow, 0, INT32_MAX));
        last = static_cast<int32_t>(kz::clampScalar<int64_t>(segment + kBikeSegmentWindow, 0, INT32_MAX));
    }
    float index = 0.0f;
    int32_t line = 0;
    if (!track->findNearestDrivingLinePoint(pendingOrWorldPosition(object), first, last, index, line))
        return 0.0f;
    return index;
}

float DataSourceDistance::compute()
{
    if (m_sources[0] == nullptr || m_sources[1] == nullptr)
        return 0.0f;
    // The result is signed, second minus first: indices 12.5 and 20 give 7.5 samples, or 3.0.
    // Swapping the sources flips the sign, as it does for the height.
    if (m_measure == MeasureDrivingLine)
        return (drivingLineIndex(m_sources[1]) - drivingLineIndex(m_sources[0])) * kDistanceSampleGap;
    const DistanceVec d = pendingOrWorldPosition(m_sources[1]) - pendingOrWorldPosition(m_sources[0]);
    switch (m_measure) {
    case MeasureWorld:
        return d.getLength();
    case MeasureHeight:
        return d.y;
    case MeasurePlane:
        // Height is left out: offsets of 3 in x and 4 in z give 5 whatever y is.
        return std::sqrt(d.x * d.x + d.z * d.z);
    // Reached by a measure code outside the enum, which load can store because it does not clamp.
    default:
        return 0.0f;
    }
}

void DataSourceDistance::clear()
{
    clearBindings();
    // The objects are not owned, so the pointers are just dropped.
    m_sources[0] = nullptr;
    m_sources[1] = nullptr;
    m_measure = MeasureWorld;
}

void DataSourceDistance::pullInputs(EvaluationVisitedSet& visited, int32_t depth)
{
    pullInt(OBJECT_PROPERTY_ID_DISTANCE_OPERATION_TYPE, visited, depth, m_measure, 0, kMeasureCount - 1);
}

void DataSourceDistance::setSource(int32_t index, kz::BaseObject* object, bool notify)
{
    changeSetting(m_sources[index == 0 ? 0 : 1], object, notify);
}

void DataSourceDistance::setMeasure(int32_t measure, bool notify)
{
    changeSetting(m_measure, kz::clampScalar(measure, 0, kMeasureCount - 1), notify);
}

void DataSourceDistance::copySettings(DataSource& other)
{
    const auto& from = static_cast<const DataSourceDistance&>(other);
    // The measure is stored before the notifying setSource calls, so an evaluation they set off
    // already uses it. The cast requires other to be a distance source.
    m_measure = from.m_measure;
    setSource(0, from.m_sources[0], true);
    setSource(1, from.m_sources[1], true);
    propagateWhileEditorPaused();
}

void DataSourceDistance::drawEditorOverlay()
{
    const DistanceVec own = getObjectWorldPosition(getObject(), false);
    // Each source that is set gets its own line to this object, so a half-configured measurement
    // still shows what it has.
    for (kz::BaseObject* source : m_sources)
        if (source != nullptr)
            addMeasureLine(getObjectWorldPosition(source, false), own, kz::Color(0.0f, 1.0f, 0.0f, 1.0f));
    drawBindingLinks();
    addOverlayValue(getObject(), overlayLabel(m_measure), getValue());
}

void DataSourceDistance::save(kz::ByteWriter& out, const ChunkReferences& references) const
{
    if (!references.isSaved(getObject()))
        return;
    saveBindings(out, references);
    out.u8(static_cast<uint8_t>(m_measure));
    // The order of the two references decides the sign of height and driving-line results, and
    // load reads them back in this order.
    references.writeReference(out, m_sources[0]);
    references.writeReference(out, m_sources[1]);
}

// Version 0: a flag byte, then a u16 table index (set) or a u32 object id (clear). Versions 1 to
// 14: an i16 table index, -2 and a part of the first local bike by name hash, any other negative
// value no object.
kz::BaseObject* DataSourceDistance::readOldSource(kz::ByteReader& in, ChunkReferences& references, int32_t version) const
{
    if (version < kDistanceShortReferenceVersion) {
        if (in.boolean())
            return references.tableObject(in.u16());
        // The id is read before the track is looked up, so the reader moves on by the same amount
        // with or without a track.
        const uint32_t id = in.u32();
        const Track* track = TriggerSystemManager::currentTrack();
        kz::BaseObject* const* found = track != nullptr ? track->getWorldObjectsById().find(id) : nullptr;
        return found != nullptr ? *found : nullptr;
    }
    const int16_t index = in.i16();
    if (index >= 0)
        return references.tableObject(index);
    if (index != kDistanceBikePartReference)
        return nullptr;
    // The hash has to be consumed even when there is no bike, or the next source would be read
    // from the wrong place. A hash cut short by the end of the data is not looked up.
    const uint32_t hash = in.u32();
    Bike* bike = distanceFirstLocalBike();
    return bike != nullptr && in.ok() ? bike->findPart(hash) : nullptr;
}

// A code outside the table is kept: it measures 0.
int32_t DataSourceDistance::load(kz::ByteReader& in, ChunkReferences& references, int32_t version)
{
    if (version >= kDistanceBindingsVersion && loadBindings(in, references) != ChunkReferences::kOk)
        return ChunkReferences::kFormatError;
    m_measure = in.u8();
    for (kz::BaseObject*& source : m_sources) {
        kz::BaseObject* read =
            version >= kDistanceReferenceVersion ? references.readReference(in) : readOldSource(in, references, version);
        // Checked before the store, so a failed read leaves this source as it was. The measure,
        // and the first source if the second fails, have been replaced by then.
        if (!in.ok())
            return ChunkReferences::kFormatError;
        source = read;
        if (propagationAllowed())
            propagate();
    }
    return ChunkReferences::kOk;
}

} // namespace TriggerSystem
