/*
 * Opens a file and keeps the stream only if it starts with the Ogg signature. openOggStream gets
 * the file from the file manager, wraps it in a stream and lets isOggStream peek at the first
 * bytes; any failure ends in null.
 */
#include "kz/video/kzOggStream.h"

#include "kz/base/kzStream.h"
#include "kz/file/kzFile.h"
#include "kz/file/kzFileManager.h"
#include "kz/file/kzFileStream.h"
#include "kz/system/kzServiceRegistry.h"

#include <cstring>

namespace kz::video {

bool isOggStream(InputStream& stream)
{
    unsigned char magic[4] = {0, 0, 0, 0};
    int got = stream.read(magic, 4);
    // A short stream gives back only what it delivered, so the position stays where it was.
    if (got > 0)
        stream.seekRead(-got, BaseStream::SEEK_FROM_CURRENT);
    return got == 4 && std::memcmp(magic, "OggS", 4) == 0;
}

InputStream* openOggStream(const char* fileName, file::FileManager* fileManager)
{
    if (!fileName)
        return nullptr;
    if (!fileManager)
        fileManager = getService<file::FileManager>();
    if (!fileManager)
        return nullptr;
    file::File* file = fileManager->openFile(String(fileName), file::FILE_MODE_READ, false);
    if (!file)
        return nullptr;
    auto* stream = new FileInputStream(file, BaseStream::FLAG_BINARY);
    if (isOggStream(*stream))
        return stream;
    // The stream owns the file, so deleting it closes the file too.
    delete stream;
    return nullptr;
}

} // namespace kz::video
