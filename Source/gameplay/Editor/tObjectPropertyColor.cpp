/*
 * Turns the colour layout text of an object definition into colour sets, and finds the colour that
 * a group of parts currently shows. Layout reading goes from the variation's nodes to their colour
 * keys, then splits each value first at semicolons and then at commas. The resulting slots carry
 * ids and flags but no colour yet; the lookup works on an object's colour records, taking a set's
 * part ids and one slot's colour id.
 */
#include "Source/gameplay/Editor/tObjectPropertyColor.h"

#include <algorithm>
#include <string>

#include "Source/GameUtils/tObjectKeys.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzDBValue.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzString.h"

namespace {

// Splits at the separator; an empty text gives no fields.
std::vector<std::string> splitText(const std::string& text, char separator)
{
    std::vector<std::string> fields;
    if (text.empty())
        return fields;
    size_t begin = 0;
    for (;;) {
        const size_t end = text.find(separator, begin);
        // An empty field is kept, so "7;" gives "7" and "": two fields, enough for a colour value,
        // whose set then has a part but no slots.
        fields.push_back(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
        if (end == std::string::npos)
            return fields;
        begin = end + 1;
    }
}

// Gives one integer per comma field in text order, which lets colour ids and flags be paired by
// index.
std::vector<int> parseIntegers(const std::string& list)
{
    std::vector<int> values;
    for (const std::string& element : splitText(list, ','))
        values.push_back(kz::parseInt(element.c_str()));
    return values;
}

} // namespace

ObjectPropertyColor::ObjectPropertyColor(int32_t propertyId, int32_t page, const kz::String* nameText,
                                         const kz::String* descText, int32_t widgetStatus,
                                         const std::vector<ColorSet>& sets, int32_t key)
    : ObjectProperty(propertyId, page, KindColor, nameText, descText, widgetStatus, key), colorSets(sets)
{
}

void ObjectPropertyColor::getColorProperties(const DefinitionRef& definition, uint32_t variation,
                                             std::vector<ColorSet>& sets)
{
    std::vector<const kz::DBNode*> nodes;
    ObjectProperty::collectVariationNodes(definition, variation, nodes);
    for (const kz::DBNode* node : nodes) {
        for (const kz::HashKey& key : ObjectKeys::color) {
            const kz::DBValue* value = node->getValue(key);
            // A gap in the keys ends this node's list, but the next node is still read; a
            // malformed value below skips just its own key.
            if (value == nullptr)
                break;
            const auto text = value->toString();
            const std::vector<std::string> fields = splitText(std::string(text.getData(), text.getLength()), ';');
            if (fields.size() < 2) {
                KZ_LOG_WARNING("color asetettu xml:ään väärin!!!. Object id (%u)\n", definition.typeId);
                continue;
            }
            ColorSet set;
            for (int id : parseIntegers(fields[0]))
                set.partIds.push_back(static_cast<uint32_t>(id));
            // Flags are optional and may be fewer than the colour ids: "3,4;0,1;1" gives parts 3
            // and 4, slot 0 with flag 1 and slot 1 with flag 0.
            const std::vector<int> flags = fields.size() > 2 ? parseIntegers(fields[2]) : std::vector<int>();
            const std::vector<int> colorIds = parseIntegers(fields[1]);
            for (size_t i = 0; i < colorIds.size(); ++i) {
                ColorSet::Slot slot;
                slot.colorId = static_cast<uint8_t>(colorIds[i]);
                slot.flag = i < flags.size() ? static_cast<uint8_t>(flags[i]) : 0;
                set.partColors.push_back(slot);
            }
            sets.push_back(std::move(set));
        }
    }
}

bool ObjectPropertyColor::getCommonColorForParts(const ObjectColorList& parts, const std::vector<uint32_t>& partIds,
                                                 uint8_t colorId, ColorSlot& color)
{
    bool found = false;
    for (const ObjectColorRecord& record : parts) {
        if (std::find(partIds.begin(), partIds.end(), record.partNumber) == partIds.end())
            continue;
        for (uint32_t i = 0; i < record.count && i < 2; ++i) {
            const ColorSlot& slot = record.slots[i];
            if (slot.slotIndex != colorId)
                continue;
            // The comparison is with the previous match, as each match overwrites the result: red,
            // blue, blue logs once, while red, blue, red logs twice. Testing found first keeps the
            // caller's initial colour out of it.
            if (found && (slot.r != color.r || slot.g != color.g || slot.b != color.b || slot.a != color.a))
                KZ_LOG_WARNING("Object (part id: %u) does not have common color. Content fix needed!!!1111oneone\n",
                               record.partNumber);
            color = slot;
            found = true;
        }
    }
    // Without a match the caller's colour is left as it was.
    return found;
}
