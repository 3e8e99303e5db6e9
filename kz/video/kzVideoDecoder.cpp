/*
 * Opens a movie in two steps: only a stream that passes the Ogg check is handed to VideoTheora,
 * which then owns it.
 */
#include "kz/video/kzVideoDecoder.h"

#include "kz/video/kzOggStream.h"
#include "kz/video/kzVideoTheora.h"

namespace kz::VideoDecoder {

Video* createVideo(const char* fileName, file::FileManager* fileManager)
{
    InputStream* stream = video::openOggStream(fileName, fileManager);
    return stream != nullptr ? VideoTheora::create(stream) : nullptr;
}

} // namespace kz::VideoDecoder
