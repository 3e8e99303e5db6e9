// The scene objects behind the library's sample entries: a root named after the file with the
// rigid bodies the object brings into the world as its children. The roots stay unturned at the
// origin, as the library wants of its prototypes.

#include "tools/trackgen/Prototypes.h"

#include "kz/base/kzMemoryStream.h"
#include "kz/base/kzQuaternion.h"
#include "kz/graphics/engine/kzDummyObject.h"
#include "kz/graphics/engine/kzObjectSerializer.h"
#include "kz/physics/kzBulletObject.h"

#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace trackgen {
namespace {

using Vec = kz::Vector3<float>;

struct Body {
    const char* name;
    Vec halfExtents;
    Vec position;
    float tilt;   // about the x axis, in radians
    bool dynamic; // moved by the simulation
};

struct Prototype {
    const char* file;
    std::vector<Body> bodies;
};

const std::vector<Prototype>& prototypes()
{
    static const std::vector<Prototype> list = {
        {"objects/ground.scn", {{"ground_body", Vec(60.0f, 0.5f, 60.0f), Vec(0.0f, -0.5f, 0.0f), 0.0f, false}}},
        {"objects/ramp.scn", {{"ramp_body", Vec(2.0f, 0.25f, 4.0f), Vec(0.0f, 1.0f, 0.0f), -0.26f, false}}},
        {"objects/crate.scn", {{"crate_body", Vec(0.5f, 0.5f, 0.5f), Vec(0.0f, 0.5f, 0.0f), 0.0f, true}}},
        // Driving-line points, line markers, checkpoint gates, activation volumes: no body.
        {"objects/marker.scn", {}},
        // Placeholder and camera objects: one small fixed body.
        {"objects/camera.scn", {{"camera_body", Vec(0.25f, 0.25f, 0.25f), Vec(0.0f, 0.0f, 0.0f), 0.0f, false}}},
        // An object with bodies along its two edges.
        {"objects/edges.scn",
         {{"edge_left", Vec(0.1f, 0.5f, 2.0f), Vec(-1.0f, 0.5f, 0.0f), 0.0f, false},
          {"edge_right", Vec(0.1f, 0.5f, 2.0f), Vec(1.0f, 0.5f, 0.0f), 0.0f, false}}},
    };
    return list;
}

kz::BaseObject* build(const Prototype& prototype)
{
    auto* root = new kz::graphics::engine::DummyObject();
    const std::string name = fs::path(prototype.file).stem().string();
    root->setName(kz::HashKey(name.c_str(), true));
    root->setIdentifier(kz::HashKey(name.c_str(), true));
    for (const Body& body : prototype.bodies) {
        kz::BulletObject::ShapeDesc shape;
        shape.setBox(body.halfExtents, Vec(1.0f, 1.0f, 1.0f));
        auto* object = new kz::BulletObject(nullptr, nullptr, shape, body.dynamic, 1, -1, 1.0f, 0.8f, 0.0f, 0.0f, 0.0f);
        object->setName(kz::HashKey(body.name, true));
        object->setIdentifier(kz::HashKey(body.name, true));
        object->setPosition(body.position);
        if (body.tilt != 0.0f)
            object->setRotation(kz::Quaternion<float>(Vec(1.0f, 0.0f, 0.0f), body.tilt));
        root->addChild(object);
        object->release();
    }
    return root;
}

} // namespace

bool writePrototypes(const fs::path& folder, std::string& error)
{
    for (const Prototype& prototype : prototypes()) {
        kz::BaseObject* root = build(prototype);
        kz::MemoryStream out(kz::BaseStream::FLAG_BINARY);
        kz::graphics::engine::ObjectSerializer serializer;
        const bool written = serializer.write(out, root);
        root->release();
        const fs::path target = folder / prototype.file;
        std::error_code made;
        fs::create_directories(target.parent_path(), made);
        int size = 0;
        const unsigned char* bytes = out.getReadWindow(size);
        std::ofstream file(target, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes), size);
        file.close();
        if (!written || made || !file) {
            error = "cannot write " + target.string();
            return false;
        }
    }
    return true;
}

} // namespace trackgen
