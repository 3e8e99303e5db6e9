// DBLoader's operations on open files: the part of the loader that goes through the file module.
#include "kz/base/kzDBLoader.h"

#include "kz/base/kzLogSink.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/file/kzCachedInputStream.h"
#include "kz/file/kzFile.h"
#include "kz/file/kzFileStream.h"

#include <algorithm>

namespace kz {

namespace {

// Read-ahead of load(File*) and write blocks of saveXML.
constexpr int kFileBlockSize = 1024;

} // namespace

DBNode* DBLoader::load(file::File* file)
{
    if (file == nullptr)
        return nullptr;
    FileInputStream source(file, BaseStream::FLAG_NOT_OWNER);
    CachedInputStream cached(&source, kFileBlockSize);
    DBNode* root = load(&cached);
    // Leaves the file just behind what was loaded (a binary tree may have data after it).
    cached.flush();
    return root;
}

bool DBLoader::saveXML(const DBNode* node, file::File* file, int depth)
{
    if (node == nullptr || file == nullptr)
        return false;
    MemoryStream text;
    bool ok = writeXML(node, &text, depth);
    const unsigned char* data = text.getData();
    const int size = text.getSize();
    for (int offset = 0; offset < size && ok; offset += kFileBlockSize) {
        const uint32_t block = static_cast<uint32_t>(std::min(kFileBlockSize, size - offset));
        ok = file->write(data + offset, block) == block;
    }
    if (!ok)
        KZ_LOG_ERROR("DB text could not be written completely\n");
    return ok;
}

} // namespace kz
