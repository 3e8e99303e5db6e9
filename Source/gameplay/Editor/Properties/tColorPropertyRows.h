#pragma once

#include "Source/gameplay/Editor/Properties/tPropertyProtocol.h"

// The colour widgets: the part colours every coloured object has, and the particle colour of
// effect objects.
namespace ColorPropertyRows {

const PropertyProtocol::ColorRow* findRow(int32_t propertyId);
// The colour sets the members share position by position, each slot uniform only where its
// colour holds for every member.
void narrowToMember(const std::vector<ColorSet>& memberSets, const ObjectColorList& memberParts,
                    std::vector<ColorSet>& sets);
void registerRows();

} // namespace ColorPropertyRows
