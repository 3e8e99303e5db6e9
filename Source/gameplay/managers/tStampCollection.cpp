/*
 * Loads the stamp XML into a node tree and answers lookups by walking it from section to category
 * to stamp. Single-stamp queries go through findInSection, while the list functions walk the
 * categories themselves and append to the caller's vectors without clearing them. Nothing is
 * cached, and returned nodes point into the tree, so they last only as long as it does.
 */
#include "Source/gameplay/managers/tStampCollection.h"

#include "Source/gameplay/trackfile/tTrackDataFile.h"
#include "kz/base/kzDBValue.h"
#include "kz/base/kzHashKey.h"

namespace stamp_collection {

using trackdata::firstElement;
using trackdata::nextElement;

const kz::DBValue* stampValue(const kz::DBNode* node, const char* key)
{
    return node != nullptr ? node->findValue(kz::HashKey(key)) : nullptr;
}

bool isStampElement(const kz::DBNode* node)
{
    return node->getKey().getHash() == kz::HashKey("decal").getHash();
}

} // namespace stamp_collection
using namespace stamp_collection;

StampCollection StampCollection::load()
{
    return StampCollection(trackdata::loadFile(kz::String(kFileName)));
}

bool StampCollection::flag(const kz::DBNode* stamp, const char* key)
{
    // A missing stamp and a missing key both arrive here as null and give true, so only a stored
    // false turns a flag off.
    const kz::DBValue* value = stampValue(stamp, key);
    return value == nullptr || value->getBool();
}

const kz::DBNode* StampCollection::section(int32_t index) const
{
    // The inner call gives the top element and the outer one its first section; index 1 then takes
    // one step to the second. Running out of sections ends the walk with null.
    const kz::DBNode* node = firstElement(firstElement(m_tree.get()));
    for (int32_t i = 0; i < index && node != nullptr; ++i)
        node = nextElement(node);
    return node;
}

const kz::DBNode* StampCollection::findInSection(const kz::DBNode* section, uint32_t id, const kz::DBNode** category)
{
    for (const kz::DBNode* group = firstElement(section); group != nullptr; group = nextElement(group)) {
        // A category without an id is passed over with all its stamps, so a match guarantees that
        // the category handed back has one.
        if (stampValue(group, "id") == nullptr)
            continue;
        for (const kz::DBNode* stamp = firstElement(group); stamp != nullptr; stamp = nextElement(stamp)) {
            const kz::DBValue* stampId = stampValue(stamp, "id");
            if (isStampElement(stamp) && stampId != nullptr && stampId->getUInt() == id) {
                if (category != nullptr)
                    *category = group;
                return stamp;
            }
        }
    }
    return nullptr;
}

const kz::DBNode* StampCollection::findStamp(uint32_t id) const
{
    return findInSection(section(1), id, nullptr);
}

const kz::DBNode* StampCollection::findDecal(uint32_t id) const
{
    const kz::DBNode* stamp = findInSection(section(0), id, nullptr);
    return stamp != nullptr ? stamp : findInSection(section(1), id, nullptr);
}

int32_t StampCollection::getStampCategory(uint32_t id) const
{
    for (int32_t s = 0; s < 2; ++s) {
        const kz::DBNode* category = nullptr;
        // The id value cannot be null here, because findInSection matches only inside categories
        // that have one.
        if (findInSection(section(s), id, &category) != nullptr)
            return stampValue(category, "id")->getInt();
    }
    return -1;
}

int32_t StampCollection::getStampSectionCategory(uint32_t id) const
{
    for (int32_t s = 0; s < 2; ++s) {
        if (findInSection(section(s), id, nullptr) == nullptr)
            continue;
        // The stamp only selects the section; the answer is that section's first category with an
        // id. A stamp in category 7, listed after category 3, gives 3 here and 7 from
        // getStampCategory.
        for (const kz::DBNode* group = firstElement(section(s)); group != nullptr; group = nextElement(group))
            if (const kz::DBValue* groupId = stampValue(group, "id"))
                return groupId->getInt();
        return -1;
    }
    return -1;
}

void StampCollection::listStamps(int32_t category, std::vector<uint32_t>& ids) const
{
    for (int32_t s = 0; s < 2; ++s) {
        for (const kz::DBNode* group = firstElement(section(s)); group != nullptr; group = nextElement(group)) {
            const kz::DBValue* groupId = stampValue(group, "id");
            if (groupId == nullptr || groupId->getInt() != category)
                continue;
            for (const kz::DBNode* stamp = firstElement(group); stamp != nullptr; stamp = nextElement(stamp))
                if (const kz::DBValue* stampId = isStampElement(stamp) ? stampValue(stamp, "id") : nullptr)
                    ids.push_back(stampId->getUInt());
            // Only the first category with the id is listed, even when it holds no stamps; a later
            // one with the same id is not reached.
            return;
        }
    }
}

void StampCollection::listCategories(const kz::DBNode* section, std::vector<int32_t>& ids,
                                     std::vector<kz::String>& names)
{
    for (const kz::DBNode* group = firstElement(section); group != nullptr; group = nextElement(group)) {
        const kz::DBValue* name = stampValue(group, "name");
        if (name == nullptr)
            continue;
        // The name is added before the id is checked, so names can grow longer than ids. Three
        // named categories, the second without an id, give 3 names and 2 ids, and the two lists no
        // longer match by index.
        names.push_back(kz::String(name->toString()));
        if (const kz::DBValue* groupId = stampValue(group, "id"))
            ids.push_back(groupId->getInt());
    }
}

void StampCollection::listPairs(const kz::DBNode* section, std::vector<Listed>& categories)
{
    for (const kz::DBNode* group = firstElement(section); group != nullptr; group = nextElement(group)) {
        const kz::DBValue* name = stampValue(group, "name");
        const kz::DBValue* groupId = stampValue(group, "id");
        if (name != nullptr && groupId != nullptr)
            categories.push_back(Listed{groupId->getInt(), kz::String(name->toString())});
    }
}
