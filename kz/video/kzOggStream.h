#pragma once

namespace kz {
class InputStream;
}

namespace kz::file {
class FileManager;
}

namespace kz::video {

// True when the stream's next four bytes are the Ogg capture pattern "OggS" (case-sensitive).
// The stream is left where it was.
bool isOggStream(InputStream& stream);

// The menus' video loader before the video is made: opens the file for reading through the file
// manager (service 22 when none is given) as a binary stream that owns the file, and returns it
// when it is an Ogg stream, positioned at its start. Null, with nothing left open, for a missing
// file or any other content. The caller owns the stream.
InputStream* openOggStream(const char* fileName, file::FileManager* fileManager = nullptr);

} // namespace kz::video
