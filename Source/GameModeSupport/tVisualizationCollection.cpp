/*
 * Looks up visualizations in a parsed XML tree by a number that combines group and child. The tree
 * itself is the only store: find walks it on each call, getIndex and getFile build on find, and
 * list walks the groups on its own. Nodes returned by find belong to m_tree, so they must not be
 * kept across a load.
 */
#include "Source/GameModeSupport/tVisualizationCollection.h"

#include "Source/gameplay/trackfile/tTrackDataFile.h"
#include "kz/base/kzDBValue.h"
#include "kz/base/kzHashKey.h"

using trackdata::firstElement;
using trackdata::nextElement;

namespace visualization_collection {

// Hashed once, because the searches compare this attribute on each element they visit.
const kz::HashKey& idKey()
{
    static const kz::HashKey key("id");
    return key;
}

// The unsigned attribute, or the fallback when the element lacks it.
uint32_t number(const kz::DBNode& node, const kz::HashKey& key, uint32_t fallback)
{
    const kz::DBValue* value = node.findValue(key);
    return value != nullptr ? value->getUInt() : fallback;
}

kz::String text(const kz::DBNode& node, const char* name)
{
    const kz::DBValue* value = node.findValue(kz::HashKey(name));
    if (value == nullptr)
        return kz::String();
    // String data is taken as it is; a value of another type goes through its text conversion.
    if (value->getType() == kz::DB_TYPE_STRING && value->getData() != nullptr)
        return kz::String(static_cast<const char*>(value->getData()));
    return kz::String(value->toString());
}

// Elements without an "id" match no number.
constexpr uint32_t kNoId = 0xFFFFFFFFu;

} // namespace visualization_collection
using namespace visualization_collection;

void VisualizationCollection::load()
{
    m_tree = trackdata::loadFile(kz::String("visualizationcollection.xml"));
}

const kz::DBNode* VisualizationCollection::find(uint32_t visualization, int32_t& position) const
{
    // 203 splits into group 2 and own id 3. The group part is at most 42949672 and the own id at
    // most 99, so neither can equal kNoId.
    const uint32_t groupId = visualization / kGroupFactor;
    const uint32_t ownId = visualization % kGroupFactor;
    for (const kz::DBNode* group = firstElement(firstElement(m_tree.get())); group != nullptr;
         group = nextElement(group)) {
        if (number(*group, idKey(), kNoId) != groupId)
            continue;
        // Restarts for each matching group, as a later group with the same id is searched too when
        // this one lacks the child.
        position = 0;
        for (const kz::DBNode* child = firstElement(group); child != nullptr; child = nextElement(child), ++position)
            if (number(*child, idKey(), kNoId) == ownId)
                return child;
    }
    return nullptr;
}

int32_t VisualizationCollection::getIndex(uint32_t visualization) const
{
    int32_t position = 0;
    // After a failed search position may hold the child count of a searched group, so only the
    // returned node decides.
    return find(visualization, position) != nullptr ? position : 0;
}

kz::String VisualizationCollection::getFile(uint32_t visualization) const
{
    int32_t position = 0;
    const kz::DBNode* found = find(visualization, position);
    return found != nullptr ? text(*found, "filename") : kz::String();
}

void VisualizationCollection::list(int32_t placement, kz::DynamicArray<uint32_t>& ids,
                                   kz::DynamicArray<kz::String>& names, kz::DynamicArray<kz::String>& files) const
{
    for (const kz::DBNode* group = firstElement(firstElement(m_tree.get())); group != nullptr;
         group = nextElement(group)) {
        const uint32_t groupId = number(*group, idKey(), kNoId);
        if (groupId != static_cast<uint32_t>(placement))
            continue;
        for (const kz::DBNode* child = firstElement(group); child != nullptr; child = nextElement(child)) {
            // Each child adds one entry to all three arrays, which keeps their new entries
            // parallel. A child without an id is listed as group x 100 + 0.
            ids.pushBack(groupId * kGroupFactor + number(*child, idKey(), 0));
            names.pushBack(text(*child, "name"));
            files.pushBack(text(*child, "filename"));
        }
    }
}
