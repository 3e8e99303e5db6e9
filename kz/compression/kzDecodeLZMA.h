#pragma once

#include "kz/compression/kzLZMACoder.h"

namespace kz::file {

// Decodes an LZMA pack entry: 5 property bytes, the unpacked size as 4 bytes little-endian
// (0xFFFFFFFF: unknown, the data ends with an end marker), then the LZMA data. Returns
// kz::compression::kLZMAOk, kLZMAInputEnd for a header cut short, kLZMADataError for corrupt or
// truncated data, kLZMAWriteError when the writer cannot take the output, kLZMAMemoryError or
// kLZMAUnsupported. Pack entries use MemoryLZMAReader and MemoryLZMAWriter.
int decodeLZMA(kz::compression::LZMAReader& reader, kz::compression::LZMAWriter& writer);

} // namespace kz::file
