#pragma once

#include <cstdint>
#include <vector>

#include "Source/GameUtils/tObjectColors.h"
#include "Source/gameplay/Editor/tObjectProperty.h"

// One colourable group of parts of an object: the parts that share the colours, and one slot per
// colour parameter of theirs.
struct ColorSet {
    struct Slot {
        uint8_t colorId = 0; // 0 "color", 1 "color2"
        float r = 0.0f;
        float g = 0.0f;
        float b = 0.0f;
        float a = 0.0f;
        int32_t status = 1; // 1: the colour shown is common to the parts
        uint8_t flag = 0;
    };

    std::vector<uint32_t> partIds;
    std::vector<Slot> partColors;
};

// The colour widget (kind 3): the colour sets of the reference member, each slot filled with the
// parts' colour. Its static members read the colour layout of an object definition: values
// "color0" to "color3", each "part ids;colour ids[;flags]" with comma lists of integers.
class ObjectPropertyColor : public ObjectProperty {
public:
    // The sets are copied.
    ObjectPropertyColor(int32_t propertyId, int32_t page, const kz::String* nameText, const kz::String* descText,
                        int32_t widgetStatus, const std::vector<ColorSet>& sets, int32_t key);

    gameswf::as_value exportToFlash() const override;

    std::vector<ColorSet> colorSets;

    // Appends the colour sets of the nodes that apply to the variation, reading "color0" up to
    // the first key a node lacks. A value with fewer than two fields is logged and skipped.
    static void getColorProperties(const DefinitionRef& definition, uint32_t variation, std::vector<ColorSet>& sets);

    // The colour of the given colour id among the parts of the records that the ids name (the
    // last found wins; parts whose colours differ are logged). False when none was found.
    static bool getCommonColorForParts(const ObjectColorList& parts, const std::vector<uint32_t>& partIds,
                                       uint8_t colorId, ColorSlot& color);
};
