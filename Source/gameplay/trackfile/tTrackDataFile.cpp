/*
 * Opens the track's data files and walks the elements of their trees. A name from fileName goes to
 * loadFile, which opens it through openFile and parses it; callers then step from firstElement
 * through nextElement until null.
 */
#include "Source/gameplay/trackfile/tTrackDataFile.h"

#include "kz/base/kzDBLoader.h"
#include "kz/base/kzHashKey.h"
#include "kz/file/kzFile.h"
#include "kz/file/kzFileManager.h"

namespace trackdata {
namespace {

bool isElement(const kz::DBNode* node)
{
    return node->getKey().getHash() != kz::DBLoader::kTextKey;
}

} // namespace

kz::String fileName(const char* base, uint32_t number)
{
    kz::String name(base);
    // For the base "music", 0 gives "music.xml" and 3 gives "music3.xml".
    if (number != 0)
        name += kz::String(number);
    name += ".xml";
    return name;
}

std::unique_ptr<kz::file::File> openFile(const kz::String& name)
{
    kz::file::FileManager* files = kz::file::g_fileManager;
    if (files == nullptr)
        return nullptr;
    return std::unique_ptr<kz::file::File>(files->openFile(name, kz::file::FILE_MODE_READ, false));
}

std::unique_ptr<kz::DBNode> loadFile(const kz::String& name)
{
    const std::unique_ptr<kz::file::File> file = openFile(name);
    if (!file)
        return nullptr;
    kz::DBLoader loader;
    return std::unique_ptr<kz::DBNode>(loader.load(file.get()));
}

const kz::DBNode* firstElement(const kz::DBNode* parent)
{
    // A null parent gives null, so the result of loadFile can be passed on untested.
    const kz::DBNode* node = parent != nullptr ? parent->getFirstChild() : nullptr;
    while (node != nullptr && !isElement(node))
        node = node->getNextSibling();
    return node;
}

const kz::DBNode* nextElement(const kz::DBNode* node)
{
    // The sibling is taken before any test, so node must not be null here, unlike the parent in
    // firstElement.
    do
        node = node->getNextSibling();
    while (node != nullptr && !isElement(node));
    return node;
}

} // namespace trackdata
