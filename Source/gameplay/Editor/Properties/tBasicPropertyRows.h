#pragma once

#include "Source/gameplay/Editor/Properties/tPropertyProtocol.h"

class ParticleEffectRecord;

// The object basics every placed object has: its variation, visibility, physics, driving line
// and animation; and the particle alpha and sound of effect objects.
namespace BasicPropertyRows {

// The row of the id, or null when the id is not one of them.
const PropertyProtocol::ToggleRow* findToggleRow(int32_t propertyId);
const PropertyProtocol::TabRow* findTabRow(int32_t propertyId);
const PropertyProtocol::SliderRow* findSliderRow(int32_t propertyId);
// The particle record of an effect object, or null.
ParticleEffectRecord* particleRecordOf(const kz::BaseObject* object);
// The variation flags of the object's definition, in definition order; broken variations only
// for an object of a building seed.
void variationsOf(const kz::BaseObject* object, std::vector<uint32_t>& variations);
// The object's variation word with the flags of its own variations replaced by the given ones;
// its other bits (add-on variations) stay.
uint32_t variationWordFor(const kz::BaseObject* object, uint32_t flags);
// Registers the builders of the rows.
void registerRows();

} // namespace BasicPropertyRows
