#pragma once

#include "Source/gameplay/managers/tBuildingSeedManager.h"
#include "Source/gameplay/managers/tBuildingWorld.h"
#include "kz/base/kzDBLoader.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzDBValue.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace buildingtest {

// Told of a misuse the test world notices (a scene group deleted under a block). The game's tests
// make it a test failure; elsewhere (the fuzz replays) it stops the program.
inline void (*onMisuse)(const char* what) = nullptr;

// With a hook installed this returns and the caller carries on with its operation, so a hook has
// to record the failure itself. Without one the message goes to stderr and the program aborts.
inline void reportMisuse(const char* what)
{
    if (onMisuse != nullptr) {
        onMisuse(what);
        return;
    }
    std::fprintf(stderr, "building test world: %s\n", what);
    std::abort();
}

// Library types of the test buildings: two whole blocks and their broken pieces.
constexpr uint32_t kWholeA = 0x100;
// These ids have to agree with the texts below, which write them in decimal: 0x100 is 256, 0x101
// is 257, 0x200 is 512 and 0x201 is 513.
constexpr uint32_t kWholeB = 0x101;
constexpr uint32_t kBrokenA = 0x200;
constexpr uint32_t kBrokenB = 0x201;
// In decimal this is 1592590337, the id of the last type in the library text; the collection text
// spells it in hex.
constexpr uint32_t kSeedObject = 0x5EED0001;

// A DB tree of the text; null when it does not load.
inline std::unique_ptr<kz::DBNode> treeOf(const std::string& text)
{
    // The stream takes a mutable byte pointer, so it reads from a private copy instead of the
    // caller's const text.
    std::string copy(text);
    // The bytes belong to the local string, so the stream is told not to own them; otherwise they
    // would be freed twice.
    kz::MemoryStream in(reinterpret_cast<uint8_t*>(copy.data()), static_cast<int>(copy.size()),
                        kz::BaseStream::FLAG_NOT_OWNER);
    kz::DBLoader loader;
    return std::unique_ptr<kz::DBNode>(loader.load(&in));
}

// The block library as building_model.py knows it: "variations" per type.
inline const char* libraryText()
{
    // Whole blocks carry flags 64 and broken pieces 128. Type 257 has no variations element, which
    // exercises the null case of variationsOf, and only the broken types give a broken_matrix.
    return "<library>"
           "<type id=\"256\" flags=\"64\"><variations><v variation=\"1\" prob=\"70\"/><v variation=\"2\" "
           "prob=\"30\"/></variations></type>"
           "<type id=\"257\" flags=\"64\"/>"
           "<type id=\"512\" flags=\"128\"><variations><v variation=\"4\" broken_matrix=\"11111\"/><v "
           "variation=\"8\" broken_matrix=\"10101\"/><v variation=\"16\" broken_matrix=\"00111\"/><v "
           "variation=\"32\" broken_matrix=\"11110\"/></variations></type>"
           "<type id=\"513\" flags=\"128\"><variations><v variation=\"64\" broken_matrix=\"11111\"/><v "
           "variation=\"128\" broken_matrix=\"01110\"/></variations></type>"
           "<type id=\"1592590337\" flags=\"64\"/>"
           "</library>";
}

// The same choices on every side: 60 for A, 40 for B, each with its broken piece.
inline std::string sideText()
{
    // The two probabilities add up to 100 on each side, and all six sides offer the same pair, so
    // a wall's candidates do not depend on its direction.
    std::string text;
    for (const char* side : {"xneg", "xpos", "yneg", "ypos", "zneg", "zpos"})
        text += std::string("<") + side + "><b id=\"256\" brokenid=\"512\" prob=\"60\"/><b id=\"257\" "
                "brokenid=\"513\" prob=\"40\"/></" + side + ">";
    return text;
}

// A collection of one "Tower": 8 floors (2 below floor 0), at most 6 wide and 5 deep.
inline std::string towerCollection()
{
    // With minY 2 and maxY 5 the floors run from -2 to 5, which makes the eight. The levels at
    // heights 3 and 0 share the same sides, so the level reached does not alter the candidate
    // blocks.
    return "<seedcollection><buildings><building name=\"Tower\" colorizable=\"1\" id=\"0x5EED0001\" "
           "iconId=\"7\" sizeX=\"4\" sizeY=\"3\" sizeZ=\"5\" maxWidth=\"6\" maxDepth=\"5\" maxY=\"5\" "
           "minY=\"2\"><levels><level height=\"3\" name=\"top\">" +
           sideText() + "</level><level height=\"0\" name=\"base\">" + sideText() +
           "</level></levels></building></buildings></seedcollection>";
}

// The world of test buildings: blocks are dummy objects whose type the world remembers.
class TestWorld : public BuildingWorld {
public:
    TestWorld() : m_library(treeOf(libraryText()))
    {
        // The loaded tree's root wraps the library element, so the first getFirstChild reaches
        // that element and the second its first type. The index holds raw pointers into m_library
        // and is valid only as long as that tree.
        for (const kz::DBNode* type = m_library->getFirstChild()->getFirstChild(); type != nullptr;
             type = type->getNextSibling())
            m_types[type->getValue(kz::HashKey("id"))->getUInt()] = type;
    }
    ~TestWorld() override
    {
        // Only blocks not yet removed are still in m_live, so a block released by removeObject is
        // not released again here.
        for (kz::BaseObject* object : m_live)
            object->release();
        // What the track's tables would delete with the blocks.
        for (kz::OctreeItem* group : m_groups)
            delete group;
    }

    bool usesDefinitionExtents() const override { return definitionExtents; }
    bool isExampleTrackInEditor() const override { return exampleTrack; }
    kz::BaseObject* createObject(uint32_t typeId, uint32_t variation) override
    {
        // A type missing from the library gives null rather than a block. Unlike cloneIntoTrack, a
        // block made here is not entered in inTable.
        if (m_types.count(typeId) == 0)
            return nullptr;
        return make(typeId, variation);
    }
    void activateObject(kz::BaseObject* block, bool) override { activated.insert(block); }
    void changeObjectType(kz::BaseObject* block, uint32_t typeId, uint32_t variation) override
    {
        // The block keeps its address, so its group, colours and other records stay attached while
        // type and variation change.
        typeOf[block] = typeId;
        block->setVariation(variation);
        ++changes;
    }
    void removeObject(kz::BaseObject* block) override
    {
        // The erase doubles as the ownership check: an unknown or already removed block is ignored
        // and does not raise the removal count.
        if (m_live.erase(block) == 0)
            return;
        typeOf.erase(block);
        activated.erase(block);
        inTable.erase(block);
        groupOf.erase(block);
        ++removals;
        // Release comes last because it may free the block, whose address keys the records erased
        // above. The block's scene group is not deleted here; that takes a separate
        // removeSceneGroup call.
        block->release();
    }
    kz::BaseObject* cloneIntoTrack(kz::BaseObject* source, bool) override
    {
        // The source has to be a block this world made, since its type comes from typeOf. The
        // clone takes over type and variation only; place, colours and group have to be set by the
        // caller.
        kz::BaseObject* clone = make(typeOf[source], source->getVariation());
        inTable.insert(clone);
        return clone;
    }
    // Each block counts a flat 3, so balanced calls return the total to 0; two adds and one
    // removal leave 3.
    void addComplexity(kz::BaseObject*, bool add) override { complexity += add ? 3 : -3; }
    void placeObject(kz::BaseObject* block, const kz::Vector3<float>& position, const kz::Quaternion<float>& rotation,
                     bool) override
    {
        block->setPosition(position);
        block->setRotation(rotation);
    }
    void colourObject(kz::BaseObject* block, const kz::Color& first, const kz::Color& second) override
    {
        colours[block] = first;
        secondColours[block] = second;
    }
    void setPhysicsType(kz::BaseObject* block, int32_t type) override { physics[block] = type; }
    void applyVisibility(kz::BaseObject*, int32_t) override {}
    kz::OctreeItem* createSceneGroup() override
    {
        auto* group = new kz::OctreeItem();
        m_groups.insert(group);
        return group;
    }
    // A group still named by a live block would leave that block in freed memory.
    void removeSceneGroup(kz::OctreeItem* group) override
    {
        // Blocks have to be filed elsewhere or removed before their group is deleted, so this
        // check runs ahead of the delete.
        for (const auto& [block, named] : groupOf)
            if (named == group)
                reportMisuse("a scene group is deleted while a block stands in it");
        if (m_groups.erase(group) == 0)
            reportMisuse("a scene group is deleted that is not the world's");
        ownGroups.erase(group);
        hiddenGroups.erase(group);
        ++groupRemovals;
        delete group;
    }
    kz::OctreeItem* fileInSceneGroup(kz::BaseObject* block, kz::OctreeItem* group) override
    {
        const auto found = groupOf.find(block);
        kz::OctreeItem* left = found != groupOf.end() ? found->second : nullptr;
        if (group != nullptr)
            groupOf[block] = group;
        else
            groupOf.erase(block);
        // Returns the group the block has just left, or null if there was none or it did not
        // change. Filing from G1 to G2 returns G1, filing to G2 again returns null, and filing to
        // null returns G2.
        return left != group ? left : nullptr;
    }
    void setSceneGroupHidden(kz::OctreeItem* group, bool on) override
    {
        if (on)
            hiddenGroups.insert(group);
        else
            hiddenGroups.erase(group);
    }
    // The live blocks whose scene group is hidden.
    std::set<kz::BaseObject*> hiddenBlocks() const
    {
        // Hiding is kept per group, so a block filed into an already hidden group counts as hidden
        // at once, and a block without a group never does.
        std::set<kz::BaseObject*> blocks;
        for (const auto& [block, group] : groupOf)
            if (hiddenGroups.count(group) != 0)
                blocks.insert(block);
        return blocks;
    }
    void fileAsTrackObject(kz::BaseObject* block, bool filed) override
    {
        if (filed)
            inTable.insert(block);
        else
            inTable.erase(block);
    }
    void activateMarker(kz::BaseObject* marker) override { markers.insert(marker); }
    void removeMarker(kz::BaseObject* marker) override
    {
        // The marker leaves its own set before removeObject may free it. It is also counted in
        // removals like a block.
        markers.erase(marker);
        removeObject(marker);
    }
    void buildingRemovedWithMarker() override { ++removedWithMarker; }
    uint32_t clockMilliseconds() const override { return clock; }
    uint32_t typeIdOf(const kz::BaseObject* block) const override
    {
        // The map is keyed by non-const pointers; the cast serves the lookup alone and the block
        // is not modified. An unknown block yields type 0, which the library lacks, so the queries
        // built on it fall back to 0 or null.
        const auto found = typeOf.find(const_cast<kz::BaseObject*>(block));
        return found != typeOf.end() ? found->second : 0u;
    }
    uint32_t definitionFlagsOf(const kz::BaseObject* block) const override
    {
        const auto type = m_types.find(typeIdOf(block));
        return type != m_types.end() ? type->second->getValue(kz::HashKey("flags"))->getUInt() : 0u;
    }
    uint32_t brokenMatrixOf(const kz::BaseObject* block) const override
    {
        const kz::DBNode* variations = variationsOf(typeIdOf(block));
        for (const kz::DBNode* v = variations != nullptr ? variations->getFirstChild() : nullptr; v != nullptr;
             v = v->getNextSibling()) {
            const kz::DBValue* matrix = v->getValue(kz::HashKey("broken_matrix"));
            // The matrix is tested first, so variations of whole blocks are skipped and yield 0. A
            // block of type 0x200 with variation 8 matches the second entry, the one written
            // 10101.
            if (matrix != nullptr && v->getValue(kz::HashKey("variation"))->getUInt() == block->getVariation())
                return matrix->getUInt();
        }
        return 0;
    }
    const kz::DBNode* variationsOf(uint32_t typeId) const override
    {
        const auto type = m_types.find(typeId);
        return type != m_types.end() ? type->second->getFirstChild() : nullptr;
    }

    // A user object of the track (as the object chunk makes them), in a scene group of its own.
    kz::BaseObject* makeTrackObject(uint32_t typeId, uint32_t variation)
    {
        // Goes straight to make, so the type is not checked against the library as createObject
        // does.
        kz::BaseObject* object = make(typeId, variation);
        inTable.insert(object);
        kz::OctreeItem* own = createSceneGroup();
        // Recorded apart from m_groups, so a test can tell whether the group made for a user
        // object still exists after the object moves into a building's group.
        ownGroups.insert(own);
        groupOf[object] = own;
        return object;
    }
    bool isLive(kz::BaseObject* object) const { return m_live.count(object) != 0; }
    size_t liveCount() const { return m_live.size(); }

    bool definitionExtents = true;
    bool exampleTrack = false;
    std::map<kz::BaseObject*, uint32_t> typeOf;
    std::set<kz::BaseObject*> activated;
    std::set<kz::BaseObject*> inTable;
    // The scene group every block's object data names; the groups made for user objects alone.
    std::map<kz::BaseObject*, kz::OctreeItem*> groupOf;
    std::set<kz::OctreeItem*> ownGroups;
    std::set<kz::OctreeItem*> hiddenGroups;
    int groupRemovals = 0;
    std::map<kz::BaseObject*, kz::Color> colours;
    std::map<kz::BaseObject*, kz::Color> secondColours;
    std::map<kz::BaseObject*, int32_t> physics;
    std::set<kz::BaseObject*> markers;
    // Time stands still unless a test changes this value, which keeps time-dependent steps
    // repeatable.
    uint32_t clock = 1000;
    int changes = 0;
    int removedWithMarker = 0;
    int removals = 0;
    int complexity = 0;

private:
    kz::BaseObject* make(uint32_t typeId, uint32_t variation)
    {
        auto* object = new kz::graphics::engine::DummyObject();
        object->setVariation(variation);
        typeOf[object] = typeId;
        // Every block passes through here, so m_live is the complete list of blocks the world
        // still has to release.
        m_live.insert(object);
        return object;
    }

    std::unique_ptr<kz::DBNode> m_library;
    std::map<uint32_t, const kz::DBNode*> m_types;
    std::set<kz::BaseObject*> m_live;
    std::set<kz::OctreeItem*> m_groups;
};

// A manager over a test world with the tower collection.
template <typename World>
struct BuildingsOf {
    // The manager's unique_ptr owns the world; this pointer is only for looking at it and is valid
    // as long as the manager. World has to derive from BuildingWorld.
    World* world = new World();
    std::unique_ptr<kz::DBNode> collection = treeOf(towerCollection());
    // Declared last because it is built from the two members above; being destroyed first, it also
    // goes while the collection it was given still exists.
    BuildingSeedManager manager{std::unique_ptr<BuildingWorld>(world), collection.get()};

    // A building of the tower with the cells, origin (0, 4, 0), generated.
    BuildingSeed* tower(std::initializer_list<BuildingSeed::Position> cells, uint32_t seed = 12345,
                        float probability = 0.0f, bool base = false)
    {
        // Definition 0 is the Tower, the only building in the collection.
        BuildingSeed* building = manager.addSeed(manager.getDefinition(0), base);
        building->setOrigin(0, 4, 0);
        building->setRandomSeed(seed);
        building->setBrokenProbability(probability);
        for (const BuildingSeed::Position& cell : cells)
            building->addCell(cell[0], cell[1], cell[2], true);
        // Origin, random seed, broken probability and cells are all set before this, so the one
        // generation works from the finished setup. The default probability is 0.
        building->generate(BuildingSeed::kGenerateAll, false);
        return building;
    }
};

using Buildings = BuildingsOf<TestWorld>;

} // namespace buildingtest
