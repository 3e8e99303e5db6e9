// The scene objects behind the library's sample entries: a root named after the file with the
// rigid bodies the object brings into the world as its children, each body holding the mesh object
// that draws it. The roots stay unturned at the origin, as the library wants of its prototypes.

#include "tools/trackgen/Prototypes.h"

#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/physics/kzBulletObject.h"
#include "tools/bikegen/MeshFiles.h"
#include "tools/trackgen/SceneFiles.h"

#include <vector>

namespace fs = std::filesystem;

namespace trackgen {
namespace {

struct Body {
    const char* name;
    Vec halfExtents;
    Vec position;
    float tilt;   // about the x axis, in radians
    bool dynamic; // moved by the simulation
    uint32_t material; // of the body's mesh
    bool responds = true; // contacts push back; an area's volume only reports them
};

namespace material = bikegen::material;

struct Prototype {
    const char* file;
    std::vector<Body> bodies;
};

const std::vector<Prototype>& prototypes()
{
    static const std::vector<Prototype> list = {
        {"objects/ground.scn",
         {{"ground_body", Vec(60.0f, 0.5f, 60.0f), Vec(0.0f, -0.5f, 0.0f), 0.0f, false, material::kGround}}},
        {"objects/ramp.scn",
         {{"ramp_body", Vec(2.0f, 0.25f, 4.0f), Vec(0.0f, 1.0f, 0.0f), -0.26f, false, material::kRamp}}},
        {"objects/crate.scn",
         {{"crate_body", Vec(0.5f, 0.5f, 0.5f), Vec(0.0f, 0.5f, 0.0f), 0.0f, true, material::kCrate}}},
        // A gate across every lane, and a banner over them high enough to ride under.
        {"objects/gate.scn",
         {{"gate_body", Vec(0.5f, 3.0f, 6.0f), Vec(0.0f, 3.0f, 0.0f), 0.0f, false, material::kGate}}},
        {"objects/banner.scn",
         {{"banner_body", Vec(0.1f, 0.5f, 5.0f), Vec(0.0f, 5.0f, 0.0f), 0.0f, false, material::kBanner, false}}},
        // The finish arch: two posts beside the lanes and a beam high over them.
        {"objects/finish_arch.scn",
         {{"finish_post_left", Vec(0.2f, 2.75f, 0.2f), Vec(0.0f, 2.75f, 5.2f), 0.0f, false, material::kGate},
          {"finish_post_right", Vec(0.2f, 2.75f, 0.2f), Vec(0.0f, 2.75f, -5.2f), 0.0f, false, material::kGate},
          {"finish_beam", Vec(0.25f, 0.4f, 5.4f), Vec(0.0f, 5.5f, 0.0f), 0.0f, false, material::kBanner, false}}},
        // An area trigger's unit box: its contacts are noticed and never answered.
        {"objects/area_box.scn",
         {{"area_body", Vec(0.5f, 0.5f, 0.5f), Vec(0.0f, 0.0f, 0.0f), 0.0f, false, material::kHelper, false}}},
        // Driving-line points, line markers, checkpoint gates, activation volumes: no body.
        {"objects/marker.scn", {}},
        // Placeholder and camera objects: one small fixed body.
        {"objects/camera.scn",
         {{"camera_body", Vec(0.25f, 0.25f, 0.25f), Vec(0.0f, 0.0f, 0.0f), 0.0f, false, material::kHelper}}},
        // The world marker: bodies along the four edges of the playable world, whose inner faces
        // are the world's bounds, inside the base world's limits.
        {"objects/edges.scn",
         {{"edge_left", Vec(5.0f, 5.0f, 980.0f), Vec(-975.0f, 5.0f, 0.0f), 0.0f, false, material::kHelper},
          {"edge_right", Vec(5.0f, 5.0f, 980.0f), Vec(975.0f, 5.0f, 0.0f), 0.0f, false, material::kHelper},
          {"edge_back", Vec(980.0f, 5.0f, 5.0f), Vec(0.0f, 5.0f, -975.0f), 0.0f, false, material::kHelper},
          {"edge_front", Vec(980.0f, 5.0f, 5.0f), Vec(0.0f, 5.0f, 975.0f), 0.0f, false, material::kHelper}}},
    };
    return list;
}

// The object file that draws a body: its box, named after the body.
bikegen::SolidFile meshFileOf(const Body& body)
{
    return {std::string("objects/meshes/") + body.name + ".mdl", bikegen::Solid{body.halfExtents, 0.0f}, body.material};
}

kz::BaseObject* build(const Prototype& prototype)
{
    auto* root = new kz::graphics::engine::DummyObject();
    const std::string name = fs::path(prototype.file).stem().string();
    root->setName(kz::HashKey(name.c_str(), true));
    root->setIdentifier(kz::HashKey(name.c_str(), true));
    for (const Body& body : prototype.bodies) {
        kz::BulletObject* object =
            boxBody(body.name, body.halfExtents, body.position, body.tilt, body.dynamic, body.responds);
        const bikegen::SolidFile file = meshFileOf(body);
        const std::string meshName = std::string(body.name) + "_mesh";
        kz::BaseObject* mesh = bikegen::makeSolidMeshObject(meshName.c_str(), file.file, file.solid);
        object->addChild(mesh);
        mesh->release();
        root->addChild(object);
        object->release();
    }
    return root;
}

} // namespace

bool writePrototypes(const fs::path& folder, std::string& error)
{
    for (const Prototype& prototype : prototypes()) {
        for (const Body& body : prototype.bodies) {
            if (!writeSolidFile(folder, meshFileOf(body), error))
                return false;
        }
        kz::BaseObject* root = build(prototype);
        std::string bytes;
        const bool serialized = appendScene(root, bytes);
        root->release();
        if (!serialized) {
            error = std::string("cannot write the scene object of ") + prototype.file;
            return false;
        }
        if (!writeBytes(folder, prototype.file, bytes, error))
            return false;
    }
    return true;
}

} // namespace trackgen
