#pragma once

// Private to the compression module: it needs the LZMA SDK's include folder.
#include "LzmaEnc.h"
#include "Types.h"

namespace kz::compression {

// The allocator handed to the SDK's encoder and decoder: the C heap.
extern ISzAlloc g_lzmaHeap;

struct LZMAEncoderSettings;
// The coder's properties for the encoder settings.
void toCoderProperties(const LZMAEncoderSettings& settings, CLzmaEncProps& props);

} // namespace kz::compression
