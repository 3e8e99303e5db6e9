#include "kz/base/kzDBArena.h"
#include "kz/base/kzDBLoader.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/base/kzOrderedMap.h"
#include "kz/base/kzRandom.h"
#include "kz/base/kzString.h"
#include "kz/base/kzTime.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzDecalContainer.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/kzMeshObject.h"
#include "kz/graphics/engine/kzMeshObjectDecalContainer.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/scene/kzObjectFactory.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/scene/kzObjectList.h"
#include "kz/graphics/engine/kzObjectManager.h"
#include "kz/graphics/engine/scene/kzObjectSerializer.h"
#include "kz/graphics/engine/kzPolygonMeshContainer.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzPolygonMesh.h"
#include "kz/system/kzServiceRegistry.h"
#include "platform/os/osTime.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzShaderData.h"
#include "tests/support/GraphicsDoubles.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TextureServices.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureAtlas.h"
#include "kz/graphics/kzTextureManagerImpl.h"
#include "tests/support/ObjectLibraryFixture.h"

#include <gtest/gtest.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZV_TEST_SANITIZER_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZV_TEST_SANITIZER_HEAP 1
#endif
#ifdef ZV_TEST_SANITIZER_HEAP
// The sanitizers' allocator count (declared here: not every compiler ships its header).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <algorithm>
#include <atomic>
#include <bit>
#include <limits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace collectiontest {

using kz::BaseObject;
using kz::String;
using kz::graphics::PolygonMeshContainer;
using kz::graphics::engine::DummyObject;
using kz::graphics::engine::MeshObject;
using kz::graphics::engine::ObjectCollection;
using kz::graphics::engine::ObjectManager;
using Entry = ObjectCollection::ObjectInfo;
using Category = ObjectCollection::Category;

constexpr uint8_t kReferringKind = 200;
constexpr uint8_t kDecalHolderKind = 201;

// The library the referring objects ask while they are read.
ObjectCollection* g_library = nullptr;

// A scene object that, when read from its file, looks up the library entry its identifier names:
// first without, then with on-demand creation, as an object that refers to another library
// object does.
class ReferringObject : public DummyObject {
public:
    ReferringObject() : DummyObject(kReferringKind) {}
    bool read(kz::InputStream& in) override
    {
        const bool ok = DummyObject::read(in);
        const uint32_t target = getIdentifier().getHash();
        s_seenBefore.push_back(g_library->getRootCategory()->getObjectInfo(target));
        s_found.push_back(g_library->findEntry(target, true));
        return ok;
    }
    static inline std::vector<Entry*> s_seenBefore;
    static inline std::vector<Entry*> s_found;
};

// A scene object that, when read from its file, gains a painted mesh child: a mesh object over
// "objects/painted.mdl" with a decal container.
class DecalHolder : public DummyObject {
public:
    DecalHolder() : DummyObject(kDecalHolderKind) {}
    bool read(kz::InputStream& in) override
    {
        const bool ok = DummyObject::read(in);
        auto* objects = kz::getService<ObjectManager>();
        PolygonMeshContainer* container = objects->createObject(String("objects/painted.mdl"), String("collision"));
        auto* mesh = new MeshObject();
        mesh->setName(kz::HashKey("painted", true));
        mesh->setMesh(container);
        if (container != nullptr)
            container->release();
        mesh->createDecalContainer();
        addChild(mesh);
        mesh->release();
        return ok;
    }
};

// A node of any graphics sub-type whose copies keep it.
class KindNode : public DummyObject {
public:
    explicit KindNode(uint8_t kind) : DummyObject(kind) {}
    BaseObject* clone(bool withChildren, uint32_t mask) override
    {
        auto* copy = new KindNode(m_subType);
        copy->copyFrom(*this);
        if (withChildren)
            copy->copyChildren(*this, mask);
        return copy;
    }
};

BaseObject* node(uint8_t kind, const char* name, uint32_t variation = kz::OBJECT_VARIATION_ALL)
{
    auto* object = new KindNode(kind);
    object->setName(kz::HashKey(name, true));
    object->setVariation(variation);
    return object;
}

BaseObject* adopt(BaseObject* parent, BaseObject* child)
{
    parent->addChild(child);
    child->release();
    return child;
}

std::string text(const String& value)
{
    return value.getData();
}

std::vector<std::string> namesOf(Category* category)
{
    std::vector<std::string> names;
    for (auto* n = category->firstObject(); n != nullptr; n = n->m_next)
        names.push_back(n->m_value->m_name.getName().getData());
    return names;
}

Category* child(Category* category, int index)
{
    auto* n = category->firstChild();
    for (int i = 0; i < index && n != nullptr; ++i)
        n = n->m_next;
    return n != nullptr ? n->m_value : nullptr;
}

std::string library(const std::string& rootBody)
{
    return "<collection><categories><category name=\"Objects\">" + rootBody + "</category></categories></collection>";
}

enum class Form { Xml, Binary };

// The library with two kinds of its own: objects that look up library entries while they are
// read, and holders of a painted mesh.
class Library : public zvtest::ObjectLibraryFixture {
protected:
    void SetUp() override
    {
        ObjectLibraryFixture::SetUp();
        kz::graphics::engine::ObjectFactory::registerGraphicsKind(
            kReferringKind, [] { return static_cast<BaseObject*>(new ReferringObject()); });
        kz::graphics::engine::ObjectFactory::registerGraphicsKind(
            kDecalHolderKind, [] { return static_cast<BaseObject*>(new DecalHolder()); });
        g_library = m_library.get();
        ReferringObject::s_seenBefore.clear();
        ReferringObject::s_found.clear();
    }
    void TearDown() override
    {
        m_library.reset();
        g_library = nullptr;
        kz::graphics::engine::ObjectFactory::registerGraphicsKind(kReferringKind, nullptr);
        kz::graphics::engine::ObjectFactory::registerGraphicsKind(kDecalHolderKind, nullptr);
        ObjectLibraryFixture::TearDown();
    }

    static std::string binaryOf(const std::string& xml)
    {
        kz::MemoryStream in(const_cast<char*>(xml.data()), static_cast<int>(xml.size()),
                            kz::BaseStream::FLAG_NOT_OWNER);
        kz::DBLoader loader;
        std::unique_ptr<kz::DBNode> tree(loader.load(&in));
        kz::MemoryStream out;
        EXPECT_TRUE(kz::DBLoader::saveBinary(tree.get(), &out, true));
        int size = 0;
        const unsigned char* bytes = out.getReadWindow(size);
        return std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size));
    }

    void read(const std::string& xml, int32_t package = 0, Form form = Form::Xml)
    {
        readLibrary(form == Form::Xml ? xml : binaryOf(xml), package);
    }

    // A serialised object file whose root is a referring object naming the target id.
    void writeReferringFile(const char* name, uint32_t target)
    {
        auto* object = new ReferringObject();
        object->setIdentifier(kz::HashKey(target));
        writeSceneFile(name, object);
    }

    // A hand-made entry over a prototype, filed nowhere; released with the test.
    Entry* entryOver(BaseObject* prototype, float radius = 3.0f)
    {
        auto* entry = new Entry();
        entry->m_prototype = kz::Ref<kz::ReferenceCounted>::adopt(prototype);
        entry->m_radius = radius;
        m_ownEntries.emplace_back(entry);
        return entry;
    }

    std::vector<std::unique_ptr<Entry>> m_ownEntries;
};

class LibraryForms : public Library, public testing::WithParamInterface<Form> {};

// ---- Records, categories and the library file ----

TEST_P(LibraryForms, CategoryTreeAndEntryRecords)
{
    read(library(
        "<objects>"
        "<object name=\"Crate\" filename=\"objects/box.mdl\" ID=\"10\" type=\"0\" date=\"77\" packageID=\"0\" "
        "groupID=\"3\" exclusive=\"1\" icon=\"crate.png\">"
        "<definition export=\"1\"><creationDate value=\"500\"/><object><extra/><variations/><more/></object>"
        "<keep/></definition></object>"
        "<object name=\"Paint\" ID=\"20\" type=\"1\"><definition><creationDate value=\"9\"/>"
        "<object><shader/><sources/></object></definition></object>"
        "<object name=\"Odd\" filename=\"objects/box.mdl\" ID=\"30\" type=\"2\"/>"
        "<object filename=\"objects/box.mdl\" ID=\"31\"/>"
        "<object name=\"NoFile\" ID=\"32\"/>"
        "</objects>"
        "<category name=\"Ramps\"><objects><object name=\"Kicker\" filename=\"objects/box.mdl\" ID=\"40\"/>"
        "</objects></category>"
        "<category name=\"Ramps\"><objects><object name=\"Jump\" filename=\"objects/box.mdl\" ID=\"41\"/>"
        "</objects></category>"
        "<misc><objects><object name=\"Loose\" filename=\"objects/box.mdl\" ID=\"42\"/></objects></misc>"),
        0, GetParam());

    Category* root = m_library->getRootCategory();
    EXPECT_EQ(text(root->getPath()), "Objects");
    ASSERT_EQ(root->getChildren().getCount(), 2) << "two sibling elements of one name fill one category";
    EXPECT_EQ(text(child(root, 0)->getPath()), "Objects/Ramps");
    EXPECT_EQ(namesOf(child(root, 0)), (std::vector<std::string>{"Kicker", "Jump"}));
    EXPECT_EQ(text(child(root, 1)->getPath()), "Objects/") << "an element after the first category is one";
    EXPECT_EQ(namesOf(child(root, 1)), (std::vector<std::string>{"Loose"}));
    EXPECT_EQ(namesOf(root), (std::vector<std::string>{"Paint", "Crate"})) << "materials first; no type 2, no "
                                                                               "nameless, no fileless objects";
    EXPECT_EQ(m_library->getEntryCount(), 5);
    EXPECT_FALSE(m_library->isReading());

    Entry* crate = m_library->findEntry(10, false);
    ASSERT_NE(crate, nullptr);
    EXPECT_EQ(crate->m_type, 0);
    EXPECT_EQ(crate->m_category, root);
    EXPECT_EQ(text(crate->m_filename.getName()), "objects/box.mdl");
    EXPECT_EQ(text(crate->m_originalFilename), "objects/box.mdl");
    EXPECT_EQ(text(crate->m_icon), "crate.png");
    EXPECT_EQ(crate->m_date, 77u);
    EXPECT_EQ(crate->m_creationDate, 500);
    EXPECT_EQ(crate->m_groupId, 3);
    EXPECT_EQ(crate->m_exclusive, 1);
    EXPECT_EQ(crate->m_isNew, 0);
    ASSERT_NE(crate->getPrototypeObject(), nullptr);
    EXPECT_EQ(crate->getPrototypeObject()->getName(), kz::HashKey("Crate"));
    const kz::DBNode* object = crate->m_definition.searchNode(kz::HashKey("object"));
    ASSERT_NE(object, nullptr);
    ASSERT_EQ(object->getChildCount(), 1);
    EXPECT_EQ(object->getFirstChild()->getKey(), kz::HashKey("variations"));
    EXPECT_NE(crate->m_definition.searchChild(kz::HashKey("keep")), nullptr);
    EXPECT_EQ(crate->m_definition.getValue(kz::HashKey("export"))->getInt(), 1);

    Entry* paint = m_library->findEntry(20, false);
    ASSERT_NE(paint, nullptr);
    EXPECT_EQ(paint->m_type, 1);
    EXPECT_EQ(paint->getPrototypeObject(), nullptr);
    ASSERT_NE(paint->getMaterial(), nullptr);
    EXPECT_EQ(paint->getMaterial()->getExtra()[0], paint);
    EXPECT_EQ(paint->m_creationDate, 9);
    const kz::DBNode* sources = paint->m_definition.searchNode(kz::HashKey("object"));
    ASSERT_EQ(sources->getChildCount(), 1);
    EXPECT_EQ(sources->getFirstChild()->getKey(), kz::HashKey("sources"));
    EXPECT_EQ(m_library->createObject(20, kz::OBJECT_VARIATION_ALL, false), nullptr) << "materials give no instance";
}

std::unique_ptr<kz::DBNode> documentOf(const std::string& xml)
{
    kz::MemoryStream in(const_cast<char*>(xml.data()), static_cast<int>(xml.size()), kz::BaseStream::FLAG_NOT_OWNER);
    kz::DBLoader loader;
    return std::unique_ptr<kz::DBNode>(loader.load(&in));
}

// The entry's definition keeps only the first "variations" of its first object node; the element
// it was made from keeps every child, in its order, wherever the kept one stands.
TEST_F(Library, ElementKeepsItsDefinitionWhenTheEntryPrunesIt)
{
    struct Case {
        const char* children;
        std::vector<std::string> kept;
    };
    const Case cases[] = {
        {"<extra/><variations/><more/><variations/>", {"variations"}},
        {"<variations/><extra/><more/>", {"variations"}},
        {"<extra/><more/><variations/>", {"variations"}},
        {"<extra/><more/>", {}},
        {"<variations/>", {"variations"}},
    };
    const char* names[] = {"extra", "variations", "more"};
    const auto keysOf = [&names](const kz::DBNode& node) {
        std::vector<std::string> keys;
        for (const kz::DBNode* child = node.getFirstChild(); child != nullptr; child = child->getNextSibling())
            for (const char* name : names)
                if (child->getKey() == kz::HashKey(name))
                    keys.push_back(name);
        return keys;
    };
    uint32_t id = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.children);
        const std::string xml = "<object name=\"Crate\" filename=\"objects/box.mdl\" ID=\"" + std::to_string(++id) +
                                "\"><definition><creationDate value=\"5\"/><object>" + c.children +
                                "<physics/></object></definition></object>";
        std::unique_ptr<kz::DBNode> element = documentOf(xml);
        ASSERT_NE(element, nullptr);
        kz::DBNode* object = element->searchNode(kz::HashKey("object"))->searchNode(kz::HashKey("definition"));
        ASSERT_NE(object, nullptr);
        object = object->searchChild(kz::HashKey("object"));
        ASSERT_NE(object, nullptr);
        std::vector<const kz::DBNode*> before;
        for (const kz::DBNode* child = object->getFirstChild(); child != nullptr; child = child->getNextSibling())
            before.push_back(child);

        kz::DBNode* objectElement = element->searchNode(kz::HashKey("object"));
        m_library->getRootCategory()->createObjectFromXML(*objectElement);

        Entry* entry = m_library->findEntry(id, false);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->m_creationDate, 5);
        const kz::DBNode* copied = entry->m_definition.searchNode(kz::HashKey("object"));
        ASSERT_NE(copied, nullptr);
        EXPECT_EQ(keysOf(*copied), c.kept);
        std::vector<const kz::DBNode*> after;
        for (const kz::DBNode* child = object->getFirstChild(); child != nullptr; child = child->getNextSibling()) {
            EXPECT_EQ(child->getParent(), object);
            after.push_back(child);
        }
        EXPECT_EQ(after, before);
    }
}

// Texts that the loader reads as numbers come back as the numbers' texts.
TEST_P(LibraryForms, NumberTextsOfElements)
{
    read(library("<objects>"
                 "<object name=\"42\" filename=\"objects/box.mdl\" ID=\"1\" icon=\"\"/>"
                 "<object name=\"-7\" filename=\"objects/box.mdl\" originalFilename=\"12\" ID=\"2\" icon=\"9\"/>"
                 "</objects>"),
         0, GetParam());
    struct Case {
        uint32_t id;
        const char* name;
        const char* original;
        const char* icon;
    };
    const Case cases[] = {{1, "42", "objects/box.mdl", ""}, {2, "-7", "12", "9"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        Entry* entry = m_library->findEntry(c.id, false);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(text(entry->m_name.getName()), c.name);
        EXPECT_EQ(text(entry->m_originalFilename), c.original);
        EXPECT_EQ(text(entry->m_icon), c.icon);
    }
}

TEST_F(Library, BundledLibraryReads)
{
    std::ifstream in(std::string(ZV_SOURCE_DIR) + "/data/objectcollection.xml", std::ios::binary);
    read(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    Entry* box = m_library->findEntry(1001, false);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->getPrototypeObject()->getName(), kz::HashKey("Box"));
    auto* mesh = dynamic_cast<MeshObject*>(box->getPrototypeObject());
    ASSERT_NE(mesh, nullptr);
    ASSERT_NE(mesh->getMesh(), nullptr);
    EXPECT_EQ(mesh->getMesh()->getOwnerEntry(), box);
    Entry* material = m_library->findEntry(2001, false);
    ASSERT_NE(material, nullptr);
    EXPECT_NE(material->getMaterial(), nullptr);
    BaseObject* instance = m_library->createObject(1001, 1, false);
    ASSERT_NE(instance, nullptr);
    instance->release();
}

INSTANTIATE_TEST_SUITE_P(Forms, LibraryForms, testing::Values(Form::Xml, Form::Binary));

TEST_F(Library, CreationOrderAndDuplicateIds)
{
    read(library("<objects>"
                 "<object name=\"ObjFive\" filename=\"objects/box.mdl\" ID=\"1\"><d><creationDate value=\"5\"/></d>"
                 "</object>"
                 "<object name=\"Mat\" type=\"1\" ID=\"2\"><d><material/><creationDate value=\"9\"/></d></object>"
                 "<object name=\"Tiled\" type=\"1\" ID=\"3\"><d><material tiledAtlas=\"1\"/>"
                 "<creationDate value=\"50\"/></d></object>"
                 "<object name=\"ObjOne\" filename=\"objects/box.mdl\" ID=\"4\"><d><creationDate value=\"1\"/></d>"
                 "</object>"
                 "<object name=\"ObjUndated\" filename=\"objects/box.mdl\" ID=\"5\"/>"
                 "<object name=\"Later\" filename=\"objects/box.mdl\" ID=\"6\"><d><creationDate value=\"90\"/></d>"
                 "</object>"
                 "<object name=\"Earlier\" filename=\"objects/box.mdl\" ID=\"6\"><d><creationDate value=\"80\"/>"
                 "</d></object>"
                 "</objects>"));
    EXPECT_EQ(namesOf(m_library->getRootCategory()),
              (std::vector<std::string>{"Tiled", "Mat", "ObjUndated", "ObjOne", "ObjFive", "Earlier"}));
    EXPECT_EQ(text(m_library->findEntry(6, false)->m_name.getName()), "Earlier") << "a known id is ignored";
}

TEST_F(Library, ObjectFileNamesAndPrototypes)
{
    struct Case {
        const char* original;  // null: no "originalFilename"
        const char* filename;
        uint32_t id;
        const char* objectFile;
        bool meshPrototype;    // read as an object file: a mesh object named after the entry
    };
    const Case cases[] = {
        {"content/objects/Ramp.lwo", "x", 42, "objects/Ramp_42.mdl", true},
        {"content\\props\\Box.srt", "x", 7, "props\\Box_7.mdl", true},
        {"Crate.LWO", "x", 8, "Crate.LWO", false},
        {"a.srt.b.lwo", "x", 12, "a.srt.b_12.mdl", true}, // ".lwo" wins wherever it stands
        {"v1.2/Box.Srt.", "x", 13, "v1.2/Box.Srt.", false},
        {"Box.lw", "x", 14, "x", false},
        {nullptr, "objects/Tree.MDL", 9, "objects/Tree.MDL", true},
        {nullptr, "scenes/missing.scn", 11, "scenes/missing.scn", false},
    };
    std::string objects;
    for (const Case& c : cases) {
        objects += "<object name=\"E" + std::to_string(c.id) + "\" filename=\"" + c.filename + "\" ID=\"" +
                   std::to_string(c.id) + "\"";
        if (c.original != nullptr)
            objects += std::string(" originalFilename=\"") + c.original + "\"";
        objects += "/>";
    }
    m_folder.write("objects/Ramp_42.mdl", std::string("OBJ\0", 4));
    read(library("<objects>" + objects + "</objects>"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.objectFile);
        Entry* entry = m_library->findEntry(c.id, false);
        ASSERT_NE(entry, nullptr) << "an entry exists whether or not its file loads";
        EXPECT_EQ(text(entry->m_filename.getName()), c.objectFile);
        ASSERT_NE(entry->getPrototypeObject(), nullptr);
        BaseObject* prototype = entry->getPrototypeObject();
        EXPECT_EQ(prototype->getSubType(), c.meshPrototype ? kz::OBJECT_TYPE_MESH : kz::OBJECT_TYPE_DUMMY);
        EXPECT_EQ(prototype->getName() == entry->m_name, c.meshPrototype);
    }
}

// Entries of one object file show one container, whether their elements follow each other or
// not, and hold one reference each; a file that does not load is tried (and reported) per entry.
TEST_F(Library, EntriesOfOneObjectFileShareItsContainer)
{
    m_folder.write("objects/box.mdl", std::string("OBJ\0", 4));
    m_folder.write("objects/other.mdl", std::string("OBJ\0", 4));
    const char* files[] = {"objects/box.mdl", "objects/box.mdl", "objects/other.mdl",
                           "objects/box.mdl", "objects/missing.mdl", "objects/missing.mdl"};
    std::string objects;
    for (int i = 0; i < 6; ++i)
        objects += "<object name=\"E" + std::to_string(i) + "\" filename=\"" + files[i] + "\" ID=\"" +
                   std::to_string(i + 1) + "\"/>";
    for (Form form : {Form::Xml, Form::Binary}) {
        zvtest::LogCapture log;
        m_library = std::make_unique<ObjectCollection>();
        g_library = m_library.get();
        read(library("<objects>" + objects + "</objects>"), 0, form);
        PolygonMeshContainer* containers[6] = {};
        for (int i = 0; i < 6; ++i) {
            Entry* entry = m_library->findEntry(static_cast<uint32_t>(i + 1), false);
            ASSERT_NE(entry, nullptr);
            containers[i] = static_cast<MeshObject*>(entry->getPrototypeObject())->getMesh();
        }
        ASSERT_NE(containers[0], nullptr);
        EXPECT_EQ(containers[1], containers[0]);
        EXPECT_EQ(containers[3], containers[0]);
        ASSERT_NE(containers[2], nullptr);
        EXPECT_NE(containers[2], containers[0]);
        EXPECT_EQ(containers[4], nullptr);
        EXPECT_EQ(containers[5], nullptr);
        EXPECT_EQ(containers[0]->getReferenceCount(), 3) << "one per prototype, none left over from the read";
        EXPECT_EQ(containers[2]->getReferenceCount(), 1);
        const std::string logged = log.finish();
        size_t reports = 0;
        for (size_t at = logged.find("CANNOT OPEN"); at != std::string::npos; at = logged.find("CANNOT OPEN", at + 1))
            ++reports;
        EXPECT_EQ(reports, 2u);
    }
}

TEST_F(Library, SecondPackageAndBinaryFileFollowTheBase)
{
    read(library("<objects><object name=\"Base\" filename=\"objects/box.mdl\" ID=\"1\"/></objects>"));
    read("<collection><categories><category name=\"Objects\"><category name=\"Pack\"><objects>"
         "<object name=\"Packed\" filename=\"objects/box.mdl\" ID=\"2\" packageID=\"257\"/>"
         "<object name=\"Clash\" filename=\"objects/box.mdl\" ID=\"1\"/>"
         "</objects></category></category></categories></collection>",
         1, Form::Binary);
    read("not a library at all <<<", 2);
    EXPECT_EQ(m_library->getEntryCount(), 2);
    EXPECT_EQ(text(m_library->findEntry(1, false)->m_name.getName()), "Base");
    Entry* packed = m_library->findEntry(2, false);
    ASSERT_NE(packed, nullptr);
    EXPECT_EQ(packed->m_packageId, 1) << "low 8 bits";
    EXPECT_EQ(text(packed->m_category->getPath()), "Objects/Pack");
}

TEST_F(Library, ElementsInsideOtherElementsAreMadeToo)
{
    // The "objects" node after the first sub-category is read as an unnamed category too, so the
    // element it holds is pending inside another pending element.
    read(library("<category name=\"A\"/><objects><objects><object name=\"Inner\" filename=\"objects/box.mdl\" "
                 "ID=\"3\"/></objects></objects>"));
    Entry* inner = m_library->findEntry(3, false);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(text(inner->m_category->getPath()), "Objects/");
}

TEST_F(Library, ElementMadeFirstCopiesTheElementsItHoldsWithTheirCategory)
{
    // "Holder" sits in the root's element list and, after a "category" node of the list read as a
    // category, is read as a category too: "Inner" in its first child is pending inside it. Its
    // tiled-atlas mark makes it first; its definition copies "Inner" with the category mark.
    read(library("<category name=\"A\"/><objects>"
                 "<category name=\"B\"/>"
                 "<object name=\"Holder\" filename=\"objects/box.mdl\" ID=\"7\">"
                 "<objects><object name=\"Inner\" filename=\"objects/box.mdl\" ID=\"8\">"
                 "<definition><creationDate value=\"50\"/></definition></object></objects>"
                 "<material tiledAtlas=\"1\"/></object>"
                 "</objects>"));
    Entry* holder = m_library->findEntry(7, false);
    Entry* inner = m_library->findEntry(8, false);
    ASSERT_NE(holder, nullptr);
    ASSERT_NE(inner, nullptr);
    const kz::DBNode* copied = holder->m_definition.searchNode(kz::HashKey("object"));
    ASSERT_NE(copied, nullptr);
    const kz::DBValue* mark = copied->getValue(kz::HashKey("category"));
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(text(ObjectCollection::textOf(mark)), text(inner->m_category->getPath()));
}

TEST_F(Library, PartsOfPrototypesKnowTheirEntry)
{
    m_folder.write("objects/painted.mdl", std::string("OBJ\0", 4));
    writeSceneFile("painted.scn", new DecalHolder());
    read(library("<objects><object name=\"Box\" filename=\"objects/box.mdl\" ID=\"1\"/>"
                 "<object name=\"Painted\" filename=\"painted.scn\" ID=\"2\"/></objects>"));
    Entry* box = m_library->findEntry(1, false);
    Entry* painted = m_library->findEntry(2, false);
    ASSERT_NE(box, nullptr);
    ASSERT_NE(painted, nullptr);
    PolygonMeshContainer* boxMeshes = static_cast<MeshObject*>(box->getPrototypeObject())->getMesh();
    ASSERT_NE(boxMeshes, nullptr);
    EXPECT_EQ(boxMeshes->getOwnerEntry(), box);
    ASSERT_EQ(painted->getPrototypeObject()->getChildrenCount(), 1);
    auto* mesh = static_cast<MeshObject*>(painted->getPrototypeObject()->getChild(0));
    ASSERT_NE(mesh->getDecalContainer(0), nullptr);
    EXPECT_EQ(mesh->getDecalContainer(0)->getOwnerEntry(), painted);
    EXPECT_EQ(mesh->getDecalContainer(0)->getCollectionId(), kz::HashKey("painted").getHash());
    EXPECT_EQ(mesh->getMesh()->getOwnerEntry(), painted);

    // Instances outlive the library: what they share forgets the entries.
    BaseObject* boxInstance = m_library->createObject(1, 1, false);
    BaseObject* paintedInstance = m_library->createObject(2, 1, false);
    ASSERT_NE(boxInstance, nullptr);
    ASSERT_NE(paintedInstance, nullptr);
    auto* paintedCopy = static_cast<MeshObject*>(paintedInstance->getChild(0));
    m_library.reset();
    EXPECT_EQ(boxMeshes->getOwnerEntry(), nullptr);
    EXPECT_EQ(paintedCopy->getDecalContainer(0)->getOwnerEntry(), nullptr);
    EXPECT_EQ(paintedCopy->getMesh()->getOwnerEntry(), nullptr);
    boxInstance->release();
    paintedInstance->release();
}

TEST_F(Library, PathsResolveAndCreate)
{
    Category* root = m_library->getRootCategory();
    EXPECT_EQ(root->findOrCreatePath(String("Root"), false), root);
    EXPECT_EQ(root->findOrCreatePath(String("Root/A/B"), false), nullptr);
    Category* b = root->findOrCreatePath(String("Root\\A\\B"), true);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(text(b->getPath()), "Root/A/B");
    EXPECT_EQ(root->findOrCreatePath(String("Root/A/B"), false), b);
    EXPECT_EQ(root->findOrCreatePath(String("Other/A"), true), nullptr);
    EXPECT_EQ(root->getChildren().getCount(), 1);
}

// ---- Look-up and on-demand creation ----

TEST_F(Library, OnDemandCreationDuringReadAndCycles)
{
    writeReferringFile("refers.scn", 51);
    writeReferringFile("loopa.scn", 61);
    writeReferringFile("loopb.scn", 60);
    read(library("<objects>"
                 "<object name=\"Referrer\" filename=\"refers.scn\" ID=\"50\"><d><creationDate value=\"1\"/></d>"
                 "</object>"
                 "<object name=\"Target\" filename=\"objects/box.mdl\" ID=\"51\"><d><creationDate value=\"9\"/></d>"
                 "</object>"
                 "<object name=\"LoopA\" filename=\"loopa.scn\" ID=\"60\"><d><creationDate value=\"2\"/></d></object>"
                 "<object name=\"LoopB\" filename=\"loopb.scn\" ID=\"61\"><d><creationDate value=\"3\"/></d></object>"
                 "</objects>"));
    ASSERT_EQ(ReferringObject::s_found.size(), 3u);
    EXPECT_EQ(ReferringObject::s_seenBefore[0], nullptr) << "the plain look-up creates nothing";
    Entry* target = m_library->findEntry(51, false);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(ReferringObject::s_found[0], target) << "created from its element ahead of its turn";
    EXPECT_EQ(text(target->m_name.getName()), "Target");
    EXPECT_EQ(ReferringObject::s_found[1], nullptr) << "B, made for A, finds A still being made";
    EXPECT_EQ(ReferringObject::s_found[2], m_library->findEntry(61, false));
    EXPECT_EQ(m_library->getEntryCount(), 4);
    EXPECT_EQ(namesOf(m_library->getRootCategory()),
              (std::vector<std::string>{"Target", "Referrer", "LoopB", "LoopA"}));
    EXPECT_EQ(m_library->getLookupDepth(), 0);
}

// An id whose first element has had its turn is not made on demand any more, whether that element
// became an entry or not: a failed element (deleted after its turn) is never read again, and a
// later element of the same id waits for its own turn.
TEST_F(Library, OnDemandCreationSkipsElementsThatHadTheirTurn)
{
    writeReferringFile("refers70.scn", 70);
    writeReferringFile("refers71.scn", 71);
    read(library("<objects>"
                 "<object name=\"Broken\" ID=\"70\"><d><creationDate value=\"1\"/></d></object>"
                 "<object name=\"FirstOf71\" ID=\"71\"><d><creationDate value=\"2\"/></d></object>"
                 "<object name=\"Referrer70\" filename=\"refers70.scn\" ID=\"80\"><d><creationDate value=\"5\"/></d>"
                 "</object>"
                 "<object name=\"Referrer71\" filename=\"refers71.scn\" ID=\"81\"><d><creationDate value=\"6\"/></d>"
                 "</object>"
                 "<object name=\"SecondOf71\" filename=\"objects/box.mdl\" ID=\"71\"><d><creationDate value=\"9\"/></d>"
                 "</object>"
                 "</objects>"),
         0, Form::Binary);
    ASSERT_EQ(ReferringObject::s_found.size(), 2u);
    EXPECT_EQ(ReferringObject::s_found[0], nullptr);
    EXPECT_EQ(ReferringObject::s_found[1], nullptr);
    EXPECT_EQ(m_library->findEntry(70, false), nullptr);
    Entry* second = m_library->findEntry(71, false);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(text(second->m_name.getName()), "SecondOf71");
    EXPECT_EQ(namesOf(m_library->getRootCategory()),
              (std::vector<std::string>{"Referrer70", "Referrer71", "SecondOf71"}));
}

TEST_F(Library, PendingDocumentsAreConsumed)
{
    const auto document = [](const char* name, int id, const char* category) {
        auto* root = new kz::DBNode();
        auto* element = new kz::DBNode("object");
        element->addValue("name", name);
        element->addValue("filename", "objects/box.mdl");
        kz::DBValue value;
        value.setInt(id);
        element->addValue(kz::HashKey("ID", true), value);
        element->addValue("category", category);
        root->addChild(element);
        return root;
    };
    m_library->addPendingDocument(String("a.xml"), document("First", 30, "Root/Extra"));
    m_library->addPendingDocument(String("b.xml"), document("Other", 31, "Root"));
    m_library->addPendingDocument(String("c.xml"), document("Second", 30, "Root"));
    m_library->addPendingDocument(String("d.xml"), document("Lost", 32, "Elsewhere"));

    EXPECT_EQ(m_library->getRootCategory()->getObjectInfo(30), nullptr);
    Entry* first = m_library->findEntry(30, true);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(text(first->m_name.getName()), "First");
    EXPECT_EQ(text(first->m_category->getPath()), "Root/Extra");
    EXPECT_EQ(m_library->getPendingDocumentCount(), 2) << "both documents of the id consumed";
    EXPECT_EQ(m_library->findEntry(32, true), nullptr);
    EXPECT_EQ(m_library->getPendingDocumentCount(), 1);
    EXPECT_NE(m_library->findEntry(31, true), nullptr);
    EXPECT_EQ(m_library->getPendingDocumentCount(), 0);
}

TEST_F(Library, FindObjectByNameAndFileName)
{
    read(library("<objects>"
                 "<object name=\"Alpha\" filename=\"objects/box.mdl\" ID=\"1\"/>"
                 "<object name=\"objects/box.mdl\" filename=\"objects/other.mdl\" ID=\"2\"/>"
                 "<object name=\"Self\" filename=\"Self\" ID=\"3\"/>"
                 "</objects>"
                 "<category name=\"Deep\"><objects>"
                 "<object name=\"Low\" filename=\"Props\\Upper.mdl\" ID=\"4\"/>"
                 "<object name=\"Slash\" filename=\"props/lower.mdl\" ID=\"5\"/>"
                 "</objects></category>"));
    Category* root = m_library->getRootCategory();
    Category* deep = child(root, 0);
    struct Case {
        const char* key;
        uint32_t expected;  // 0: none
    };
    const Case byKey[] = {{"objects/box.mdl", 1}, {"Alpha", 1}, {"Self", 3}, {"Slash", 5}, {"nothing", 0}};
    for (const Case& c : byKey) {
        Entry* hit = root->findObject(kz::HashKey(c.key).getHash());
        EXPECT_EQ(hit != nullptr ? hit->m_id : 0u, c.expected) << c.key;
    }
    const Case byFile[] = {{"PROPS\\LOWER.MDL", 5}, {"props/lower.mdl", 5}, {"Props\\Upper.mdl", 0}};
    for (const Case& c : byFile) {
        Entry* hit = root->findObjectByFilename(String(c.key));
        EXPECT_EQ(hit != nullptr ? hit->m_id : 0u, c.expected) << c.key;
    }
    BaseObject* made = m_library->createObjectByFilename(String("Props/Lower.mdl"), 1);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getRadius(), m_library->findEntry(5, false)->m_radius);
    made->release();
    EXPECT_EQ(deep->findObject(kz::HashKey("Alpha").getHash()), nullptr) << "a category searches downwards only";
    // Hits stay remembered on the way down: a renamed entry is still answered under its old name.
    Entry* slash = m_library->findEntry(5, false);
    slash->m_name = kz::HashKey("Renamed", true);
    EXPECT_EQ(root->findObject(kz::HashKey("Slash").getHash()), slash);
    EXPECT_EQ(deep->findObject(kz::HashKey("Slash").getHash()), slash);
}

TEST_F(Library, GenerateIdSkipsUsedIds)
{
    static uint64_t s_counter = 0;
    s_counter = platform::os::queryPerformanceCounter();
    const auto previous = platform::os::setPerformanceCounterSource([] { return s_counter; });
    kz::Random expected(kz::time::getMilliseconds32());
    const uint32_t first = expected.next();
    const uint32_t second = expected.next();
    Category* root = m_library->getRootCategory();
    root->createObjectEntry(String("Taken"), String("objects/box.mdl"), String("objects/box.mdl"), String(), 0,
                            kz::DBNode(), first, 0, 0, false);
    EXPECT_EQ(m_library->generateId(), second);
    Entry* drawn = root->createObjectEntry(String("Drawn"), String("objects/box.mdl"), String("objects/box.mdl"),
                                           String(), 0, kz::DBNode(), 0, 0, 0, false);
    EXPECT_EQ(drawn->m_id, second) << "id 0 draws one";
    platform::os::setPerformanceCounterSource(previous);
}

TEST_F(Library, MaterialWithoutDateIsStamped)
{
    // 2024-03-05 06:07:08 UTC.
    struct Zone {
        Zone() { setenv("TZ", "UTC0", 1), tzset(); }
        ~Zone() { unsetenv("TZ"), tzset(); }
    } zone;
    const auto previous = platform::os::setWallClockSource([] { return platform::os::WallTime{1709618828, 0}; });
    read(library("<objects><object name=\"Paint\" type=\"1\" ID=\"7\"/></objects>"));
    platform::os::setWallClockSource(previous);
    const uint32_t stamp = (((((12u * 24u + 3u) * 32u + 5u) * 24u + 6u) * 60u + 7u) * 60u + 8u);
    Entry* paint = m_library->findEntry(7, false);
    ASSERT_NE(paint, nullptr);
    EXPECT_EQ(static_cast<uint32_t>(paint->m_creationDate), stamp);
    const kz::DBNode* date = paint->m_definition.searchNode(kz::HashKey("creationDate"));
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(date->getValue(kz::HashKey("value"))->getUInt(), stamp);
}

// ---- Instances ----

TEST_F(Library, InstancesKeepTheVariationAndDissolveWrappers)
{
    BaseObject* prototype = node(kz::OBJECT_TYPE_DUMMY, "root");
    prototype->addFlag(kz::OBJECT_FLAG_MANAGED);
    adopt(prototype, node(kz::OBJECT_TYPE_DUMMY, "one", 1));
    adopt(prototype, node(kz::OBJECT_TYPE_DUMMY, "two", 2));
    adopt(prototype, node(kz::OBJECT_TYPE_DUMMY, "always", 4))->addFlag(kz::OBJECT_FLAG_ALWAYS_COPY);
    BaseObject* wrapper = adopt(prototype, node(kz::OBJECT_TYPE_SERIALIZED, "wrapper", 1));
    adopt(wrapper, node(kz::OBJECT_TYPE_MESH, "inner", 1));
    adopt(wrapper, node(kz::OBJECT_TYPE_MESH, "pinned", 1))->addFlag(kz::OBJECT_FLAG_ALWAYS_COPY);
    BaseObject* placed = adopt(prototype, node(kz::OBJECT_TYPE_SERIALIZED, "placed", 1));
    placed->setPosition(kz::Vector3<float>(1.0f, 0.0f, 0.0f));
    adopt(placed, node(kz::OBJECT_TYPE_MESH, "kept", 1));
    Entry* entry = entryOver(prototype, 5.0f);

    struct Case {
        bool flatten;
        std::vector<std::string> children;
    };
    const Case cases[] = {
        {false, {"one", "always", "wrapper", "placed"}},
        {true, {"one", "always", "placed", "inner", "pinned"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flatten);
        BaseObject* copy = m_library->instantiate(entry, 1, c.flatten);
        ASSERT_NE(copy, nullptr);
        std::vector<std::string> names;
        for (int32_t i = 0; i < copy->getChildrenCount(); ++i)
            names.push_back(copy->getChild(i)->getName().getName().getData());
        EXPECT_EQ(names, c.children);
        EXPECT_EQ(copy->getFlags() & kz::OBJECT_FLAG_MANAGED, 0);
        EXPECT_NE(copy->getFlags() & kz::OBJECT_FLAG_BOUNDS_VALID, 0);
        EXPECT_EQ(copy->getRadius(), 5.0f);
        EXPECT_EQ(copy->getReferenceCount(), 1);
        copy->release();
    }
    EXPECT_EQ(m_library->instantiate(nullptr, 1, true), nullptr);
    EXPECT_EQ(m_library->instantiate(entryOver(nullptr), 1, true), nullptr);
}

TEST_F(Library, FlatCopyPlacesMeshesAndPartsFollowTheMask)
{
    BaseObject* prototype = node(kz::OBJECT_TYPE_DUMMY, "root");
    BaseObject* group = adopt(prototype, node(kz::OBJECT_TYPE_DUMMY, "group", 1));
    group->setPosition(kz::Vector3<float>(0.0f, 2.0f, 0.0f));
    group->setScale(kz::Vector3<float>(2.0f, 2.0f, 2.0f));
    BaseObject* mesh = adopt(group, node(kz::OBJECT_TYPE_MESH, "mesh", 1));
    mesh->setPosition(kz::Vector3<float>(1.0f, 0.0f, 0.0f));
    adopt(prototype, node(kz::OBJECT_TYPE_BILLBOARD_SET, "trees", 2));
    adopt(prototype, node(kz::OBJECT_TYPE_SINGLE_BILLBOARD, "sign", 1));
    Entry* entry = entryOver(prototype, 7.0f);

    BaseObject* flat = m_library->createFlatCopy(entry, 1);
    ASSERT_NE(flat, nullptr);
    ASSERT_EQ(flat->getChildrenCount(), 2);
    EXPECT_EQ(flat->getChild(0)->getName(), kz::HashKey("mesh"));
    EXPECT_EQ(flat->getChild(0)->getPosition(), kz::Vector3<float>(2.0f, 2.0f, 0.0f));
    EXPECT_EQ(flat->getChild(0)->getScale(), kz::Vector3<float>(2.0f, 2.0f, 2.0f));
    EXPECT_EQ(flat->getChild(1)->getName(), kz::HashKey("sign"));
    EXPECT_EQ(flat->getRadius(), 7.0f);
    flat->release();

    auto parts = std::make_unique<kz::ObjectList>();
    m_library->collectInstanceParts(*parts, entry, 2);
    ASSERT_EQ(parts->getCount(), 2);
    EXPECT_EQ((*parts)[0], prototype);
    EXPECT_EQ((*parts)[1]->getName(), kz::HashKey("trees"));
    EXPECT_EQ(m_library->createFlatCopy(nullptr, 1), nullptr);
}

TEST_F(Library, ThreadsCreateObjectsAtOnce)
{
    read(library("<objects><object name=\"Crate\" filename=\"objects/box.mdl\" ID=\"10\"/></objects>"));
    std::vector<std::thread> threads;
    std::atomic<int> made{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, &made] {
            for (int i = 0; i < 200; ++i) {
                if (BaseObject* object = m_library->createObject(i % 3 == 0 ? 999 : 10, 1, i % 2 == 0)) {
                    ++made;
                    object->release();
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(made.load(), 4 * 200 - 4 * 67);
    EXPECT_EQ(m_library->getLookupDepth(), 0);
}

// An instance keeps its prototype's kept name, and copies of it share its record; made from a
// library that then goes, it must keep no more than an object made alone would, nothing of the
// read that made the prototype.
TEST_F(Library, AnInstanceOutlivingTheLibraryKeepsOnlyItsRecord)
{
    std::string objects;
    for (uint32_t id = 1; id <= 400; ++id)
        objects += zvtest::libraryEntry(("Entry" + std::to_string(id)).c_str(), id, "objects/box.mdl",
                                        "<creationDate value=\"7\"/><object><variations/><physics/></object>");
    const size_t arenaBytes = kz::DBArena::heldBytes();
    read(library("<objects>" + objects + "</objects>"), 0, Form::Binary);
    ASSERT_EQ(m_library->getEntryCount(), 400);
    EXPECT_GT(kz::DBArena::heldBytes(), arenaBytes) << "the entries' definitions lie in the read's arena";
    BaseObject* instance = m_library->createObject(250, kz::OBJECT_VARIATION_ALL, false);
    ASSERT_NE(instance, nullptr);
    BaseObject* prototype = m_library->findEntry(250, false)->getPrototypeObject();
    EXPECT_EQ(instance->getName().getName().getData(), prototype->getName().getName().getData());
    BaseObject* copy = instance->clone(true, kz::OBJECT_VARIATION_ALL);
    EXPECT_EQ(copy->getData(), instance->getData());
    PolygonMeshContainer* container = static_cast<MeshObject*>(instance)->getMesh();
    ASSERT_NE(container, nullptr);

    kz::unregisterService(kz::ServiceObjectCollection);
    m_library.reset();
    g_library = nullptr;
    EXPECT_EQ(kz::DBArena::heldBytes(), arenaBytes) << "no arena outlives the library";
    copy->release();
    EXPECT_EQ(instance->getData()->getReferenceCount(), 1);
    EXPECT_STREQ(instance->getName().getName().getData(), "Entry250");
    EXPECT_EQ(instance->getScale(), kz::Vector3<float>(1.0f, 1.0f, 1.0f));

#ifdef ZV_TEST_SANITIZER_HEAP
    // The same object made alone frees as many bytes as the instance does (the container, held
    // here, is freed by neither). Only the sanitizers' allocator counts every byte freed.
    container->addRef();
    auto* alone = new MeshObject();
    alone->setName(kz::HashKey("Entry250", true));
    alone->setMesh(container);
    size_t held = __sanitizer_get_current_allocated_bytes();
    alone->release();
    const size_t aloneFreed = held - __sanitizer_get_current_allocated_bytes();
    held = __sanitizer_get_current_allocated_bytes();
    instance->release();
    EXPECT_LE(held - __sanitizer_get_current_allocated_bytes(), aloneFreed);
    container->release();
#else
    instance->release();
#endif
}

// ---- Atlas placement ----

std::vector<float> floatsOf(const PolygonMeshContainer::VtRecord& record)
{
    std::vector<float> values;
    for (uint32_t word : record)
        values.push_back(std::bit_cast<float>(word));
    return values;
}

std::vector<float> floatsOf(const float* values, int count)
{
    return std::vector<float>(values, values + count);
}

// Fills each layer of the container with that many fresh meshes.
void fillLayers(PolygonMeshContainer* container, const std::vector<int>& counts)
{
    for (int32_t layer = 0; layer < static_cast<int32_t>(counts.size()); ++layer)
        for (int i = 0; i < counts[static_cast<size_t>(layer)]; ++i) {
            auto* mesh = new kz::graphics::PolygonMesh();
            container->addMesh(layer, mesh, PolygonMeshContainer::VtRecord{}, 1, 1, false);
            mesh->release();
        }
}

TEST_F(Library, ContainerSectionPlacesOriginsAndSlotRectangles)
{
    m_folder.write("objects/other.mdl", std::string("OBJ\0", 4));
    read(library("<objects><object name=\"Box\" filename=\"objects/box.mdl\" ID=\"1\"/>"
                 "<object name=\"Twin\" filename=\"objects/other.mdl\" ID=\"2\"/></objects>"));
    kz::OrderedMap<PolygonMeshContainer*, PolygonMeshContainer*> set;
    m_library->getRootCategory()->collectMeshContainers(set, false, 0);
    ASSERT_EQ(set.getCount(), 2);
    std::vector<PolygonMeshContainer*> containers(set.begin(), set.end());
    const kz::HashKey ownName = containers[1]->getName();
    containers[1]->setName(kz::HashKey("objects/box.mdl", true)); // two containers of one file name
    for (PolygonMeshContainer* container : containers)
        fillLayers(container, {3, 0, 0, 2, 0});

    auto document = documentOf(
        "<collection><containers>"
        "<container filename=\"objects/box.mdl\" x=\"0.25\" y=\"0.5\">"
        "<mesh layer=\"3\" index=\"1\" x=\"1\" y=\"2\" w=\"3\" h=\"4\"/>"
        "<mesh layer=\"3\" index=\"0\" x=\"9\" y=\"9\" w=\"9\"/>"        // incomplete: no change
        "<mesh layer=\"3\" index=\"0\" x=\"5\" y=\"6\" w=\"7\" h=\"8\"/>"
        "<mesh layer=\"0\" index=\"1\" x=\"-1\" y=\"-1\" w=\"-1\" h=\"-1\"/>" // overwritten by layer 3
        "<mesh layer=\"0\" index=\"2\" x=\"7\" y=\"7\" w=\"7\" h=\"7\"/>"   // past layer 3's records
        "</container>"
        "<container filename=\"objects/box.mdl\" x=\"8\" y=\"8\"/>"
        "<container filename=\"objects/box\" x=\"9\" y=\"9\"/>"
        "</containers></collection>");
    ASSERT_NE(document, nullptr);
    {
        zvtest::LogCapture log;
        m_library->applyAtlasSections(*document, 0);
        EXPECT_NE(log.finish().find("objects/box.mdl"), std::string::npos) << "the skipped rectangle names its container";
    }
    for (PolygonMeshContainer* container : containers) {
        EXPECT_EQ(floatsOf(container->getAtlasOrigin(), 2), (std::vector<float>{0.25f, 0.5f}));
        EXPECT_EQ(container->getAtlasWords()[0], 0u);
        EXPECT_EQ(floatsOf(container->getVtRecord(0)), (std::vector<float>{5, 6, 7, 8}));
        EXPECT_EQ(floatsOf(container->getVtRecord(1)), (std::vector<float>{1, 2, 3, 4}));
    }
    containers[1]->setName(ownName); // the object manager files it by its own name
}

TEST_F(Library, DecalAndMaterialSectionsMatchByIdAndPackage)
{
    m_folder.write("objects/painted.mdl", std::string("OBJ\0", 4));
    writeSceneFile("painted.scn", new DecalHolder());
    // The decal container's id wraps: entry id + name hash = 2^32 + 5.
    const uint32_t entryId = 5u - kz::HashKey("painted").getHash();
    read(library("<objects><object name=\"Painted\" filename=\"painted.scn\" ID=\"" + std::to_string(entryId) +
                 "\"/><object name=\"Paint\" ID=\"20\" type=\"1\"><definition/></object>"
                 "<object name=\"Pack3\" ID=\"21\" type=\"1\" packageID=\"3\"><definition export=\"1\"/></object>"
                 "</objects>"));
    auto document = documentOf("<collection><decalContainers><decalContainer id=\"5\" x=\"0.5\" y=\"0.75\"/>"
                               "</decalContainers><materials><material id=\"21\" x=\"9\" y=\"9\" z=\"9\" w=\"9\"/>"
                               "<material id=\"20\" x=\"1\" y=\"2\" z=\"3\" w=\"4\"/>"
                               "<material id=\"20\" x=\"8\" y=\"8\" z=\"8\" w=\"8\"/></materials></collection>");
    ASSERT_NE(document, nullptr);
    m_library->applyAtlasSections(*document, 0);
    auto* mesh = static_cast<MeshObject*>(m_library->findEntry(entryId, false)->getPrototypeObject()->getChild(0));
    EXPECT_EQ(mesh->getDecalContainer(0)->getCollectionId(), 5u);
    EXPECT_EQ(floatsOf(mesh->getDecalContainer(0)->getPlacement(), 4), (std::vector<float>{0.5f, 0.75f, 0, 0}));
    EXPECT_EQ(floatsOf(m_library->findEntry(20, false)->getMaterial()->getPlacement(), 4),
              (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(floatsOf(m_library->findEntry(21, false)->getMaterial()->getPlacement(), 4),
              (std::vector<float>{0, 0, 0, 0}))
        << "package 3 is not read with package 0";

    struct Case {
        uint8_t package;
        bool exportOnly;
        std::vector<uint32_t> ids;
    };
    for (const Case& c : {Case{0, false, {20}}, Case{3, false, {21}}, Case{255, false, {20, 21}},
                          Case{255, true, {21}}}) {
        kz::DynamicArray<Entry*> materials;
        m_library->getRootCategory()->collectMaterials(materials, c.exportOnly, c.package);
        std::vector<uint32_t> ids;
        for (int i = 0; i < materials.getCount(); ++i)
            ids.push_back(materials[i]->m_id);
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, c.ids) << "package " << int(c.package) << " exportOnly " << c.exportOnly;
    }
}

TEST_F(Library, TilingDividesTheMaterialPlacement)
{
    read(library("<objects><object name=\"Box\" filename=\"objects/box.mdl\" ID=\"1\"/>"
                 "<object name=\"Tiled\" ID=\"20\" type=\"1\"><definition><tiling x=\"2\" y=\"4\"/></definition>"
                 "</object>"
                 "<object name=\"HalfTiled\" ID=\"21\" type=\"1\"><definition><tiling x=\"2\"/></definition>"
                 "</object></objects>"));
    auto* container = static_cast<MeshObject*>(m_library->findEntry(1, false)->getPrototypeObject())->getMesh();
    ASSERT_NE(container, nullptr);
    fillLayers(container, {3, 2, 0, 0, 0});
    auto* plain = new kz::graphics::Material(); // made outside the library: no tiling
    kz::graphics::Material* materials[3] = {m_library->findEntry(20, false)->getMaterial(),
                                            m_library->findEntry(21, false)->getMaterial(), plain};
    for (int slot = 0; slot < 3; ++slot) {
        materials[slot]->setPlacement(1, 2, 8, 16);
        container->getMesh(0, slot)->setFormatWord(static_cast<uint32_t>(slot));
        container->setMaterialOverride(0, slot, materials[slot], false);
    }
    plain->release();
    container->getMesh(1, 0)->setFormatWord(0);
    container->getMesh(1, 1)->setFormatWord(7);

    m_library->applyTiling(0);
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(floatsOf(container->getMesh(0, 0)->getAtlasRect(), 4), (std::vector<float>{1, 2, 4, 4}));
    EXPECT_EQ(floatsOf(container->getMesh(0, 1)->getAtlasRect(), 4), (std::vector<float>{1, 2, 4, inf}))
        << "a tiling without y divides by zero";
    EXPECT_EQ(floatsOf(container->getMesh(0, 2)->getAtlasRect(), 4), (std::vector<float>{1, 2, 8, 16}));
    EXPECT_EQ(floatsOf(container->getMesh(1, 0)->getAtlasRect(), 4), (std::vector<float>{1, 2, 4, 4}))
        << "a mesh of another layer with the same format follows";
    EXPECT_EQ(floatsOf(container->getMesh(1, 1)->getAtlasRect(), 4), (std::vector<float>{0, 0, 0, 0}));
    container->resizeLayer(0, 0);
}

// ---- Material building ----

kz::graphics::TextureInput inputOf(const char* name, int32_t type,
                                   std::vector<std::pair<const char*, const char*>> channels)
{
    kz::graphics::TextureInput input;
    input.m_name = name;
    input.m_type = type;
    for (const auto& [source, channel] : channels)
        input.m_channels.push_back({String(source), String(channel)});
    return input;
}

// The library over a material manager whose shaders are made in code: "lit" has a three-float
// parameter "tint" and a one-float "gloss" and the texture input "diffuse" of kind 2 with two
// channels; any other name but "missing" gives a plain shader.
class MaterialBuilding : public Library {
protected:
    void SetUp() override
    {
        Library::SetUp();
        m_backEnd.m_makeShader = [](const String& name) -> kz::graphics::Shader* {
            if (text(name) == "missing")
                return nullptr;
            auto* shader = new kz::graphics::Shader(name);
            if (text(name) == "textured")
                shader->getTextureInputs().push_back(inputOf("diffuse", 2, {{"base", "rgb"}}));
            if (text(name) == "atlased") {
                // Inputs of atlases 1 and 0 (the first made with the filtered sampling state).
                for (int32_t index : {1, 0}) {
                    kz::graphics::TextureInput input = inputOf(index == 1 ? "a" : "b", 1, {{"base", "rgb"}});
                    input.m_atlasIndex = index;
                    input.m_atlasSize = 64;
                    input.m_pixelFormat = 2;
                    shader->getTextureInputs().push_back(input);
                }
            }
            if (text(name) == "kinds") {
                for (int32_t kind : {0, 2, 3, 4, 5, 7})
                    shader->getTextureInputs().push_back(inputOf("k", kind, {{"base", "rgb"}}));
                shader->getTextureInputs()[0].m_pixelFormat = 2;
            }
            if (text(name) == "lit") {
                const float zero[3] = {0, 0, 0};
                shader->getParameterTemplate()->addParameter("tint", 3, zero, 0, 1);
                shader->getParameterTemplate()->addParameter("gloss", 1, zero, 0, 1);
            }
            return shader;
        };
        kz::unregisterService(kz::ServiceMaterialManager);
        kz::registerService(&m_shaded, kz::ServiceMaterialManager);
    }
    void TearDown() override
    {
        m_library.reset();
        Library::TearDown();
    }

    // The texture services of the atlas tests, with the texture manager (service 14); the library's
    // services are registered again in their registry.
    void useTextureServices(bool withBackEnd)
    {
        m_textures = std::make_unique<zvtest::TextureServices>(withBackEnd);
        kz::registerService(&m_objects, kz::ServiceObjectManager);
        kz::registerService(&m_shaded, kz::ServiceMaterialManager);
        kz::registerService(m_library.get(), kz::ServiceObjectCollection);
        m_manager = std::make_unique<kz::graphics::TextureManagerImpl>(0);
        kz::registerService(m_manager.get(), kz::ServiceTextureManager);
    }
    void dropTextureServices()
    {
        m_library.reset();
        kz::unregisterService(kz::ServiceTextureManager);
        m_manager.reset();
        m_textures.reset(); // gives the fixture's registry and file manager back
    }

    // A texture file of format 2 at the path, in the working directory.
    void writeTexture(const std::string& path, uint16_t side, uint8_t fill = 0x42)
    {
        std::ifstream in(m_textures->writeTex("source.tex", side, side, fill), std::ios::binary);
        m_folder.write(path, std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }
    // The file of the material's input, which its sources name "base".
    std::string fileOf(uint32_t id, int32_t slot)
    {
        Entry* entry = m_library->findEntry(id, false);
        const auto& input = entry->getMaterial()->getShader()->getTextureInputs()[static_cast<size_t>(slot)];
        return text(m_library->makeTextureFileName(*entry, input));
    }

    zvtest::RecordingBackEnd m_backEnd;
    kz::graphics::MaterialManager m_shaded{0, &m_backEnd};
    std::unique_ptr<zvtest::TextureServices> m_textures;
    std::unique_ptr<kz::graphics::TextureManagerImpl> m_manager;
};

// An atlas material: the shader "atlased" over the source file name, in the package, exclusive
// or not, tiled or not.
std::string atlasMaterial(const char* name, uint32_t id, const char* source, int package = 0, bool exclusive = false,
                          bool tiled = false)
{
    return std::string("<object name=\"") + name + "\" ID=\"" + std::to_string(id) + "\" type=\"1\" packageID=\"" +
           std::to_string(package) + "\" exclusive=\"" + (exclusive ? "1" : "0") +
           "\"><definition><shader filename=\"atlased\"/><material tiledAtlas=\"" + (tiled ? "1" : "0") +
           "\"/><object><sources><source name=\"base\" filename=\"" + source +
           "\"/></sources></object></definition></object>";
}

TEST_F(MaterialBuilding, ShaderParametersAndTextureFileNames)
{
    read(library("<objects><object name=\"Paint\" ID=\"20\" type=\"1\" packageID=\"3\"><definition>"
                 "<shader filename=\"Lit\"/><object><sources>"
                 "<source name=\"tint\" filename=\"t.png\" value0=\"0.5\" value2=\"0.25\"/>"
                 "<source name=\"base\" filename=\"base.png\"/><source name=\"mask\" filename=\"m.png\"/>"
                 "<source name=\"dirt\" filename=\"d.png\"/><source name=\"unused\" value0=\"9\"/>"
                 "</sources></object></definition></object>"
                 "<object name=\"Plain\" ID=\"21\" type=\"1\"><definition><shader filename=\"missing\"/>"
                 "</definition></object></objects>"));
    Entry* paint = m_library->findEntry(20, false);
    ASSERT_NE(paint, nullptr);
    kz::graphics::Material* material = paint->getMaterial();
    ASSERT_NE(material->getShader(), nullptr);
    EXPECT_EQ(material->getShader()->getName(), kz::HashKey("lit"));
    const float* tint = material->getParameters()->findParameterValue(kz::HashKey("tint").getHash());
    ASSERT_NE(tint, nullptr);
    EXPECT_EQ(floatsOf(tint, 3), (std::vector<float>{0.5f, 0, 0.25f})) << "a missing value reads 0";
    EXPECT_NE(material->getFlags() & kz::graphics::Material::FlagTexturesChanged, 0u);

    Entry* plain = m_library->findEntry(21, false);
    EXPECT_EQ(plain->getMaterial()->getShader(), nullptr) << "an unknown shader leaves the material as it was";
    m_library->buildMaterial(paint, false);
    paint->m_definition.searchNode(kz::HashKey("shader"))->getValue(kz::HashKey("filename"))->setString("missing");
    m_library->buildMaterial(paint, false);
    EXPECT_EQ(material->getShader()->getName(), kz::HashKey("lit"));

    struct Case {
        kz::graphics::TextureInput input;
        std::string key;
        std::string suffix;
    };
    const Case cases[] = {
        {inputOf("diffuse", 2, {{"base", "rgb"}, {"mask[r]+dirt[g]", "a"}}),
         "basergbbase.pngmask[r]+dirt[g]am.pngd.png", "_diffuse_default.tex"},
        {inputOf("n", 0, {{"nothing", "r"}, {"none[r]", "g"}}), "nothingrnone[r]g", "_n.tex"},
        {inputOf("a", 1, {}), "", "_a_atlas.tex"},
        {inputOf("c", 3, {}), "", "_c_cube.tex"},
        {inputOf("s", 4, {}), "", "_s_software.tex"},
        {inputOf("v", 5, {}), "", "_v_volume.tex"},
        {inputOf("x", 6, {}), "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.suffix);
        EXPECT_EQ(text(m_library->makeSourceKey(*paint, c.input)), c.key);
        EXPECT_EQ(text(ObjectCollection::textureSuffix(c.input)), c.suffix);
        const std::string hash = std::to_string(kz::HashKey(String(c.key.c_str())).getHash());
        EXPECT_EQ(text(m_library->makeTextureFileName(*paint, c.input)),
                  "pack3/images/materials/" + hash + c.suffix);
        EXPECT_EQ(text(m_library->makeTextureFileName(*plain, c.input)).rfind("images/materials/", 0), 0u);
    }
}

TEST_F(MaterialBuilding, ForcedRebuildReloadsManagedTextures)
{
    zvtest::TextureServices textures; // its registry is the current one from here on
    kz::registerService(&m_objects, kz::ServiceObjectManager);
    kz::registerService(&m_shaded, kz::ServiceMaterialManager);
    kz::graphics::TextureManagerImpl manager(0);
    kz::registerService(&manager, kz::ServiceTextureManager);
    const std::string file = "images/materials/" + std::to_string(kz::HashKey("basergbb.png").getHash()) +
                             "_diffuse_default.tex";
    {
        std::ifstream in(textures.writeTex("d.tex", 4, 4), std::ios::binary);
        m_folder.write(file, std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }
    read(library("<objects><object name=\"Paint\" ID=\"20\" type=\"1\"><definition><shader filename=\"textured\"/>"
                 "<object><sources><source name=\"base\" filename=\"b.png\"/></sources></object></definition>"
                 "</object></objects>"));
    Entry* paint = m_library->findEntry(20, false);
    ASSERT_NE(paint, nullptr);
    kz::graphics::Texture* texture = paint->getMaterial()->getTexture(0);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(text(texture->getName()), file);
    EXPECT_NE(texture->getData(), nullptr);

    m_library->buildMaterial(paint, true);
    EXPECT_EQ(paint->getMaterial()->getTexture(0), texture) << "the manager's texture is taken again";
    EXPECT_NE(texture->getData(), nullptr) << "its data was dropped and loaded again";
    manager.unloadAll(); // walks the cache: no node of the dropped data may be left in it
    m_library.reset();
    kz::unregisterService(kz::ServiceTextureManager);
}

TEST_F(MaterialBuilding, AtlasTexturesWaitForTheLibraryAndMakeTheirAtlas)
{
    useTextureServices(true);
    m_library->setBuildAtlasTextures(false); // as while library files are read
    read(library("<objects>" + atlasMaterial("Paint", 20, "p.png") + "</objects>"));
    Entry* paint = m_library->findEntry(20, false);
    ASSERT_NE(paint, nullptr);
    kz::graphics::Material* material = paint->getMaterial();
    EXPECT_EQ(material->getTexture(0), nullptr);
    EXPECT_EQ(material->getTexture(1), nullptr);
    for (int i = 0; i < m_library->getAtlases().getCount(); ++i)
        EXPECT_EQ(m_library->getAtlases()[i], nullptr) << "atlas " << i;

    writeTexture(fileOf(20, 0), 8, 0x11);
    writeTexture(fileOf(20, 1), 8, 0x22);
    m_library->setBuildAtlasTextures(true);
    m_library->buildMaterial(paint, false);
    struct Case {
        int32_t slot;
        int32_t atlas;
        uint16_t filter;
    };
    for (const Case& c : {Case{0, 1, 8193}, Case{1, 0, 1}}) {
        SCOPED_TRACE(c.atlas);
        kz::graphics::TextureAtlas* atlas = m_library->getAtlases()[c.atlas];
        ASSERT_NE(atlas, nullptr);
        kz::graphics::Texture* texture = material->getTexture(c.slot);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->getAtlas(), atlas);
        EXPECT_EQ(atlas->findEntry(fileOf(20, c.slot).c_str()), texture);
        EXPECT_EQ(texture->getReferenceCount(), 1) << "placed: the material holds it alone";
        atlas->rebuild(false, true); // finished, as a rebuild of the atlases does
        EXPECT_EQ(texture->getAtlas(), nullptr);
        ASSERT_NE(atlas->getOutputTexture(), nullptr);
        EXPECT_EQ(atlas->getOutputTexture()->getSamplingState().m_filter, c.filter);
        EXPECT_EQ(atlas->getOutputTexture()->getWidth(), 64);
        EXPECT_EQ(atlas->getOutputTexture()->getFormat(), 2u);
        EXPECT_EQ(atlas->getOutputTexture()->getFlags() & 0x4000u, 0x4000u);
    }
    // Built again, the material lets its texture go and takes a new entry of the atlas; a second
    // build lets that entry go, the last holder's release taking it out of the atlas.
    for (int round = 0; round < 2; ++round) {
        m_library->buildMaterial(paint, true);
        kz::graphics::Texture* texture = material->getTexture(0);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->getAtlas(), m_library->getAtlases()[1]);
        EXPECT_EQ(texture->getReferenceCount(), 1);
        EXPECT_EQ(m_library->getAtlases()[1]->findEntry(fileOf(20, 0).c_str()), texture);
    }
    dropTextureServices();
}

TEST_F(MaterialBuilding, AtlasRebuildTakesTiledMaterialsFirstAndThePackagesOwn)
{
    useTextureServices(true);
    m_library->setBuildAtlasTextures(false);
    // The tiled material sits in a sub-category, after the others in the walk.
    read(library("<objects>" + atlasMaterial("Plain", 20, "p.png") + atlasMaterial("Own2", 21, "o.png", 2, true) +
                 atlasMaterial("Shared2", 22, "s.png", 2, false) + "</objects><category name=\"Tiles\"><objects>" +
                 atlasMaterial("Tiled", 23, "t.png", 0, false, true) + "</objects></category>"));
    for (uint32_t id : {20u, 21u, 22u, 23u}) {
        ASSERT_NE(m_library->findEntry(id, false), nullptr) << id;
        writeTexture(fileOf(id, 0), 8);
        writeTexture(fileOf(id, 1), 8);
    }
    m_library->setBuildAtlasTextures(true);

    struct Case {
        int32_t package;
        bool own2; // the exclusive material of package 2 is in
    };
    for (const Case& c : {Case{0, false}, Case{2, true}, Case{0, false}}) {
        SCOPED_TRACE(c.package);
        m_library->buildAtlases(c.package, nullptr, -1, false);
        kz::graphics::TextureAtlas* atlas = m_library->getAtlases()[1];
        ASSERT_NE(atlas, nullptr);
        EXPECT_EQ(atlas->getRegionTotal(), c.own2 ? 4 : 3) << "the packed images stay in the atlas";
        EXPECT_EQ(m_library->findEntry(23, false)->getMaterial()->getTexture(0), nullptr)
            << "the second pass empties the tiled material's slot";
        // The tiled material's image took region 0; the others follow in the library's order. A
        // material the rebuild leaves out keeps what it held.
        std::vector<uint32_t> keys;
        for (uint32_t id : c.own2 ? std::vector<uint32_t>{20, 21, 22} : std::vector<uint32_t>{20, 22}) {
            kz::graphics::Texture* texture = m_library->findEntry(id, false)->getMaterial()->getTexture(0);
            ASSERT_NE(texture, nullptr) << id;
            keys.push_back(texture->getKey());
        }
        EXPECT_EQ(keys, c.own2 ? (std::vector<uint32_t>{1, 2, 3}) : (std::vector<uint32_t>{1, 2}));
        EXPECT_EQ(m_library->getAtlases()[0]->getRegionTotal(), c.own2 ? 4 : 3);
    }
    dropTextureServices();
}

TEST_F(MaterialBuilding, HeadlessTexturesOfEveryKind)
{
    useTextureServices(false); // no back end: managed textures are registered without data
    read(library("<objects><object name=\"Kinds\" ID=\"20\" type=\"1\"><definition><shader filename=\"kinds\"/>"
                 "<object><sources><source name=\"base\" filename=\"k.png\"/></sources></object></definition>"
                 "</object></objects>"));
    Entry* kinds = m_library->findEntry(20, false);
    ASSERT_NE(kinds, nullptr);
    writeTexture(fileOf(20, 3), 4); // the software image
    m_library->buildMaterial(kinds, true);
    kz::graphics::Material* material = kinds->getMaterial();

    kz::graphics::Texture* plain = material->getTexture(0);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->getFormat(), 2u);
    EXPECT_EQ(plain->getWidth(), 0);
    EXPECT_TRUE(plain->getName().isEmpty());
    for (int32_t slot : {1, 2, 4}) { // kinds 2, 3 and 5
        SCOPED_TRACE(slot);
        kz::graphics::Texture* managed = material->getTexture(slot);
        ASSERT_NE(managed, nullptr);
        EXPECT_EQ(text(managed->getName()), fileOf(20, slot));
    }
    ASSERT_NE(material->getTexture(3), nullptr);
    EXPECT_EQ(material->getTexture(3)->getWidth(), 4) << "kind 4 is loaded in software";
    EXPECT_EQ(material->getTexture(5), nullptr) << "an unknown kind clears its slot";
    dropTextureServices();
}

} // namespace collectiontest
