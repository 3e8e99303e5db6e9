/*
 * Provides two slider rows, one for the force factor kept in an object's track data and one for
 * its scale. Each row pairs a reader giving whole hundredths with a writer that changes one
 * member, and registerRows hands the table to the registry. The factor is written straight into
 * the data, while a new scale goes through the current track.
 */
#include "Source/gameplay/Editor/Properties/tObjectScaleRows.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/Editor/Properties/tTriggerNodeRows.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"

#include <algorithm>
#include <cmath>

namespace object_scale_rows {

using PropertyProtocol::ResolveItself;
using PropertyProtocol::SetterForm;
using PropertyProtocol::SliderRow;

// The factor in hundredths (1.0 is 100).
int32_t readForceFactor(const kz::BaseObject* object)
{
    const TrackObjectData* data = TrackObjectData::of(object);
    // A factor of 0.75 gives 75, and an object without track data shows the neutral 100.
    return GameUtils::roundToInt((data != nullptr ? data->objectFactor : 1.0f) * 100.0f);
}

void writeForceFactor(kz::BaseObject* object, float hundredths)
{
    // An object without track data is left alone, as there is nowhere to keep the factor.
    if (TrackObjectData* data = TrackObjectData::of(object))
        data->objectFactor = hundredths * 0.01f;
}

// The largest scale component, in hundredths.
int32_t readScale(const kz::BaseObject* object)
{
    const kz::Vector3<float>& scale = object->getScale();
    // Absolute values make a mirrored axis count by its size: a scale of (-2, 1, 0.5) gives 200.
    return GameUtils::roundToInt(std::max({std::fabs(scale.x), std::fabs(scale.y), std::fabs(scale.z)}) * 100.0f);
}

// The prototype's scale times the factor, the object's place and turn kept: a member scaled
// unevenly gets its prototype's proportions back.
void writeScale(kz::BaseObject* object, float factor)
{
    Track* track = PropertyProtocol::currentTrack();
    const TrackObjectData* data = TrackObjectData::of(object);
    // Without a track nothing is changed.
    if (track == nullptr)
        return;
    const kz::BaseObject* prototype =
        data != nullptr && data->entry != nullptr ? data->entry->getPrototypeObject() : nullptr;
    // An object without a prototype scales from 1 on each axis. With a prototype of (1, 2, 1), a
    // factor of 1.5 gives (1.5, 3, 1.5).
    const kz::Vector3<float> base = prototype != nullptr ? prototype->getScale() : kz::Vector3<float>(1.0f, 1.0f, 1.0f);
    track->setObjectTransformAndNotify(object, object->getPosition(), object->getRotation(),
                                       kz::Vector3<float>(base.x * factor, base.y * factor, base.z * factor));
}

// The force writer turns hundredths into a factor itself, but writeScale multiplies by its value
// unchanged; keep this in mind when altering a row's unit.
const SliderRow kScrollers[] = {
    {OBJECT_PROPERTY_ID_FORCE_FACTOR, 0, true, true, ResolveItself, 0, 10000, 1, 100, ObjectProperty::UnitPlain,
     readForceFactor, SetterForm::Clamped, writeForceFactor, false},
    {OBJECT_PROPERTY_ID_OBJECT_SCALE, 0, true, true, ResolveItself, 10, 50000, 1, 100, ObjectProperty::UnitLength,
     readScale, SetterForm::Clamped, writeScale, false},
};

} // namespace object_scale_rows

void ObjectScaleRows::registerRows()
{
    TriggerNodeRows::registerFloatRows<object_scale_rows::kScrollers>();
}
