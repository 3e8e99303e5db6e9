// The sample base world: one block as wide as the world. Water lies under the whole world; the soft
// limit (bodies without contact response, which push a bike back) stands inside the hard one.

#include "tools/trackgen/BaseWorld.h"

#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/physics/kzBulletObject.h"
#include "tools/trackgen/SceneFiles.h"

#include <vector>

namespace trackgen {
namespace {

constexpr float kWorldSize = 2048.0f;
constexpr float kSoftLimit = 990.0f;
constexpr float kHardLimit = 1000.0f;
constexpr float kWallHalfThickness = 5.0f;
constexpr float kWallHalfHeight = 50.0f;

void passThrough(kz::BaseObject* object)
{
    object->setFlags(static_cast<uint16_t>(object->getFlags() | kz::OBJECT_FLAG_NO_CONTACT_RESPONSE));
}

// Four walls whose inner faces stand `reach` from the centre, under a root of the given name.
kz::BaseObject* limit(const char* name, float reach, bool solid)
{
    auto* root = new kz::graphics::engine::DummyObject();
    root->setName(kz::HashKey(name, true));
    root->setIdentifier(kz::HashKey(name, true));
    const float centre = reach + kWallHalfThickness;
    const float length = reach + 2.0f * kWallHalfThickness;
    const Vec alongZ(kWallHalfThickness, kWallHalfHeight, length);
    const Vec alongX(length, kWallHalfHeight, kWallHalfThickness);
    const struct {
        const char* suffix;
        Vec halfExtents;
        Vec position;
    } walls[4] = {{"_left", alongZ, Vec(-centre, 0.0f, 0.0f)},
                  {"_right", alongZ, Vec(centre, 0.0f, 0.0f)},
                  {"_back", alongX, Vec(0.0f, 0.0f, -centre)},
                  {"_front", alongX, Vec(0.0f, 0.0f, centre)}};
    for (const auto& wall : walls) {
        const std::string wallName = std::string(name) + wall.suffix;
        kz::BulletObject* body = boxBody(wallName.c_str(), wall.halfExtents, wall.position, 0.0f, false);
        if (!solid)
            passThrough(body);
        root->addChild(body);
        body->release();
    }
    return root;
}

} // namespace

bool writeBaseWorld(const std::filesystem::path& folder, std::string& error)
{
    const std::string descriptor = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root>\n\t<world size=\"" +
                                   std::to_string(static_cast<int>(kWorldSize)) + "\" blocksize=\"" +
                                   std::to_string(static_cast<int>(kWorldSize)) + "\"/>\n</root>\n";
    kz::BulletObject* water =
        boxBody("water_box", Vec(kHardLimit, 10.0f, kHardLimit), Vec(0.0f, -20.0f, 0.0f), 0.0f, false);
    passThrough(water);
    const std::vector<kz::BaseObject*> objects = {water, limit("world_limit_soft", kSoftLimit, false),
                                                  limit("world_limit_hard", kHardLimit, true)};
    // The block: its magic, each object behind a continuation byte, then the closing 0.
    std::string block("GFX2");
    bool serialized = true;
    for (kz::BaseObject* object : objects) {
        block += '\1';
        serialized = serialized && appendScene(object, block);
        object->release();
    }
    block += '\0';
    if (!serialized) {
        error = "cannot write the base world's objects";
        return false;
    }
    return writeBytes(folder, "world/main.world", descriptor, error) &&
           writeBytes(folder, "world/main0x0.gfx", block, error);
}

} // namespace trackgen
