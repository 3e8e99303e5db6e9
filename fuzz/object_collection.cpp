// The object library reading a library file in the DB loader's binary form, with no object file
// present (every object entry gets an empty prototype). The first input byte is the package
// number; the rest follows the leading 1 that selects the binary form. Every entry the read made
// must be found again by its id and by its name, give instances, flat copies and part lists
// (materials none), and leave no look-up open.
//
// With ZV_FUZZ_SEEDS=<folder> it first writes seed files there: small libraries of categories,
// objects and materials.

#include "kz/base/kzDBLoader.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/scene/kzObjectList.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/system/kzServiceRegistry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using kz::graphics::engine::ObjectCollection;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "Object library fuzz check failed: %s\n", what);
    std::abort();
}

void writeSeed(const std::string& folder, const char* name, uint8_t package, const std::string& xml)
{
    kz::MemoryStream text(const_cast<char*>(xml.data()), static_cast<int>(xml.size()), kz::BaseStream::FLAG_NOT_OWNER);
    kz::DBLoader loader;
    std::unique_ptr<kz::DBNode> tree(loader.load(&text));
    kz::MemoryStream binary;
    if (tree == nullptr || !kz::DBLoader::saveBinary(tree.get(), &binary, true))
        return;
    std::ofstream out(folder + "/" + name, std::ios::binary);
    out.put(static_cast<char>(package));
    // Without the leading 1, which the target puts back.
    out.write(reinterpret_cast<const char*>(binary.getData()) + 1, binary.getSize() - 1);
}

void writeSeeds(const std::string& folder)
{
    writeSeed(folder, "library_base", 0,
              "<collection><categories><category name=\"Objects\"><objects>"
              "<object name=\"Crate\" filename=\"objects/crate.mdl\" ID=\"10\" date=\"7\"><d><creationDate "
              "value=\"5\"/><object><variations/><other/></object></d></object>"
              "<object name=\"Paint\" type=\"1\" ID=\"20\"><d><material tiledAtlas=\"1\"/></d></object>"
              "<object name=\"Ramp\" filename=\"x\" originalFilename=\"content/Ramp.lwo\" ID=\"10\"/>"
              "</objects><category name=\"Sub\"><objects><object name=\"Tree\" filename=\"tree.scn\"/>"
              "</objects></category><misc/></category></categories></collection>");
    writeSeed(folder, "library_pack", 3,
              "<collection><categories><category name=\"Root\"><category name=\"A\"><category name=\"B\">"
              "<objects><object name=\"Deep\" filename=\"deep.mdl\" ID=\"-5\" packageID=\"3\" groupID=\"2\" "
              "exclusive=\"1\"/></objects></category></category></category></categories></collection>");
}

void exercise(ObjectCollection& library, ObjectCollection::Category* category, kz::ObjectList& parts)
{
    for (auto it = category->firstObject(); it != nullptr; it = it->m_next) {
        ObjectCollection::ObjectInfo* entry = it->m_value;
        if (library.findEntry(entry->m_id, true) != entry)
            fail("an entry is not found under its id");
        if (library.getRootCategory()->findObject(entry->m_name.getHash()) == nullptr)
            fail("an entry is not found by its name");
        const bool object = entry->m_type == 0;
        for (bool flatten : {false, true}) {
            kz::BaseObject* instance = library.createObject(entry->m_id, kz::OBJECT_VARIATION_ALL, flatten);
            if ((instance != nullptr) != object)
                fail("objects and only objects give instances");
            if (instance != nullptr)
                instance->release();
        }
        if (kz::BaseObject* flat = library.createFlatCopy(entry, 1))
            flat->release();
        parts.m_count = 0;
        library.collectInstanceParts(parts, entry, kz::OBJECT_VARIATION_ALL);
    }
    for (auto it = category->firstChild(); it != nullptr; it = it->m_next)
        exercise(library, it->m_value, parts);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* folder = std::getenv("ZV_FUZZ_SEEDS"))
        writeSeeds(folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static kz::ServiceRegistry* registry = new kz::ServiceRegistry();
    static kz::graphics::MaterialManager* materials = [] {
        auto* manager = new kz::graphics::MaterialManager(0, nullptr);
        kz::registerService(manager, kz::ServiceMaterialManager);
        return manager;
    }();
    (void)registry;
    (void)materials;
    if (size == 0)
        return 0;
    const int32_t package = data[0];
    auto* bytes = new unsigned char[size];
    bytes[0] = 1;
    std::memcpy(bytes + 1, data + 1, size - 1);
    kz::MemoryStream stream(bytes, static_cast<int>(size), 0);
    ObjectCollection library;
    library.readCollection(stream, package);
    if (library.isReading())
        fail("the document outlived the read");
    std::unique_ptr<kz::ObjectList> parts(new kz::ObjectList());
    exercise(library, library.getRootCategory(), *parts);
    if (library.getLookupDepth() != 0)
        fail("a look-up stayed open");
    return 0;
}
