#pragma once

#include "Source/gameplay/Editor/Properties/tPropertyProtocol.h"
#include "kz/base/kzColor.h"

// The colour widgets: the part colours every coloured object has, and the particle colour of
// effect objects.
namespace ColorPropertyRows {

const PropertyProtocol::ColorRow* findRow(int32_t propertyId);
// The colour sets the members share position by position, each slot uniform only where its
// colour holds for every member.
void narrowToMember(const std::vector<ColorSet>& memberSets, const ObjectColorList& memberParts,
                    std::vector<ColorSet>& sets);
// A widget of one colour: one set of one slot (colour 0, part 0) holding the colour; and whether
// a further member's colour is the same in all four components.
void addSingleColor(std::vector<ColorSet>& sets, const kz::Color& color);
bool isSingleColor(const std::vector<ColorSet>& sets, const kz::Color& color);
void registerRows();

} // namespace ColorPropertyRows
