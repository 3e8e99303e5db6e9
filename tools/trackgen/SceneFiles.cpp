// What the sample's binary files are made of: box bodies, object trees in the engine's scene-object
// form, and the files they go into.

#include "tools/trackgen/SceneFiles.h"

#include "kz/base/kzMemoryStream.h"
#include "kz/base/kzQuaternion.h"
#include "kz/graphics/engine/scene/kzObjectSerializer.h"
#include "kz/graphics/kzPNGImageLoader.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/sw/kzLevelAccess.h"
#include "kz/graphics/sw/kzTextureDataSWRaw.h"
#include "kz/physics/kzBulletObject.h"
#include "tools/bikegen/MeshFiles.h"

#include <fstream>

namespace fs = std::filesystem;

namespace trackgen {

// Name and identifier get the same key, made from `name`. The two optional traits are applied
// after construction: the no-contact-response flag when `responds` is false, and the turn about x
// when `tilt` is not zero.
kz::BulletObject* boxBody(const char* name, const Vec& halfExtents, const Vec& position, float tilt, bool dynamic,
                         bool responds)
{
    kz::BulletObject::ShapeDesc shape;
    shape.setBox(halfExtents, Vec(1.0f, 1.0f, 1.0f));
    auto* body = new kz::BulletObject(nullptr, nullptr, shape, dynamic, 1, -1, 1.0f, 0.8f, 0.0f, 0.0f, 0.0f);
    body->setName(kz::HashKey(name, true));
    body->setIdentifier(kz::HashKey(name, true));
    body->setPosition(position);
    if (!responds)
        body->addFlag(kz::OBJECT_FLAG_NO_CONTACT_RESPONSE);
    if (tilt != 0.0f)
        body->setRotation(kz::Quaternion<float>(Vec(1.0f, 0.0f, 0.0f), tilt));
    return body;
}

// Bytes already in the string stay in front of the new ones, and a failed write leaves it as it
// was. The tree is only read here: releasing `root` stays with the caller.
bool appendScene(kz::BaseObject* root, std::string& bytes)
{
    kz::MemoryStream out(kz::BaseStream::FLAG_BINARY);
    kz::graphics::engine::ObjectSerializer serializer;
    if (!serializer.write(out, root))
        return false;
    int size = 0;
    // The window points into the stream's memory, so it is copied before `out` goes away.
    const unsigned char* data = out.getReadWindow(size);
    bytes.append(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
    return true;
}

bool writeBytes(const fs::path& folder, const std::string& relative, const std::string& bytes, std::string& error)
{
    const fs::path target = folder / relative;
    std::error_code made;
    fs::create_directories(target.parent_path(), made);
    std::ofstream file(target, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
    // Closing flushes what is still buffered, so testing the stream only now also catches a write
    // that fails late, as on a full disk. A partly written file is left in place.
    if (made || !file) {
        error = "cannot write " + target.string();
        return false;
    }
    return true;
}

bool writeSurfaceImage(const fs::path& folder, std::string& error)
{
    constexpr int32_t kSide = 64;
    constexpr int32_t kEdge = 2;
    auto* texture = new kz::graphics::Texture(kz::graphics::TextureStorageCpu, "", kSide, kSide, 2, nullptr, 0, 1);
    new kz::graphics::TextureDataSWRaw(*texture);
    uint8_t* pixels = kz::graphics::level_access::pixelsOfLevel(*texture, 0);
    for (int32_t y = 0; y < kSide; ++y) {
        for (int32_t x = 0; x < kSide; ++x) {
            // With a side of 64 and an edge of 2, columns and rows 0, 1, 62 and 63 are dark and 2
            // to 61 light.
            const bool edge = x < kEdge || y < kEdge || x >= kSide - kEdge || y >= kSide - kEdge;
            // Rows follow each other without padding, four bytes a pixel: x 1, y 2 starts at byte
            // (2 * 64 + 1) * 4 = 516.
            uint8_t* p = pixels + (size_t(y) * kSide + x) * 4;
            p[0] = p[1] = p[2] = edge ? 150 : 230;
            p[3] = 255;
        }
    }
    kz::MemoryStream out;
    const bool saved = kz::graphics::PNGImageLoader::save(out, *texture);
    // Released before the result is tested, so that both outcomes free it; the picture is already
    // in `out`.
    texture->release();
    if (!saved) {
        error = "cannot make the surface picture";
        return false;
    }
    // The length is passed along because PNG data contains zero bytes, which would end a plain C
    // string early.
    return writeBytes(folder, "images/src/surface.png",
                      std::string(reinterpret_cast<const char*>(out.getData()), size_t(out.getSize())), error);
}

bool writeSolidFile(const fs::path& folder, const bikegen::SolidFile& file, std::string& error)
{
    const std::string bytes = bikegen::solidObjectFile(file.solid, file.material);
    // No bytes means the object could not be made; stopping here keeps an empty file from being
    // written.
    if (bytes.empty()) {
        error = "cannot make the object file " + file.file;
        return false;
    }
    return writeBytes(folder, file.file, bytes, error);
}

} // namespace trackgen
