#pragma once

// The colour layout of an object definition applied to an object.

#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tObjectColors.h"
#include "Source/gameplay/Editor/tObjectProperty.h"
#include "Source/gameplay/Editor/tObjectPropertyColor.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"

#include <cstdint>
#include <vector>

// Applies the colours of the entry's colour sets for the variation with blend 1: one record per
// part, each slot with the colour that colourOf (part, slot) gives; a slot without one is left out.
template <typename ColourOf>
inline void applyColourSets(kz::BaseObject* target, const TrackObjectData::Entry* entry, uint32_t variation,
                            ColourOf colourOf)
{
    std::vector<ColorSet> sets;
    ObjectPropertyColor::getColorProperties(ObjectProperty::definitionOf(entry), variation, sets);
    ObjectColorList list;
    for (const ColorSet& set : sets) {
        for (const uint32_t part : set.partIds) {
            ObjectColorRecord record;
            record.partNumber = part;
            for (const ColorSet::Slot& slot : set.partColors) {
                kz::Color colour;
                if (record.count >= 2 || !colourOf(part, slot, colour))
                    continue;
                record.slots[record.count++] = ColorSlot{slot.colorId, colour.r, colour.g, colour.b, colour.a};
            }
            list.pushBack(record);
        }
    }
    if (!list.isEmpty())
        GameUtils::applyObjectColors(target, list, 1.0f);
}
