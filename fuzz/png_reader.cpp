// The PNG loader on arbitrary bytes, with pixels and for the header alone. An image read whole with
// alpha must save as a PNG that loads back to the same pixels.

#include "image_fuzz.h"

#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/kzPNGImageLoader.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureData.h"
#include "kz/graphics/kzTextureLevel.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kz::graphics::Texture* texture = imagefuzz::readTwice(kz::graphics::PNGImageLoader::read, data, size);
    if (texture == nullptr)
        return 0;
    const uint8_t* pixels = texture->getData() ? texture->getData()->getLevel0()->m_pixels : nullptr;
    if (texture->getFormat() == 7 && pixels != nullptr) {
        kz::MemoryStream out(kz::BaseStream::FLAG_BINARY);
        if (!kz::graphics::PNGImageLoader::save(out, *texture))
            std::abort();
        kz::graphics::Texture* back = imagefuzz::readFrom(kz::graphics::PNGImageLoader::read, out.getData(), size_t(out.getSize()), true);
        const size_t bytes = size_t(texture->getWidth()) * size_t(texture->getHeight()) * 4;
        if (back == nullptr || back->getData() == nullptr ||
            std::memcmp(back->getData()->getLevel0()->m_pixels, pixels, bytes) != 0)
            std::abort();
        back->release();
    }
    texture->release();
    return 0;
}
