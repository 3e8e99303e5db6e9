#pragma once

#include "kz/base/kzDBNode.h"
#include "kz/base/kzString.h"

#include <cstdint>
#include <memory>
#include <vector>

// "stampcollection.xml": the terrain stamps by category. The top element's first section holds the
// colour (decal) categories, its second the height categories; a category has "id" and "name", its
// "decal" children are the stamps ("id" = the stamp's object type, and the bools "coloruvtile",
// "heightuvtile", "clearFoliage", "colorizable", "alpha", true when absent). Without a file every
// lookup finds nothing.
class StampCollection {
public:
    static constexpr const char* kFileName = "stampcollection.xml";
    // The stamp taken when a type is not in the collection.
    static constexpr uint32_t kFallbackStamp = 0x9E5DE81Au;

    StampCollection() = default;
    explicit StampCollection(std::unique_ptr<kz::DBNode> tree) : m_tree(std::move(tree)) {}
    // Through the file manager and the DB loader.
    static StampCollection load();

    // The first "decal" with the id among the height section's categories that have an "id".
    const kz::DBNode* findStamp(uint32_t id) const;
    // The "id" of the category holding a "decal" of the id (colour section first); -1 when none.
    int32_t getStampCategory(uint32_t id) const;
    // The "id" of the first category of the section where the stamp was found; -1 when none.
    int32_t getStampSectionCategory(uint32_t id) const;
    bool getColorUVTile(uint32_t id) const { return flag(findDecal(id), "coloruvtile"); }
    bool getHeightUVTile(uint32_t id) const { return flag(findDecal(id), "heightuvtile"); }
    // The "decal" ids (those that have one) of the first category with the id, colour section first.
    void listStamps(int32_t category, std::vector<uint32_t>& ids) const;
    // Each category with a "name" of the colour / height section: its name and, when it has one,
    // its id.
    void listDecalCategories(std::vector<int32_t>& ids, std::vector<kz::String>& names) const
    {
        listCategories(section(0), ids, names);
    }
    void listHeightCategories(std::vector<int32_t>& ids, std::vector<kz::String>& names) const
    {
        listCategories(section(1), ids, names);
    }

    // A category as the tabs list it: its id and its label together.
    struct Listed {
        int32_t id = 0;
        kz::String label;
    };
    // Each category with both "id" and "name" of the colour / height section, in file order.
    void listDecalCategories(std::vector<Listed>& categories) const { listPairs(section(0), categories); }
    void listHeightCategories(std::vector<Listed>& categories) const { listPairs(section(1), categories); }
    // The "decal" of the id in either section (colour first); null when neither holds it.
    const kz::DBNode* findDecal(uint32_t id) const;

    // A bool of a stamp element; true when the element or the value is absent.
    static bool flag(const kz::DBNode* stamp, const char* key);
    bool isLoaded() const { return m_tree != nullptr; }

private:
    const kz::DBNode* section(int32_t index) const;
    // The "decal" of the id in the section, and its category.
    static const kz::DBNode* findInSection(const kz::DBNode* section, uint32_t id, const kz::DBNode** category);
    static void listPairs(const kz::DBNode* section, std::vector<Listed>& categories);
    static void listCategories(const kz::DBNode* section, std::vector<int32_t>& ids, std::vector<kz::String>& names);

    std::unique_ptr<kz::DBNode> m_tree;
};
