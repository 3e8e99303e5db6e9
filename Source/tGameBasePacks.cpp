/*
 * Loads the object library, strings and sound project of the base game and its numbered packs from
 * XML files. A collection file is read whole into memory and parsed from a stream, and the hash of
 * its path is kept so that a later pass skips it. Both collection loaders switch atlas texture
 * building off before reading and on again afterwards; the base load then fills the atlases as
 * well. The object collection, localizer, file manager and sound system may each be absent, in
 * which case the step that needs them does nothing.
 */
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"

#include "kz/base/kzDBLoader.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzDBValue.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/debug/kzLogger.h"
#include "kz/file/kzFile.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/kzParticleObject.h"
#include "kz/localization/kzLocalizatorImpl.h"
#include "kz/soundsystem/fmod/kzSoundSystemFMOD.h"
#include "kz/system/kzServiceRegistry.h"

#include <memory>
#include <string>

// The loaders of the numbered packs: the object library's collection files, the strings and the
// sound project of each pack.

namespace {

kz::file::File* openForReading(const kz::String& path)
{
    auto* files = kz::getService<kz::file::FileManager>();
    return files != nullptr ? files->openFile(path, kz::file::FILE_MODE_READ, false) : nullptr;
}

kz::String packFileName(const char* prefix, int32_t pack)
{
    // The number follows the prefix without padding: "objectcollection" with pack 3 gives
    // "objectcollection3.xml".
    kz::String name;
    name.format("%s%d.xml", prefix, static_cast<int>(pack));
    return name;
}

} // namespace

void GameBase::loadObjectCollection()
{
    createParticleServices();
    setObjectLibraryReady(false);
    loadObjectCollectionFile(kz::String("objectcollection.xml"), 0);
    setObjectLibraryReady(true);
    // This comes last because the atlases are filled from materials that the read above has to
    // deliver first.
    buildAtlases();
}

void GameBase::loadPackObjectCollections()
{
    setObjectLibraryReady(false);
    // Pack 0 is the base library, which loadObjectCollection reads, so the loop starts at 1 and
    // includes kLastPack.
    for (int32_t pack = 1; pack <= kLastPack; ++pack)
        loadObjectCollectionFile(packFileName("objectcollection", pack), pack);
    setObjectLibraryReady(true);
}

bool GameBase::isObjectCollectionFileLoaded(const kz::String& path) const
{
    return m_loadedCollectionFiles.contains(path.hash());
}

void GameBase::loadObjectCollectionFile(const kz::String& path, int32_t pack)
{
    const uint32_t hash = path.hash();
    if (m_loadedCollectionFiles.contains(hash))
        return;
    std::unique_ptr<kz::file::File> file(openForReading(path));
    // A pack without this file is tried again by the next pass.
    if (!file)
        return;
    // The path is recorded once the file opens, before its content is read. A file that turns out
    // empty or unreadable therefore still counts as loaded and is not tried again.
    m_loadedCollectionFiles.insert(hash, 1);

    // The stream takes the block and frees it.
    const uint32_t size = file->getSize();
    unsigned char* data = size > 0 ? new unsigned char[size] : nullptr;
    const uint32_t read = data != nullptr ? file->read(data, size) : 0;
    // The stream takes its length as an int, so a larger count is refused. An empty file, a failed
    // read and an oversized one all end as a null block with nothing left allocated.
    if (read == 0 || read > static_cast<uint32_t>(INT32_MAX)) {
        delete[] data;
        data = nullptr;
    }
    kz::MemoryStream stream(data, static_cast<int>(read), 0);
    readCollection(stream, pack);
}

void GameBase::loadPackStrings(int32_t pack)
{
    if (pack == 0)
        return;
    // The service is looked up by its interface, but addLanguageFile is called on the
    // implementation. The cast gives null for a missing service as well as for another
    // implementation, and the strings are then skipped.
    if (auto* localizator = dynamic_cast<kz::localization::LocalizatorImpl*>(kz::getService<kz::localization::Localizator>()))
        localizator->addLanguageFile(packFileName("pack", pack));
}

// Finds the "file" value of the "soundproject" node. A missing tree, node or value gives an empty
// string, which loadSoundProject takes as nothing to load.
kz::String GameBase::findSoundProjectFile(const kz::DBNode* tree)
{
    if (tree == nullptr)
        return kz::String();
    const kz::DBNode* project = tree->searchNode(kz::HashKey("soundproject"));
    const kz::DBValue* file = project != nullptr ? project->getValue(kz::HashKey("file")) : nullptr;
    if (file == nullptr)
        return kz::String();
    if (file->getType() != kz::DB_TYPE_STRING || file->getData() == nullptr)
        return kz::String(file->toString().getData());
    // The stored text need not end in a NUL within its size.
    const char* data = static_cast<const char*>(file->getData());
    size_t length = 0;
    // Stops at the first NUL or at the stored size, whichever comes first: a size of 8 holding
    // "a.xml", a NUL and two more bytes gives length 5.
    while (length < static_cast<size_t>(file->getSize()) && data[length] != 0)
        ++length;
    return kz::String(std::string(data, length).c_str());
}

void GameBase::loadSoundProject(const kz::String& path)
{
    std::unique_ptr<kz::file::File> file(openForReading(path));
    if (!file)
        return;
    kz::DBNode* tree = nullptr;
    {
        kz::DBLoader loader;
        tree = loader.load(file.get());
    }
    file.reset();
    // The name is returned as a string of its own, so the tree can be deleted before the name is
    // used.
    const kz::String project = findSoundProjectFile(tree);
    delete tree;
    if (project.isEmpty())
        return;
    KZ_LOG_INFO("Sound project \"%s\" names the event project \"%s\"\n", path.getData(), project.getData());
    if (m_soundSystem != nullptr)
        m_soundSystem->loadEventProject(project);
}

// The two particle worlds as services 40 (emitters and ribbons) and 41 (billboards).
void GameBase::createParticleServices()
{
    // Only missing worlds are created, so a repeated call registers the same objects again. The
    // services get plain pointers, while m_particleWorlds holds the references.
    for (kz::Ref<kz::graphics::engine::ParticleObject>& world : m_particleWorlds)
        if (!world)
            world = kz::makeRef<kz::graphics::engine::ParticleObject>();
    kz::registerService<kz::ParticleWorldSlot>(m_particleWorlds[0].get());
    kz::registerService<kz::BillboardParticleWorldSlot>(m_particleWorlds[1].get());
}
// Material textures of the atlas kind are built only while no library file is being read.
void GameBase::setObjectLibraryReady(bool ready)
{
    if (m_pObjectCollection != nullptr)
        m_pObjectCollection->setBuildAtlasTextures(ready);
}
void GameBase::readCollection(kz::InputStream& stream, int32_t pack)
{
    if (m_pObjectCollection != nullptr)
        m_pObjectCollection->readCollection(stream, pack);
}
// The object library's atlases, filled from the materials of the base library.
void GameBase::buildAtlases()
{
    if (m_pObjectCollection != nullptr)
        m_pObjectCollection->buildAtlases(0, nullptr, -1, false);
}
