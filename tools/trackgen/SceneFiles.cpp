// What the sample's binary files are made of: box bodies, object trees in the engine's scene-object
// form, and the files they go into.

#include "tools/trackgen/SceneFiles.h"

#include "kz/base/kzMemoryStream.h"
#include "kz/base/kzQuaternion.h"
#include "kz/graphics/engine/kzObjectSerializer.h"
#include "kz/physics/kzBulletObject.h"

#include <fstream>

namespace fs = std::filesystem;

namespace trackgen {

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

bool appendScene(kz::BaseObject* root, std::string& bytes)
{
    kz::MemoryStream out(kz::BaseStream::FLAG_BINARY);
    kz::graphics::engine::ObjectSerializer serializer;
    if (!serializer.write(out, root))
        return false;
    int size = 0;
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
    if (made || !file) {
        error = "cannot write " + target.string();
        return false;
    }
    return true;
}

} // namespace trackgen
