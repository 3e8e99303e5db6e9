// The .gfx texture loader on arbitrary bytes: the header, then the levels, stored as they are and
// converted to a 32-bit and a 16-bit format. Whatever loads must hold the bytes its offsets name.

#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/sw/kzTextureDataSWRaw.h"
#include "kz/graphics/sw/kzTextureLoaderSW.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    std::vector<uint8_t> bytes(data, data + size);
    for (uint32_t wanted : {0u, 2u, 4u}) {
        kz::MemoryStream in(bytes.data(), int(bytes.size()),
                            kz::BaseStream::FLAG_BINARY | kz::BaseStream::FLAG_NOT_OWNER);
        kz::graphics::TextureFileHeader header;
        if (!kz::graphics::readTextureFileHeader(in, header))
            return 0;
        const uint32_t format = wanted == 0 ? header.m_format : wanted;
        auto* texture = new kz::graphics::Texture(kz::graphics::TextureStorageFile, "fuzz", 4, 4, format, nullptr, 0, 1);
        kz::graphics::TextureDataSWRaw* loaded = kz::graphics::_loadTextureData(in, *texture, header, format, false);
        if (loaded != nullptr) {
            const uint64_t held = loaded->getMemorySize();
            for (uint32_t i = 0; i < loaded->getTableSize(); ++i)
                if (loaded->getTable()[i] < 0 || uint64_t(loaded->getTable()[i]) > held)
                    std::abort();
        }
        texture->release();
    }
    return 0;
}
