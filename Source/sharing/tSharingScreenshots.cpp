// Screenshot blobs into displayable textures: the conversion that the screenshot cache's job and
// the thumbnails of stored tracks share.
#include "Source/sharing/tSharingManager.h"

#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzRef.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureManager.h"
#include "kz/graphics/sw/kzTextureConverter.h"
#include "kz/graphics/sw/kzTextureDataSWRaw.h"
#include "kz/system/kzServiceRegistry.h"

#include <cstring>

// Turns a screenshot blob into a displayable texture in two steps. The entry point reads width and
// height from the second and third header words, and createTextureFromPixelData checks them with
// the size, copies the blob into a CPU texture, converts it and passes the pixels to a texture
// made by the texture manager. A blob shorter than its 12-byte header goes on with sides of 0, so
// the second step refuses it. No state is kept between calls.
kz::graphics::Texture* SharingManager::createScreenshotTexture(const uint8_t* blob, uint32_t expectedSize)
{
    if (blob == nullptr)
        return nullptr;
    // A blob too short for its header names no picture.
    uint32_t width = 0;
    uint32_t height = 0;
    if (expectedSize >= kScreenshotHeaderSize) {
        kz::ByteReader header(blob, static_cast<int>(kScreenshotHeaderSize));
        header.u32();
        width = header.u32();
        height = header.u32();
    }
    return createTextureFromPixelData(width, height, blob, kScreenshotSourceFormat, kScreenshotTargetFormat,
                                      expectedSize);
}

kz::graphics::Texture* SharingManager::createTextureFromPixelData(uint32_t width, uint32_t height, const uint8_t* blob,
                                                                  uint32_t format, uint32_t targetFormat,
                                                                  uint32_t expectedSize)
{
    using kz::graphics::Texture;
    if (blob == nullptr)
        return nullptr;
    // The caller vouches for the first word only when it gave the size it received.
    if (expectedSize < 4) {
        // A size of 0 is logged, while 1 to 3 is refused silently; either way the four-byte read
        // below would run past the data.
        if (expectedSize == 0)
            KZ_LOG_INFO("Not creating screenshot! Expected size == 0\n");
        return nullptr;
    }
    const uint32_t length = kz::ByteReader(blob, 4).u32();
    if (length > kMaxScreenshotBlob) {
        KZ_LOG_INFO("Too big screenshot (%u)!!\n", static_cast<unsigned>(length));
        return nullptr;
    }
    // Past this check the blob's own count equals the size the caller received, so the copy below
    // can use it without reading further.
    if (length != expectedSize) {
        KZ_LOG_INFO("Creating texture from pixel data failed: Expected size (%d) != Obtained size (%d)\n",
                    static_cast<int>(expectedSize), static_cast<int>(length));
        return nullptr;
    }
    // An 8-byte blob whose first word says 8 passes both size checks and stops here. The length
    // test also keeps the later subtraction of the header from wrapping below zero.
    if (width == 0 || height == 0 || width > kMaxScreenshotSide || height > kMaxScreenshotSide ||
        length < kScreenshotHeaderSize) {
        KZ_LOG_WARNING("Screenshot of %ux%u in %u bytes refused\n", static_cast<unsigned>(width),
                       static_cast<unsigned>(height), static_cast<unsigned>(length));
        return nullptr;
    }
    auto* textures = kz::getService<kz::graphics::TextureManager>();
    if (textures == nullptr)
        return nullptr;
    auto source =
        kz::makeRef<Texture>(kz::graphics::TextureStorageCpu, "", kz::graphics::TextureType2D,
                             static_cast<int32_t>(width), static_cast<int32_t>(height), 1, format, nullptr, 0, 1);
    auto* data = new kz::graphics::TextureDataSWRaw(*source);
    // The level takes the whole blob, header included, so a blob of 4108 bytes needs 4108 here,
    // and its first word is then rewritten to 4096.
    uint8_t* level = data->resizeLevel(0, length);
    if (level == nullptr)
        return nullptr;
    std::memcpy(level, blob, length);
    // The level's record counts the image alone.
    kz::ByteWriter(level, 4).u32(length - kScreenshotHeaderSize);
    kz::graphics::TextureConverter converter;
    const auto converted = kz::Ref<Texture>::adopt(converter.convert(*source, targetFormat, false));
    source.reset();
    if (!converted)
        return nullptr;
    Texture* texture = textures->createTexture(static_cast<int32_t>(width), static_cast<int32_t>(height), targetFormat,
                                               kz::graphics::TextureStorageCpu, 0);
    if (texture != nullptr) {
        // The converted texture is released when this function returns, so the link lasts only
        // until the wait is over and is cleared before the texture is handed out.
        texture->setLinkedTexture(converted.get());
        texture->waitForData(true);
        texture->setLinkedTexture(nullptr);
    }
    return texture;
}
