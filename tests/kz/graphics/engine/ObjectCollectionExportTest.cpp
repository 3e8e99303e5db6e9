/*
 * Checks that an object library survives being written and read again, as one binary library and
 * as one file per object. Tests load a small XML library through the fixture, change entries,
 * containers or materials, write them out, and read the result into a renewed library to compare.
 * Others cover the filters used when writing, the limits on updating marked entries and making
 * pending ones, and the reload of a single entry. The last two tests need no fixture and fix the
 * date encoding and the bounds arithmetic.
 */
#include "kz/base/kzDBLoader.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/base/kzOrderedMap.h"
#include "kz/base/kzString.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzDecalContainer.h"
#include "kz/graphics/engine/kzMeshObject.h"
#include "kz/graphics/engine/kzMeshObjectDecalContainer.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/kzPolygonMeshContainer.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzPolygonMesh.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ObjectLibraryFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace collectionexporttest {

using kz::String;
using kz::graphics::PolygonMeshContainer;
using kz::graphics::engine::MeshObject;
using kz::graphics::engine::ObjectCollection;
using Entry = ObjectCollection::ObjectInfo;
using Category = ObjectCollection::Category;

// Copies a plain array so that a failed comparison prints its values. The count must not exceed
// what the pointer offers.
std::vector<float> floatsOf(const float* values, int count)
{
    return std::vector<float>(values, values + count);
}

// The words of a record hold float bit patterns, so they are reinterpreted and not converted:
// 0x3F800000 becomes 1.0.
std::vector<float> floatsOf(const PolygonMeshContainer::VtRecord& record)
{
    std::vector<float> out;
    for (uint32_t word : record)
        out.push_back(std::bit_cast<float>(word));
    return out;
}

std::string text(const String& value)
{
    return value.getData();
}

// The stream only borrows the bytes; the cast is there because it takes a non-const pointer. One
// caller passes a temporary string, so the tree has to stand without the bytes once load()
// returns. It is null when nothing could be loaded, and callers assert on that.
std::unique_ptr<kz::DBNode> treeOf(const std::string& bytes)
{
    kz::MemoryStream in(const_cast<char*>(bytes.data()), static_cast<int>(bytes.size()), kz::BaseStream::FLAG_NOT_OWNER);
    kz::DBLoader loader;
    return std::unique_ptr<kz::DBNode>(loader.load(&in));
}

// Built with an explicit length because the binary form may contain zero bytes.
std::string bytesOf(kz::MemoryStream& stream)
{
    return std::string(reinterpret_cast<const char*>(stream.getData()), static_cast<size_t>(stream.getSize()));
}

// The library over the fixture's folder, with helpers to write and read library files.
class Export : public zvtest::ObjectLibraryFixture {
protected:
    // By default nothing is filtered: package 255 takes entries of every package, as the filter
    // cases below show.
    std::string written(bool exportOnly = false, int32_t package = 255)
    {
        kz::MemoryStream out;
        m_library->writeCollection(out, exportOnly, package);
        return bytesOf(out);
    }

    // A fresh library in place of the current one, so nothing of the old one is shared.
    void renewLibrary()
    {
        // The registry must not keep the old library's pointer, so it is unregistered before the
        // library is destroyed.
        kz::unregisterService(kz::ServiceObjectCollection);
        // Destroys the old library before the new one is built. Assigning directly would construct
        // the new one while the old still existed.
        m_library.reset();
        m_library = std::make_unique<ObjectCollection>();
        kz::registerService(m_library.get(), kz::ServiceObjectCollection);
    }

    // Lists the entries of this category alone, in their stored order; those of subcategories are
    // not included.
    std::vector<uint32_t> idsOf(Category* category)
    {
        std::vector<uint32_t> ids;
        for (auto* node = category->firstObject(); node != nullptr; node = node->m_next)
            ids.push_back(node->m_value->m_id);
        return ids;
    }
};

// "Box" has no package id and is marked for export; "Red" is a material in package 3, one category
// deeper. The groupID and exclusive values are there to show that writing leaves them out.
const char* const kLibrary =
    "<collection><categories><category name=\"Objects\"><objects>"
    "<object name=\"Box\" filename=\"objects/box.mdl\" originalFilename=\"src/box.lwx\" icon=\"box.png\" ID=\"1\" "
    "date=\"77\" groupID=\"9\" exclusive=\"1\"><definition export=\"1\"><object><variations/><physics/></object>"
    "</definition></object>"
    "</objects><category name=\"Paints\"><objects>"
    "<object name=\"Red\" ID=\"20\" type=\"1\" packageID=\"3\"><definition><creationDate value=\"5\"/></definition>"
    "</object></objects></category></category></categories></collection>";

TEST_F(Export, WrittenLibraryReadsBackWithItsPlacements)
{
    readLibrary(kLibrary, 0);
    // Read once per package: "Box" belongs to package 0 and "Red" to package 3, and the test needs
    // both.
    readLibrary(kLibrary, 3);
    Entry* box = m_library->findEntry(1, false);
    ASSERT_NE(box, nullptr);
    auto* mesh = static_cast<MeshObject*>(box->getPrototypeObject());
    PolygonMeshContainer* container = mesh->getMesh();
    ASSERT_NE(container, nullptr);
    // Two meshes in each of two layers give the container several records. Each part is released
    // after adding, which leaves it to the container.
    for (int32_t layer : {0, 3, 0, 3}) {
        auto* part = new kz::graphics::PolygonMesh();
        container->addMesh(layer, part, PolygonMeshContainer::VtRecord{}, 1, 1, false);
        part->release();
    }
    container->setAtlasOrigin(0.25f, 0.5f);
    // Only the record at index 1 gets values, so a mix-up of indexes when writing or reading would
    // show.
    container->setVtRecord(1, PolygonMeshContainer::VtRecord{std::bit_cast<uint32_t>(1.0f), std::bit_cast<uint32_t>(2.0f),
                                                              std::bit_cast<uint32_t>(3.0f), std::bit_cast<uint32_t>(4.0f)});
    mesh->createDecalContainer();
    const float decalPlace[4] = {0.125f, 0.75f, 0.0f, 0.0f};
    mesh->getDecalContainer(0)->setPlacement(decalPlace);
    m_library->findEntry(20, false)->getMaterial()->setPlacement(1.0f, 2.0f, 3.0f, 4.0f);

    const std::string bytes = written();
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes[0], 1) << "the binary form";
    auto tree = treeOf(bytes);
    ASSERT_NE(tree, nullptr);
    std::vector<uint32_t> sections;
    for (const kz::DBNode* section = tree->getFirstChild(); section != nullptr; section = section->getNextSibling())
        sections.push_back(section->getKey().getHash());
    EXPECT_EQ(sections, (std::vector<uint32_t>{kz::HashKey("categories").getHash(), kz::HashKey("containers").getHash(),
                                               kz::HashKey("decalContainers").getHash(),
                                               kz::HashKey("materials").getHash()}));
    // Finds the first object element in the file, which is "Box", the one that had both values
    // when it was loaded.
    const kz::DBNode* object = tree->searchNode(kz::HashKey("object"));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->getValue(kz::HashKey("groupID")), nullptr);
    EXPECT_EQ(object->getValue(kz::HashKey("exclusive")), nullptr);
    // Kept now, since the mesh and its decal container belong to the library that is about to be
    // replaced.
    const uint32_t decalId = mesh->getDecalContainer(0)->getCollectionId();

    // The object manager hands the same container to the next library while it lives, and the
    // material manager the same material: both are emptied, the file alone holds their values.
    kz::graphics::Material* paint = m_library->findEntry(20, false)->getMaterial();
    // These references keep both alive while the old library goes away, so the new one meets the
    // same, emptied instances.
    container->addRef();
    paint->addRef();
    container->setAtlasOrigin(0.0f, 0.0f);
    container->setVtRecord(1, PolygonMeshContainer::VtRecord{});
    paint->setPlacement(0.0f, 0.0f, 0.0f, 0.0f);
    renewLibrary();
    readLibrary(bytes, 0);
    readLibrary(bytes, 3);
    EXPECT_EQ(text(m_library->getRootCategory()->getName()), "Objects");
    // The root takes the name of the top category, and "Red" is missing from its ids because it
    // sits in the subcategory.
    ASSERT_EQ(idsOf(m_library->getRootCategory()), (std::vector<uint32_t>{1}));
    Category* paints = m_library->getRootCategory()->findOrCreatePath(String("Objects/Paints"), false);
    ASSERT_NE(paints, nullptr);
    EXPECT_EQ(idsOf(paints), (std::vector<uint32_t>{20}));
    Entry* again = m_library->findEntry(1, false);
    EXPECT_EQ(text(again->m_name.getName()), "Box");
    EXPECT_EQ(text(again->m_filename.getName()), "objects/box.mdl");
    EXPECT_EQ(text(again->m_originalFilename), "src/box.lwx");
    EXPECT_EQ(text(again->m_icon), "box.png");
    EXPECT_EQ(again->m_date, 77u);
    EXPECT_EQ(again->m_groupId, 0) << "not written";
    EXPECT_EQ(again->m_exclusive, 0) << "not written";
    EXPECT_NE(again->m_definition.searchNode(kz::HashKey("variations")), nullptr);
    Entry* red = m_library->findEntry(20, false);
    EXPECT_EQ(red->m_packageId, 3);
    EXPECT_EQ(red->m_creationDate, 5);

    PolygonMeshContainer* reloaded = static_cast<MeshObject*>(again->getPrototypeObject())->getMesh();
    // Gives back the reference taken before the renewal. The new prototype holds its own on the
    // same container, so the checks below can still read it.
    container->release();
    ASSERT_EQ(reloaded, container);
    EXPECT_EQ(floatsOf(reloaded->getAtlasOrigin(), 2), (std::vector<float>{0.25f, 0.5f}));
    EXPECT_EQ(floatsOf(reloaded->getVtRecord(1)), (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(floatsOf(red->getMaterial()->getPlacement(), 4), (std::vector<float>{1, 2, 3, 4}));
    paint->release();
    // The fresh prototype has no painted mesh until one is made; the written section places it.
    auto* paintedAgain = static_cast<MeshObject*>(again->getPrototypeObject());
    paintedAgain->createDecalContainer();
    // Uses the tree of the first writing again. The decal container made just now gets the id and
    // placement stored there.
    m_library->applyAtlasSections(*tree, 255);
    EXPECT_EQ(paintedAgain->getDecalContainer(0)->getCollectionId(), decalId);
    EXPECT_EQ(floatsOf(paintedAgain->getDecalContainer(0)->getPlacement(), 4),
              (std::vector<float>{0.125f, 0.75f, 0, 0}));
}

TEST_F(Export, FiltersOfTheCategoryElement)
{
    readLibrary(kLibrary, 0);
    readLibrary(kLibrary, 3);
    Category* paints = m_library->getRootCategory()->findOrCreatePath(String("Objects/Paints"), false);
    ASSERT_NE(paints, nullptr);
    kz::DBNode definition("definition");
    // Created by call and not read from a library, so this entry counts as new. It goes into
    // package 3 beside "Red".
    Entry* fresh = paints->createObjectEntry(String("Fresh"), String("objects/box.mdl"), String("objects/box.mdl"),
                                             String(), 0, definition, 30, 3, 0, false);
    ASSERT_NE(fresh, nullptr);

    struct Case {
        bool recursive, onlyNew, exportOnly;
        uint8_t package;
        std::vector<uint32_t> ids;
    };
    // Package 0 leaves only "Box" and package 3 leaves "Red" and "Fresh". The export filter keeps
    // "Box", the new filter keeps "Fresh", and without recursion the two entries under "Paints"
    // drop out.
    const Case cases[] = {
        {true, false, false, 255, {1, 20, 30}}, {true, false, false, 0, {1}}, {true, false, false, 3, {20, 30}},
        {true, false, true, 255, {1}},          {true, true, false, 255, {30}}, {false, false, false, 255, {1}},
    };
    for (const Case& c : cases) {
        kz::DBNode parent("parent");
        m_library->getRootCategory()->toXML(parent, c.recursive, c.onlyNew, c.exportOnly, c.package);
        std::vector<uint32_t> ids;
        // Walks the tree with a stack of its own. The visiting order does not matter, as the ids
        // are sorted before the comparison.
        std::vector<const kz::DBNode*> open{&parent};
        while (!open.empty()) {
            const kz::DBNode* node = open.back();
            open.pop_back();
            // The definition of "Box" contains an object element too, but without an ID, so the
            // name alone would not be enough.
            if (node->getKey() == kz::HashKey("object") && node->getValue(kz::HashKey("ID")) != nullptr)
                ids.push_back(node->getValue(kz::HashKey("ID"))->getUInt());
            for (const kz::DBNode* child = node->getFirstChild(); child != nullptr; child = child->getNextSibling())
                open.push_back(child);
        }
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, c.ids) << c.recursive << c.onlyNew << c.exportOnly << " package " << int(c.package);
    }
}

TEST_F(Export, WriteToFileNeedsALibraryPath)
{
    readLibrary(kLibrary, 0);
    m_library->writeToFile(false, 255);
    // The folder already has one item at its top level, so a count of 1 means that writing without
    // a library path left no file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder.root()), {}), 1) << "nothing written";

    m_library->setLibraryPath(String("written.lib"));
    m_library->writeToFile(false, 255);
    // The file must hold the same bytes as the same library written to memory.
    EXPECT_EQ(m_folder.read("written.lib"), written());
}

TEST_F(Export, UpdateEntriesRebuildsTheFirstMarkedUpToTheLimit)
{
    std::string root, sub;
    for (int i = 0; i < 5; ++i)
        root += "<object name=\"M" + std::to_string(i) + "\" ID=\"" + std::to_string(100 + i) + "\" type=\"1\"/>";
    for (int i = 0; i < 2; ++i)
        sub += "<object name=\"S" + std::to_string(i) + "\" ID=\"" + std::to_string(200 + i) + "\" type=\"1\"/>";
    readLibrary("<collection><categories><category name=\"Root\"><objects>" + root +
                "</objects><category name=\"Sub\"><objects>" + sub + "</objects></category></category></categories>"
                "</collection>");
    // All seven entries are marked, five in the root category and two in the one below it.
    for (uint32_t id : {100u, 101u, 102u, 103u, 104u, 200u, 201u})
        m_library->findEntry(id, false)->m_needsUpdate = 1;
    EXPECT_EQ(m_library->countEntriesToUpdate(), 7);

    EXPECT_EQ(m_library->updateEntries(3), 3);
    std::vector<uint32_t> stillMarked;
    for (uint32_t id : {100u, 101u, 102u, 103u, 104u, 200u, 201u})
        if (m_library->findEntry(id, false)->m_needsUpdate != 0)
            stillMarked.push_back(id);
    // A limit of 3 takes 100, 101 and 102: entries go in order, with the root's before those of
    // its subcategory.
    EXPECT_EQ(stillMarked, (std::vector<uint32_t>{103, 104, 200, 201}));
    EXPECT_EQ(m_library->countEntriesToUpdate(), 4);
    // A limit of -1 means no limit, so the remaining four are done in one call.
    EXPECT_EQ(m_library->updateEntries(-1), 4);
    EXPECT_EQ(m_library->countEntriesToUpdate(), 0);
}

TEST_F(Export, SaveToFilesWritesOnlyNewEntriesInsideTheFolder)
{
    std::filesystem::create_directories(m_folder.root() / "saved");
    readLibrary(kLibrary, 0);
    // The entries come from a library file and do not count as new, so the first save must leave
    // the folder empty.
    m_library->saveToFiles(String("saved"));
    EXPECT_TRUE(std::filesystem::is_empty(m_folder.root() / "saved")) << "entries read from a library file";

    Category* paints = m_library->getRootCategory()->findOrCreatePath(String("Objects/Paints"), true);
    struct Case {
        const char* keyName;
        uint32_t id;
        bool written;
    };
    // The key name and the id form the file name, so "crate" with 41 becomes crate41.xml. Names
    // with a slash, a backslash or two dots could lead out of the folder and must be refused.
    const Case cases[] = {{"crate", 41, true}, {"a/b", 42, false}, {"..", 43, false}, {"c\\d", 44, false}};
    for (const Case& c : cases) {
        kz::DBNode definition(c.keyName);
        ASSERT_NE(paints->createObjectEntry(String(c.keyName), String("objects/box.mdl"), String("objects/box.mdl"),
                                            String(), 0, definition, c.id, 0, 0, false),
                  nullptr);
    }
    zvtest::LogCapture log;
    m_library->saveToFiles(String("saved"));
    const std::string logged = log.finish();
    std::vector<std::string> files;
    // Searches from the scratch root and not from "saved", so a file that landed beside the target
    // folder would be found as well.
    for (const auto& item : std::filesystem::recursive_directory_iterator(m_folder.root()))
        if (item.is_regular_file() && item.path().extension() == ".xml")
            files.push_back(std::filesystem::relative(item.path(), m_folder.root()).generic_string());
    EXPECT_EQ(files, (std::vector<std::string>{"saved/crate41.xml"}));
    for (const Case& c : cases)
        EXPECT_EQ(logged.find(c.keyName) != std::string::npos, !c.written) << c.keyName;

    auto saved = treeOf(m_folder.read("saved/crate41.xml"));
    ASSERT_NE(saved, nullptr);
    const kz::DBNode* object = saved->searchNode(kz::HashKey("object"));
    ASSERT_NE(object, nullptr);
    // A file for one object has no category elements around it, so the entry carries its whole
    // path as a value.
    EXPECT_EQ(text(ObjectCollection::textOf(*object, "category")), "Objects/Paints");
    EXPECT_EQ(object->getValue(kz::HashKey("ID"))->getUInt(), 41u);
}

// A per-object file of the object element.
std::string objectFile(uint32_t id, int date, const char* category = "Objects")
{
    // The category value says where the entry goes, and the creation date decides its turn among
    // the pending documents.
    return "<object name=\"O" + std::to_string(id) + "\" filename=\"objects/box.mdl\" ID=\"" + std::to_string(id) +
           "\" category=\"" + category + "\"><definition><creationDate value=\"" + std::to_string(date) +
           "\"/></definition></object>";
}

TEST_F(Export, ReadFromFilesTakesTheFolderAndTheFirstSubfolder)
{
    m_folder.write("perobject/b.xml", objectFile(11, 30));
    m_folder.write("perobject/c.xml", objectFile(12, 10, "Objects/Later"));
    m_folder.write("perobject/empty.xml", "");
    // Both subfolder names end in .xml, so the reader has to tell folders from files by more than
    // the name. This one comes first by name and is the one that is read.
    m_folder.write("perobject/a_sub.xml/d.xml", objectFile(13, 20));
    m_folder.write("perobject/z_sub.xml/e.xml", objectFile(14, 5));
    readLibrary("<collection><categories><category name=\"Objects\"/></categories></collection>");

    zvtest::LogCapture log;
    m_library->readFromFiles(String("perobject"));
    EXPECT_NE(log.finish().find("Starting load!"), std::string::npos);
    // Counts b.xml, c.xml and d.xml. The empty file adds nothing, and no entry exists until a
    // document is asked for.
    EXPECT_EQ(m_library->getPendingDocumentCount(), 3);
    EXPECT_EQ(m_library->getEntryCount(), 0);

    // Made on demand by id, then the rest oldest first.
    EXPECT_NE(m_library->findEntry(11, true), nullptr);
    EXPECT_EQ(m_library->getPendingDocumentCount(), 2);
    // Dates 10 and 20 are left, so the single entry made is 12, from c.xml.
    EXPECT_EQ(m_library->createPendingEntries(1), 1);
    EXPECT_NE(m_library->findEntry(12, false), nullptr) << "the oldest pending document";
    EXPECT_EQ(m_library->findEntry(13, false), nullptr);
    // A limit of 0 still makes one entry, the last pending document. That leaves nothing for the
    // call with -1.
    EXPECT_EQ(m_library->createPendingEntries(0), 1);
    EXPECT_EQ(m_library->createPendingEntries(-1), 0);
    EXPECT_NE(m_library->findEntry(13, false), nullptr);
    EXPECT_EQ(m_library->findEntry(14, false), nullptr) << "only the first subfolder is read";
    Category* later = m_library->getRootCategory()->findOrCreatePath(String("Objects/Later"), false);
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(idsOf(later), (std::vector<uint32_t>{12}));

    // A second read replaces what is pending.
    m_library->readFromFiles(String("perobject"));
    EXPECT_EQ(m_library->getPendingDocumentCount(), 3);
    m_library->readFromFiles(String("missing"));
    // A folder that does not exist still clears the list, so no documents of the earlier read
    // remain.
    EXPECT_EQ(m_library->getPendingDocumentCount(), 0);
}

TEST_F(Export, SavedFilesReadBackIntoANewLibrary)
{
    std::filesystem::create_directories(m_folder.root() / "saved");
    Category* root = m_library->getRootCategory();
    Category* props = root->findOrCreatePath(String("Root/Props"), true);
    kz::DBNode definition("crate");
    ASSERT_NE(props->createObjectEntry(String("Crate"), String("objects/box.mdl"), String("objects/box.mdl"),
                                       String("crate.png"), 12, definition, 77, 0, 0, false),
              nullptr);
    m_library->saveToFiles(String("saved"));

    renewLibrary();
    m_library->readFromFiles(String("saved"));
    // Returns 0, so reading alone must already have made the entry; the lookup with false below
    // would not create it.
    EXPECT_EQ(m_library->createPendingEntries(-1), 0);
    Entry* crate = m_library->findEntry(77, false);
    ASSERT_NE(crate, nullptr);
    EXPECT_EQ(text(crate->m_category->getPath()), "Root/Props");
    EXPECT_EQ(text(crate->m_icon), "crate.png");
    EXPECT_EQ(crate->m_date, 12u);
}

TEST_F(Export, ReloadObjectEntryReadsTheChangedFile)
{
    readLibrary(kLibrary, 0);
    Entry* box = m_library->findEntry(1, false);
    auto* mesh = static_cast<MeshObject*>(box->getPrototypeObject());
    PolygonMeshContainer* container = mesh->getMesh();
    ASSERT_NE(container, nullptr);
    auto* part = new kz::graphics::PolygonMesh();
    // The part gives the container something to lose, so the reload can be seen to empty it.
    container->addMesh(0, part, PolygonMeshContainer::VtRecord{}, 1, 1, false);
    part->release();
    ASSERT_EQ(container->getSlotCount(0), 1);

    // The source file's date becomes the entry's; the object file now holds no meshes.
    m_folder.write("src/box.lwx", "source");
    // Forty days back keeps the source file's date clearly below the current one, which the strict
    // comparison further down needs.
    const auto stamp = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 40);
    std::filesystem::last_write_time(m_folder.root() / "src/box.lwx", stamp);
    m_folder.write("objects/box.mdl", std::string("OBJ\0", 4));
    // Both marks are set to the opposite of what the reload should leave.
    box->m_needsUpdate = 1;
    box->m_isNew = 0;
    m_library->reloadObjectEntry(box);

    EXPECT_EQ(box->m_needsUpdate, 0);
    EXPECT_EQ(box->m_isNew, 1);
    // 77 was the date from the library text, so a different value shows that the date was taken
    // anew.
    EXPECT_NE(box->m_date, 77u);
    EXPECT_LT(box->m_date, ObjectCollection::currentCreationDate());
    EXPECT_EQ(mesh->getMesh(), container) << "the prototype keeps its container";
    EXPECT_EQ(container->getSlotCount(0), 0) << "emptied and filled from the file again";
}

// Year, month and day count from 2000, 0 and 0, with 32 days to a month and 384 to a year, so the
// result orders dates but does not measure real time. Month 1, day 1 gives 33 days, or 2851200
// seconds, plus 1; the year 2001 gives 384 days plus 3600 + 120 + 3 seconds.
TEST(ObjectCollectionDates, CreationDatesCountTwelveMonthsOfThirtyTwoDays)
{
    EXPECT_EQ(ObjectCollection::encodeCreationDate(2000, 0, 0, 0, 0, 0), 0u);
    EXPECT_EQ(ObjectCollection::encodeCreationDate(2000, 1, 1, 0, 0, 1), (1u * 32u + 1u) * 24u * 3600u + 1u);
    EXPECT_EQ(ObjectCollection::encodeCreationDate(2001, 0, 0, 1, 2, 3), 12u * 32u * 24u * 3600u + 3723u);
}

// Corners 0 and 1 span 2 by 4 by 4, so the diagonal is sqrt(4 + 16 + 16) = 6 and half of it is 3.
// Index 2 names no corner and must change nothing, which the maximum z of 2 confirms.
TEST(ObjectCollectionBounds, CornersUpdateTheBounds)
{
    auto* container = new PolygonMeshContainer();
    container->setBoundsCorner(0, -1.0f, -2.0f, -2.0f);
    container->setBoundsCorner(1, 1.0f, 2.0f, 2.0f);
    container->setBoundsCorner(2, 100.0f, 100.0f, 100.0f);
    EXPECT_FLOAT_EQ(container->getMaximum().z, 2.0f);
    EXPECT_FLOAT_EQ(container->getHalfDiagonal(), 3.0f);
    EXPECT_FLOAT_EQ(container->getVisibilityDistance(), 3.0f);
    container->release();
}

} // namespace collectionexporttest
