// The texture file reader on arbitrary bytes, with pixels and for the header alone. A texture read
// whole (two-dimensional or volume, levels not JPEG-coded) must write as a T8X file that reads
// back to the same level memory.

#include "image_fuzz.h"

#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/kzTexImageLoader.h"
#include "kz/graphics/kzTexLevelRuns.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureData.h"
#include "kz/graphics/kzTextureLevel.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

bool sameLevels(kz::graphics::Texture& a, kz::graphics::Texture& b)
{
    if (a.getLevelCount() != b.getLevelCount())
        return false;
    for (int32_t level = 0; level < a.getLevelCount(); ++level) {
        const uint64_t size = kz::graphics::TexLevelRuns::of(a, level).m_capacity;
        const uint8_t* pa = a.getData()->getLevel(level)->m_pixels;
        const uint8_t* pb = b.getData()->getLevel(level)->m_pixels;
        if (size != 0 && std::memcmp(pa, pb, size) != 0)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kz::graphics::Texture* texture = imagefuzz::readTwice(kz::graphics::TexImageLoader::read, data, size);
    if (texture == nullptr)
        return 0;
    const int32_t type = texture->getType();
    if ((type == 2 || type == 3) && texture->getFormat() != 38) {
        kz::MemoryStream out(kz::BaseStream::FLAG_BINARY);
        if (!kz::graphics::writeTexFile(*texture, out))
            std::abort();
        kz::graphics::Texture* back = imagefuzz::readFrom(kz::graphics::TexImageLoader::read, out.getData(), size_t(out.getSize()), true);
        if (back == nullptr || !sameLevels(*texture, *back))
            std::abort();
        back->release();
    }
    texture->release();
    return 0;
}
