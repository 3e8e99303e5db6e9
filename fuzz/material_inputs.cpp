// A material's texture inputs composed from a source image of any bytes: the image is written into
// the target's folder and added to a material input builder, which loads it through the image
// loaders (PNG and .tex), prepares it (format conversion, transparent pixels, common size, mip
// chain, normal encoding, or a volume table of a strip of tiles) and composes two definitions from
// it, one of plain channels and one of expressions.
//
// Byte 0: bit 0 the file is a .tex file (else PNG), bit 1 a volume source, bits 2-3 the source's
// name ("base", "normal", "reflection", "mask"), bit 4 the image is also two frames of a sequence
// ("seq##"), packed into one atlas source; byte 1 the granularity of the common size (1 << (bits
// 0-2)). The rest is the file.
//
// Every definition gives one texture or null; a texture composed has a positive size, and one
// composed from a plain 2-D source that sets the size has the common size.

#include "kz/base/kzHashKey.h"
#include "kz/base/kzList.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzString.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/engine/kzMaterialInputBuilder.h"
#include "kz/graphics/kzImageLoaderManager.h"
#include "kz/graphics/kzPNGImageLoader.h"
#include "kz/graphics/kzTexImageLoader.h"
#include "kz/graphics/kzTexture.h"
#include "kz/system/kzServiceRegistry.h"
#include "fuzz_folder.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

void quiet(int, int, int, const char*, const char*, int, const char*, va_list)
{
}

void materialInputCheck(bool condition)
{
    if (!condition)
        std::abort();
}

// No work manager is registered, so each source loads where it is added.
struct MaterialInputWorld {
    kz::ServiceRegistry services;
    kz::file::FileManager* files = kz::file::createFileManager();
    kz::graphics::ImageLoaderManager images;
    std::filesystem::path folder = fuzzfolder::makeFolder("material_inputs");

    MaterialInputWorld()
    {
        kz::setLogSink(quiet);
        images.registerLoader(new kz::graphics::TexImageLoader());
        images.registerLoader(new kz::graphics::PNGImageLoader());
        kz::registerService(&images, kz::ServiceImageLoaderManager);
    }
};

void materialInputWrite(const std::filesystem::path& path, const uint8_t* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    materialInputCheck(out.good());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static MaterialInputWorld world;
    if (size < 2 || size > (1u << 20))
        return 0;
    static const char* const kNames[] = {"base", "normal", "reflection", "mask"};
    const uint8_t flags = data[0];
    const bool tex = (flags & 1) != 0;
    const bool volume = (flags & 2) != 0;
    const char* name = kNames[(flags >> 2) & 3];
    const bool sequence = (flags & 16) != 0;
    const int32_t granularity = 1 << (data[1] & 7);
    const char* extension = tex ? ".tex" : ".png";
    const uint8_t* file = data + 2;
    const size_t fileSize = size - 2;

    const std::filesystem::path source = world.folder / (std::string("source") + extension);
    materialInputWrite(source, file, fileSize);
    std::filesystem::remove(world.folder / (std::string("seq00") + extension));
    std::filesystem::remove(world.folder / (std::string("seq01") + extension));
    if (sequence) {
        materialInputWrite(world.folder / (std::string("seq00") + extension), file, fileSize);
        materialInputWrite(world.folder / (std::string("seq01") + extension), file, fileSize);
    }

    const int32_t noSize[3] = {0, 0, 0};
    kz::List<kz::graphics::Texture*> composed;
    int32_t common[3] = {0, 0, 0};
    bool sizeSet = false;
    {
        kz::graphics::MaterialInputBuilder builder(noSize, granularity);
        builder.addSource(kz::String(name), kz::String(source.c_str()), volume);
        if (sequence)
            builder.addSource(kz::String("frames"),
                              kz::String((world.folder / (std::string("seq##") + extension)).c_str()), false);
        const std::string own(name);
        builder.setChannel(0, kz::String(name), 0);
        builder.setChannel(1, kz::String(name), 1);
        builder.setChannel(2, kz::String("frames"), 2);
        builder.setChannel(3, kz::String(name), 3);
        builder.addDefinition(kz::String("plain"), 7, volume ? 3 : 2, 0);
        builder.setChannel(0, kz::String((own + "[0]*" + own + "[3]").c_str()), 0);
        builder.setChannel(1, kz::String((own + "[1]+frames[2]").c_str()), 1);
        builder.setChannel(3, kz::String("255[0]-frames[3]"), 3);
        builder.addDefinition(kz::String("expressions"), 7, 2, 1);
        builder.compose(composed);
        builder.getCommonSize(common);
        const kz::graphics::Texture* loaded = builder.findSource(kz::HashKey(name).getHash());
        sizeSet = loaded != nullptr && loaded->getType() == 2 && own != "reflection";
    }

    materialInputCheck(composed.getCount() == 0 || composed.getCount() == 2);
    const kz::graphics::Texture* plain = composed.isEmpty() ? nullptr : composed.getHead()->m_value;
    if (sizeSet && plain != nullptr)
        materialInputCheck(plain->getWidth() == common[0] && plain->getHeight() == common[1] &&
                           common[0] % granularity == 0 && common[1] % granularity == 0);
    for (kz::graphics::Texture* texture : composed) {
        if (texture == nullptr)
            continue;
        materialInputCheck(texture->getWidth() > 0 && texture->getHeight() > 0 && texture->getLevelCount() > 0);
        texture->release();
    }
    return 0;
}
