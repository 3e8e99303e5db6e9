/*
 * Holds what one area clear removes: the foliage keys, the base-world flag and the set of objects
 * it hides at present. Radius and centre are read from the track object each time, so moving or
 * scaling the object changes the clear. A filter is a key list in the object's definition and
 * counts as on when m_keys holds all of its keys. After a key change the manager's grid must be
 * rebuilt before update runs, which refreshes foliage, hides objects inside the sphere and shows
 * those left behind.
 */
#include "Source/gameplay/managers/tAreaClearRecord.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tObjectKeys.h"
#include "Source/gameplay/Editor/tObjectProperty.h"
#include "Source/gameplay/managers/tAreaClearManager.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzDBValue.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"

#include <cstdlib>
#include <string>

namespace area_clear_record {

constexpr float kClearDefaultRadius = 5.0f;

// The whole text of a value (a stored text is not cut to the short form's length).
std::string groupListText(const kz::DBValue& value)
{
    if (value.getType() == kz::DB_TYPE_STRING && value.getSize() > 0) {
        const char* bytes = static_cast<const char*>(value.getData());
        size_t length = 0;
        while (length < size_t(value.getSize()) && bytes[length] != '\0')
            ++length;
        return std::string(bytes, length);
    }
    return std::string(value.toString().getData());
}

// One piece of a group list: decimal, or hexadecimal after "0x"; false for an empty piece.
bool parseGroupKey(std::string piece, uint32_t& key)
{
    const size_t first = piece.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return false;
    piece = piece.substr(first);
    const bool hex = piece.size() > 1 && piece[0] == '0' && (piece[1] == 'x' || piece[1] == 'X');
    // Parsing in a wider type keeps keys above 2147483647 intact: 4294967295 becomes 0xFFFFFFFF.
    // Parsing stops at the first character that does not fit, so trailing blanks are harmless.
    key = static_cast<uint32_t>(std::strtoll(hex ? piece.c_str() + 2 : piece.c_str(), nullptr, hex ? 16 : 10));
    return true;
}

} // namespace area_clear_record
using namespace area_clear_record;

void AreaClearRecord::initDefault()
{
    m_keys.clear();
    m_cleared.clear();
    setRadius(kClearDefaultRadius);
    m_baseWorld = false;
    m_showVisualization = false;
    insertKeys(0);
    insertKeys(1);
    rememberSphere();
}

// The copy takes the source's size but not its position, and starts with no hidden objects; its
// own update finds those.
void AreaClearRecord::initCopy(const AreaClearRecord& source)
{
    m_keys = source.m_keys;
    const float scale = source.m_object->getScale().x;
    m_object->setScale(kz::Vector3<float>(scale, scale, scale));
    m_object->updateTransformMatrix();
    m_baseWorld = source.m_baseWorld;
    m_showVisualization = source.m_showVisualization;
    m_cleared.clear();
    rememberSphere();
}

std::vector<uint32_t> AreaClearRecord::getGroupKeys(int32_t i) const
{
    std::vector<uint32_t> keys;
    const TrackObjectData* data = TrackObjectData::of(m_object);
    if (i < 0 || i >= kFilterCount || data == nullptr || data->entry == nullptr)
        return keys;
    const kz::DBNode* node = ObjectProperty::findObjectNode(ObjectProperty::definitionOf(data->entry));
    const kz::DBValue* list = node != nullptr ? node->findValue(ObjectKeys::group[i]) : nullptr;
    if (list == nullptr)
        return keys;
    const std::string text = groupListText(*list);
    // The last piece has no comma, so its end is the text's length and the next start lies past
    // it. "12,,0x1F" gives pieces ending at 2, 3 and 8; the empty one is skipped and the keys are
    // 12 and 31.
    for (size_t start = 0; start <= text.size();) {
        const size_t comma = std::min(text.find(',', start), text.size());
        uint32_t key = 0;
        if (parseGroupKey(text.substr(start, comma - start), key))
            keys.push_back(key);
        start = comma + 1;
    }
    return keys;
}

bool AreaClearRecord::hasFilter(int32_t i) const
{
    const std::vector<uint32_t> keys = getGroupKeys(i);
    // Without this check a group with no keys would pass the loop below and count as on.
    if (keys.empty())
        return false;
    for (const uint32_t key : keys)
        if (!m_keys.contains(key))
            return false;
    return true;
}

void AreaClearRecord::insertKeys(int32_t i)
{
    for (const uint32_t key : getGroupKeys(i))
        m_keys.insert(key, 1);
}

void AreaClearRecord::addFilter(int32_t i, bool deferred)
{
    insertKeys(i);
    if (deferred)
        return;
    m_manager.rebuildGrid();
    update();
}

// If two groups list the same key, erasing it here turns the other group off in hasFilter as well.
void AreaClearRecord::removeFilter(int32_t i)
{
    for (const uint32_t key : getGroupKeys(i))
        m_keys.erase(key);
    m_manager.rebuildGrid();
    update();
}

uint16_t AreaClearRecord::getFilterBits() const
{
    uint16_t bits = 0;
    for (int32_t i = 0; i < kFilterCount; ++i)
        if (hasFilter(i))
            bits = static_cast<uint16_t>(bits | (1u << i));
    return bits;
}

void AreaClearRecord::setBaseWorldObjects(bool flag, bool deferred)
{
    // The grid does not carry this flag, so update is enough and no rebuild is needed.
    m_baseWorld = flag;
    if (!deferred)
        update();
}

float AreaClearRecord::getRadius() const
{
    // The scale is the diameter: setRadius(5) sets a scale of 10, which gives 5 here.
    return m_object->getScale().x * 0.5f;
}

void AreaClearRecord::setRadius(float radius)
{
    m_object->setScale(kz::Vector3<float>(2.0f * radius, 2.0f * radius, 2.0f * radius));
    m_object->updateTransformMatrix();
}

kz::Vector3<float> AreaClearRecord::getCentre() const
{
    return m_object->getTransformedPosition();
}

void AreaClearRecord::setVisualizationVisible(bool visible)
{
    GameUtils::setObjectMeshesVisible(m_object, visible);
}

void AreaClearRecord::rememberSphere()
{
    m_lastCentre = getCentre();
    m_lastRadius = getRadius();
}

void AreaClearRecord::update()
{
    // Foliage must come back where the last sphere was and go where the present one is, so both
    // areas are marked before the remembered sphere is replaced.
    m_manager.refreshFoliage(m_lastCentre, m_lastRadius);
    m_manager.refreshFoliage(getCentre(), getRadius());
    rememberSphere();
    if (m_baseWorld)
        hideInside();
    releaseOutside();
}

void AreaClearRecord::hideInside()
{
    std::vector<kz::BaseObject*> inside;
    m_manager.collectBaseWorldObjects(getCentre(), getRadius(), inside);
    for (kz::BaseObject* object : inside) {
        m_manager.getTrack().setWorldObjectRemoved(object, false, true);
        m_cleared.insert(object, object);
    }
}

void AreaClearRecord::releaseOutside()
{
    const kz::Vector3<float> centre = getCentre();
    const float r = getRadius();
    std::vector<kz::BaseObject*> released;
    for (ObjectSet::Iterator it = m_cleared.begin(); it.isValid(); it.next()) {
        kz::BaseObject* object = it.getKey();
        const kz::Vector3<float> d = GameUtils::getObjectPosition(object, false) - centre;
        if (!m_baseWorld || !(d.x * d.x + d.y * d.y + d.z * d.z < r * r))
            released.push_back(object);
    }
    // A separate pass, so that m_cleared does not change while it is iterated. The erase must
    // precede holdsClearedObject, which would otherwise find this record's own entry and leave the
    // object hidden.
    for (kz::BaseObject* object : released) {
        m_cleared.erase(object);
        if (!m_manager.holdsClearedObject(object))
            m_manager.getTrack().setWorldObjectRemoved(object, true, true);
    }
}

// Shows every held object without asking other records and leaves m_cleared filled, so it suits a
// record about to be deleted. removeObject then updates the remaining records, which hide again
// what they cover.
void AreaClearRecord::releaseClearedObjects()
{
    for (ObjectSet::Iterator it = m_cleared.begin(); it.isValid(); it.next())
        m_manager.getTrack().setWorldObjectRemoved(it.getKey(), true, true);
}

void AreaClearRecord::write(kz::ByteWriter& out) const
{
    const uint16_t bits = static_cast<uint16_t>(getFilterBits() | (m_baseWorld ? kBaseWorldBit : 0));
    out.boolean(m_showVisualization).f32(getRadius()).u16(bits);
}

void AreaClearRecord::read(kz::ByteReader& in, int32_t version)
{
    if (version == 0)
        in.i16();
    const bool show = version >= 2 ? in.boolean() : false;
    const float radius = in.f32();
    const uint16_t bits = in.u16();
    // A record cut short changes nothing; the chunk then fails as a whole.
    if (!in.ok())
        return;
    // A new record starts with groups 0 and 1 on. Erasing the keys first keeps those defaults from
    // outliving a stored record whose bits leave them out.
    for (int32_t i = 0; i <= 2; ++i)
        for (const uint32_t key : getGroupKeys(i))
            m_keys.erase(key);
    if (version >= 2)
        m_showVisualization = show;
    setRadius(radius);
    for (int32_t i = 0; i < kFilterCount; ++i)
        if ((bits >> i) & 1u)
            addFilter(i, true);
    if ((bits & kBaseWorldBit) != 0)
        m_baseWorld = true;
    // The loaded sphere becomes the last one, so the next update does not refresh foliage around
    // the default size. Grid and foliage stay untouched until then.
    rememberSphere();
}
