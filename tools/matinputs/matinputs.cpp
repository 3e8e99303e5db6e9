// matinputs <data folder> <library file> <output folder> <material name>... [--data <folder>]...
//           [--preview <folder>] [--list]
//
// Builds the texture inputs of the named materials of an object library file: the library, the
// shader definitions and the source images are read through the file manager with the data folder
// mounted as the game mounts its data (each --data folder after it, as the game's pack holds the
// source data beside what the build generates); the .tex files are written below the output folder under the
// names the library loads them by. With --preview, each file written is read back through the
// image loaders and saved as a PNG into that folder. Standard output gets one summary line, or with
// --list one line "<material> <input> <file>" per input written. The engine's errors are shown and
// fail the run. Exit status 1 when a material is missing, its build fails or the engine reports an
// error, 2 for a usage error.
#include "kz/base/kzHashKey.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/file/kzFile.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/kzGraphicsBackEnd.h"
#include "kz/graphics/kzImageLoaderManager.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzPNGImageLoader.h"
#include "kz/graphics/kzPolygonMesh.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzTexImageLoader.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/sw/kzTextureConverter.h"
#include "kz/system/kzServiceRegistry.h"

#include "tools/ToolEngineLog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kz::String;

// Shaders made from their definition files alone: what the library needs of a material's shader
// to build its inputs. Nothing is drawn, so there are no device resources.
class DefinitionBackEnd : public kz::graphics::GraphicsBackEnd {
public:
    kz::graphics::VertexBufferFactory* createVertexBufferFactory() override { return nullptr; }
    kz::graphics::FaceBufferDataFactory* createFaceBufferDataFactory() override { return nullptr; }
    kz::graphics::ResourceFactory* createResourceFactory() override { return new Resources(); }

private:
    struct Resources : kz::graphics::ResourceFactory {
        kz::graphics::PolygonMesh* createPolygonMesh(kz::graphics::MaterialManager*, uint32_t) override
        {
            return new kz::graphics::PolygonMesh();
        }
        kz::graphics::Shader* createShader(kz::graphics::MaterialManager*, const String& name) override
        {
            return new kz::graphics::Shader(name);
        }
    };
};

bool readThroughFiles(const String& path, std::vector<unsigned char>& bytes)
{
    std::unique_ptr<kz::file::File> in(kz::file::g_fileManager->openFile(path, kz::file::FILE_MODE_READ, false));
    if (in == nullptr)
        return false;
    bytes.resize(in->getSize());
    return bytes.empty() || in->read(bytes.data(), uint32_t(bytes.size())) == bytes.size();
}

// The file read back through the loaders, as a PNG of its first level.
bool writePreview(kz::graphics::ImageLoaderManager& images, const String& file, const fs::path& png)
{
    kz::graphics::Texture* texture = images.loadImage(file.getData());
    if (texture == nullptr)
        return false;
    kz::graphics::TextureConverter converter;
    kz::graphics::Texture* pixels = converter.convert(*texture, 2, false);
    texture->release();
    if (pixels == nullptr)
        return false;
    kz::MemoryStream out;
    const bool saved = kz::graphics::PNGImageLoader::save(out, *pixels);
    pixels->release();
    if (!saved)
        return false;
    std::ofstream(png, std::ios::binary)
        .write(reinterpret_cast<const char*>(out.getData()), std::streamsize(out.getSize()));
    return true;
}

struct Arguments {
    fs::path data, library, output, preview;
    std::vector<fs::path> moreData;
    std::vector<std::string> materials;
    bool list = false;
};

bool parse(int argc, char** argv, Arguments& args)
{
    std::vector<std::string> plain;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--preview") == 0 && i + 1 < argc)
            args.preview = argv[++i];
        else if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc)
            args.moreData.push_back(fs::absolute(argv[++i]));
        else if (std::strcmp(argv[i], "--list") == 0)
            args.list = true;
        else
            plain.push_back(argv[i]);
    }
    if (plain.size() < 4)
        return false;
    args.data = fs::absolute(plain[0]);
    args.library = plain[1];
    args.output = fs::absolute(plain[2]);
    args.materials.assign(plain.begin() + 3, plain.end());
    if (!args.preview.empty())
        args.preview = fs::absolute(args.preview);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    Arguments args;
    if (!parse(argc, argv, args)) {
        std::fprintf(stderr, "usage: matinputs <data folder> <library file> <output folder> <material>... "
                             "[--data <folder>]... [--preview <folder>] [--list]\n");
        return 2;
    }
    toollog::install(toollog::kError);
    std::error_code made;
    fs::create_directories(args.output, made);
    if (!args.preview.empty())
        fs::create_directories(args.preview, made);
    // Written files land in the output folder; everything else is found in the data folder.
    fs::current_path(args.output, made);
    if (made) {
        std::fprintf(stderr, "matinputs: cannot enter %s\n", args.output.string().c_str());
        return 2;
    }

    kz::ServiceRegistry registry;
    std::unique_ptr<kz::file::FileManager> files(kz::file::createFileManager());
    files->mountDirectory(String((args.data.string() + "/").c_str()), String("med:"));
    for (size_t i = 0; i < args.moreData.size(); ++i) {
        const std::string drive = "med" + std::to_string(i + 1) + ":";
        files->mountDirectory(String((args.moreData[i].string() + "/").c_str()), String(drive.c_str()));
    }
    files->addFlag(kz::file::FileManager::SearchAllDrives);
    files->addFlag(kz::file::FileManager::CreatePathOnWrite);
    kz::graphics::ImageLoaderManager images;
    images.registerLoader(new kz::graphics::TexImageLoader());
    images.registerLoader(new kz::graphics::PNGImageLoader());
    kz::registerService<kz::graphics::ImageLoaderManager>(&images);
    DefinitionBackEnd backEnd;
    kz::graphics::MaterialManager materials(0, &backEnd);
    kz::registerService<kz::graphics::MaterialManager>(&materials);
    auto library = std::make_unique<kz::graphics::engine::ObjectCollection>();
    kz::registerService<kz::graphics::engine::ObjectCollection>(library.get());

    std::vector<unsigned char> bytes;
    if (!readThroughFiles(String(args.library.string().c_str()), bytes) || bytes.empty()) {
        std::fprintf(stderr, "matinputs: cannot read %s\n", args.library.string().c_str());
        return 1;
    }
    // The stream takes the copy over.
    auto* held = new unsigned char[bytes.size()];
    std::copy(bytes.begin(), bytes.end(), held);
    kz::MemoryStream stream(held, int(bytes.size()), 0);
    library->readCollection(stream, 0);

    int status = 0;
    int written = 0;
    for (const std::string& name : args.materials) {
        kz::graphics::engine::ObjectCollection::Category* root = library->getRootCategory();
        kz::graphics::engine::ObjectCollection::ObjectInfo* entry =
            root != nullptr ? root->findObject(kz::HashKey(name.c_str()).getHash()) : nullptr;
        if (entry == nullptr || entry->m_type != 1) {
            std::fprintf(stderr, "matinputs: no material \"%s\"\n", name.c_str());
            status = 1;
            continue;
        }
        if (!library->buildMaterialInputTextures(entry, entry->m_date)) {
            std::fprintf(stderr, "matinputs: \"%s\" was not built\n", name.c_str());
            status = 1;
        }
        kz::graphics::Shader* shader = entry->getMaterial() != nullptr ? entry->getMaterial()->getShader() : nullptr;
        if (shader == nullptr)
            continue;
        for (const kz::graphics::TextureInput& input : shader->getTextureInputs()) {
            const String file = library->makeTextureFileName(*entry, input);
            ++written;
            if (args.list)
                std::printf("%s %s %s\n", name.c_str(), input.m_name.getData(), file.getData());
            if (args.preview.empty())
                continue;
            const fs::path png = args.preview / (fs::path(file.getData()).stem().string() + ".png");
            if (!writePreview(images, file, png)) {
                std::fprintf(stderr, "matinputs: %s does not read back\n", file.getData());
                status = 1;
            }
        }
    }
    library.reset();
    kz::unregisterService<kz::graphics::engine::ObjectCollection>();
    kz::unregisterService<kz::graphics::MaterialManager>();
    kz::unregisterService<kz::graphics::ImageLoaderManager>();
    if (toollog::errors() > 0) {
        std::fprintf(stderr, "matinputs: %d engine errors (above)\n", toollog::errors());
        status = 1;
    }
    if (status == 0 && !args.list)
        std::printf("matinputs: %d texture inputs of %zu materials written\n", written, args.materials.size());
    return status;
}
