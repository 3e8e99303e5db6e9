#include "Source/gameplay/managers/tBuildingSeedManager.h"

#include "Source/gameplay/managers/tBuildingTrackWorld.h"
#include "Source/gameplay/trackfile/tTrackDataFile.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzLogSink.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

BuildingSeedManager::BuildingSeedManager(Track& track) : m_world(std::make_unique<BuildingTrackWorld>(track))
{
    loadCollection();
}

BuildingSeedManager::BuildingSeedManager(std::unique_ptr<BuildingWorld> world, const kz::DBNode* collection)
    : m_world(std::move(world))
{
    addDefinitions(collection);
}

BuildingSeedManager::~BuildingSeedManager()
{
    for (BuildingSeed* seed : m_seeds)
        delete seed;
}

void BuildingSeedManager::loadCollection()
{
    const std::unique_ptr<kz::DBNode> tree = trackdata::loadFile(kz::String(kFileName));
    addDefinitions(tree.get());
}

void BuildingSeedManager::addDefinitions(const kz::DBNode* collection)
{
    readBuildingDefinitions(collection, m_definitions);
}

const BuildingDefinition* BuildingSeedManager::getDefinition(int32_t index) const
{
    return index >= 0 && index < getDefinitionCount() ? m_definitions[static_cast<size_t>(index)].get() : nullptr;
}

int32_t BuildingSeedManager::definitionIndexOf(const BuildingDefinition* definition) const
{
    for (int32_t i = 0; i < getDefinitionCount(); ++i)
        if (m_definitions[static_cast<size_t>(i)].get() == definition)
            return i;
    return -1;
}

const BuildingDefinition* BuildingSeedManager::findDefinitionBySeedObject(uint32_t typeId) const
{
    for (const auto& definition : m_definitions)
        if (definition->seedObjectId == typeId)
            return definition.get();
    return nullptr;
}

bool BuildingSeedManager::isColorizableType(uint32_t typeId) const
{
    for (const auto& definition : m_definitions)
        if (definition->seedObjectId == typeId && definition->colorizable)
            return true;
    return false;
}

void BuildingSeedManager::reset(bool all)
{
    std::vector<BuildingSeed*> seeds;
    for (BuildingSeed* seed : m_seeds)
        seeds.push_back(seed);
    for (BuildingSeed* seed : seeds) {
        if (!all && seed->isBase()) {
            if (seed->isHidden())
                seed->setHidden(false);
            continue;
        }
        // The track deletes the blocks itself; a building that goes may not touch them any more.
        seed->clear(false);
        m_seeds.erase(seed);
        delete seed;
    }
}

// [call site] Building baking: each building that is not hidden runs its bake scheduler.
void BuildingSeedManager::updateBaking() {}

void BuildingSeedManager::unbakeAll()
{
    for (BuildingSeed* seed : m_seeds)
        seed->unbakeAll();
}

void BuildingSeedManager::applyGameVisibility(int32_t mode)
{
    for (BuildingSeed* seed : m_seeds)
        if (!seed->isHidden())
            seed->applyVisibility(mode);
}

BuildingSeed* BuildingSeedManager::addSeed(const BuildingDefinition* definition, bool base)
{
    auto* seed = new BuildingSeed(*m_world, definition, base);
    m_seeds.insert(seed, seed);
    return seed;
}

void BuildingSeedManager::deleteSeed(BuildingSeed* seed)
{
    m_seeds.erase(seed);
    seed->clear(true);
    delete seed;
}

void BuildingSeedManager::removeSeedOfMarker(kz::BaseObject* object)
{
    for (BuildingSeed* seed : m_seeds) {
        if (!seed->isMoveMarker(object))
            continue;
        deleteSeed(seed);
        // [call site] Track::recomputeComplexity and the queued menu call
        // "MenuManager.execute.closeObjectProperties" come with the editor's move operations.
        return;
    }
}

void BuildingSeedManager::forgetUserBlock(kz::BaseObject* object)
{
    for (BuildingSeed* seed : m_seeds)
        if (seed->forgetUserBlock(object))
            return;
}

BuildingSeed* BuildingSeedManager::findSeedOfObject(kz::BaseObject* object) const
{
    // The lists are looked at first: an object no building holds is not read at all.
    for (BuildingSeed* seed : m_seeds)
        if (seed->isMember(object))
            return (m_world->definitionFlagsOf(object) & BuildingSeed::kBlockFlags) != 0 ? seed : nullptr;
    return nullptr;
}

bool BuildingSeedManager::isObjectInAnySeed(kz::BaseObject* object) const
{
    for (const BuildingSeed* seed : m_seeds)
        if (seed->holdsBlock(object))
            return true;
    return false;
}

bool BuildingSeedManager::isObjectInAnySeedSecondSet(kz::BaseObject* object) const
{
    for (const BuildingSeed* seed : m_seeds)
        if (seed->getObjects().contains(object))
            return true;
    return false;
}

bool BuildingSeedManager::isSeedSource(kz::BaseObject* object) const
{
    if (!isSeedObject(object))
        return false;
    for (const BuildingSeed* seed : m_seeds)
        if (seed->isMember(object))
            return false;
    return true;
}

bool BuildingSeedManager::isMoveMarker(kz::BaseObject* object) const
{
    for (const BuildingSeed* seed : m_seeds)
        if (seed->isMoveMarker(object))
            return true;
    return false;
}

bool BuildingSeedManager::isSeedObject(kz::BaseObject* object) const
{
    const uint32_t typeId = object != nullptr ? m_world->typeIdOf(object) : 0u;
    return typeId != 0 && !isMoveMarker(object) && findDefinitionBySeedObject(typeId) != nullptr;
}

void BuildingSeedManager::recolourBlock(kz::BaseObject* block)
{
    if (BuildingSeed* seed = findSeedOfObject(block))
        seed->recolourBlock(block);
}

bool BuildingSeedManager::isEmptyBlock(kz::BaseObject* block) const
{
    const BuildingSeed* seed = findSeedOfObject(block);
    return seed != nullptr && seed->isEmptyBlock(block);
}

void BuildingSeedManager::writeSeeds(kz::ByteWriter& out, const BuildingSeed::ObjectIndexOf& indexOf) const
{
    // Base buildings come with the world and lead the list; only the track's own are stored.
    std::vector<const BuildingSeed*> own;
    for (const BuildingSeed* seed : m_seeds)
        if (!own.empty() || !seed->isBase())
            own.push_back(seed);
    const size_t count = std::min<size_t>(own.size(), 0xFFFF);
    out.u16(static_cast<uint16_t>(count));
    for (size_t i = 0; i < count; ++i)
        own[i]->writeSeed(out, definitionIndexOf(own[i]->getDefinition()), indexOf);
}

int BuildingSeedManager::readSeeds(kz::ByteReader& in, kz::BaseObject* const* objects, int32_t objectCount,
                                   int32_t version, bool base)
{
    const uint16_t count = in.u16();
    if (!in.ok())
        return BuildingSeed::kReadError;
    // Every object this chunk hands to a face, held or not: a building's generation may carry a
    // user block outward as a copy and remove the object itself, and a later record naming it
    // again would get an object the track has already freed.
    std::unordered_set<kz::BaseObject*> claimed;
    for (uint16_t i = 0; i < count; ++i) {
        const int32_t index = version >= 4 ? in.u8() : 0;
        const BuildingDefinition* definition = in.ok() ? getDefinition(index) : nullptr;
        if (definition == nullptr) {
            KZ_LOG_WARNING("Building seed %u names building definition %d, which the collection lacks\n", i, index);
            return BuildingSeed::kReadError;
        }
        BuildingSeed* seed = addSeed(definition, base);
        seed->setObjectTakenCheck([this, &claimed](kz::BaseObject* object) {
            return isObjectInAnySeed(object) || !claimed.insert(object).second;
        });
        const int result = seed->readSeed(in, objects, objectCount, version);
        seed->setObjectTakenCheck(nullptr);
        if (result != 0)
            return result;
    }
    return 0;
}
