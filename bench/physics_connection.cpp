// A joint preset applied to a physics connection of strength 50 (the preset's values written to
// every stacked constraint, each changed value rebuilding its constraint), beside the same writes
// and rebuilds made directly on 50 generic constraints between the same two bodies. Two presets
// take turns, so that every application changes values.

#include "Source/gameplay/managers/tPhysicsConnectionManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/base/kzDBLoader.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/physics/kzGeneric6Dof.h"
#include "tests/support/PhysicsServicesFixture.h"
#include "zvBenchRatio.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using Vec3 = kz::Vector3<float>;

// Both sides use this count, so one iteration touches 50 constraints whichever benchmark runs.
constexpr int kStrength = 50;
// Degrees to radians: the hinge's 60 degrees become about 1.0472. The collection below gives its
// angles in degrees, while the direct writes pass radians.
constexpr float kRadians = 0.017453292f;

// The numbers here are repeated by hand in kHinge and kSlider. A change to one must be made in the
// other too, or the two sides no longer do the same work.
const char* const kCollection = R"xml(<constraints><Joint name="JOINT">
  <Hinge name="HINGE"><Simple>
    <AngularLimitLow_x value="-60"/><AngularLimitHigh_x value="60"/>
    <LinearLimitLow_x value="0"/><LinearLimitHigh_x value="0"/>
    <AngularDamping value="1"/><LinkedCollision value="0"/>
  </Simple></Hinge>
  <Slider name="SLIDER"><Simple>
    <AngularLimitLow_x value="0"/><AngularLimitHigh_x value="0"/>
    <LinearLimitLow_x value="-2"/><LinearLimitHigh_x value="2"/>
    <AngularDamping value="0.5"/><LinkedCollision value="1"/>
  </Simple></Slider>
</Joint></constraints>)xml";

// The values of one preset, as the direct side writes them.
struct PresetValues {
    Vec3 angularLower, angularUpper, linearLower, linearUpper;
    float angularDamping;
    // The inverse of LinkedCollision in the collection: the hinge has 0 there and true here, the
    // slider 1 and false.
    bool disableCollision;
};
// The two presets differ in all six values, so each turn changes every one of them: 6 writes on 50
// constraints, 300 changes per iteration. Giving them a value in common would reduce the rebuilds
// being measured.
const PresetValues kHinge{{-60 * kRadians, 0, 0}, {60 * kRadians, 0, 0}, {}, {}, 1.0f, true};
const PresetValues kSlider{{}, {}, {-2, 0, 0}, {2, 0, 0}, 0.5f, false};

PhysicsConnectionPresets loadPresets()
{
    // The stream takes a pointer to writable bytes, hence the copy of the constant text. The flag
    // leaves the buffer's ownership with the string, which frees it on return; the loaded node
    // tree is handed on to the presets.
    std::string text(kCollection);
    kz::MemoryStream in(reinterpret_cast<uint8_t*>(text.data()), static_cast<int>(text.size()),
                        kz::BaseStream::FLAG_NOT_OWNER);
    kz::DBLoader loader;
    return PhysicsConnectionPresets(std::unique_ptr<kz::DBNode>(loader.load(&in)));
}

// Member order matters: the physics services are built first and destroyed last, and the track
// comes before the manager that is constructed from it. The bodies and the owner are plain
// pointers that the destructor releases.
struct Fixture {
    physicstest::PhysicsServices physics;
    std::unique_ptr<Track> track = std::make_unique<Track>();
    std::unique_ptr<PhysicsConnectionManager> manager =
        std::make_unique<PhysicsConnectionManager>(*track, loadPresets());
    kz::BulletObject* first = physicstest::makeBox(Vec3(0, 2, 0), true);
    kz::BulletObject* second = physicstest::makeBox(Vec3(1, 2, 0), true);
    kz::BaseObject* owner = new kz::BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_DUMMY);
    std::unique_ptr<PhysicsConnection> connection;
    std::vector<std::unique_ptr<kz::BulletGenericConstraint>> direct;

    Fixture()
    {
        // Both bodies get their library body and enter the world before anything joins them, as
        // the connection and the direct constraints are then made between these two.
        for (kz::BulletObject* body : {first, second}) {
            body->createBody();
            body->addToWorld();
        }
        connection = std::make_unique<PhysicsConnection>(*manager, owner);
        connection->setTarget(0, first, false);
        connection->setTarget(1, second, false);
        connection->setConstraintCount(kStrength);
        const Vec3 zero;
        const kz::Quaternion<float> identity;
        for (int i = 0; i < kStrength; ++i) {
            // These start with all limits at zero and no part in the timing. The benchmark then
            // overwrites the values with those of the hinge and the slider in turn.
            direct.push_back(std::make_unique<kz::BulletGenericConstraint>(
                physics.world(), first, second, zero, zero, identity, identity, zero, zero, zero, zero, 0.0f, 1.0f,
                1.0f, 0.5f, 0.0f, 0.1f, 1.0f, 0.5f, false));
            direct.back()->addToWorld();
        }
    }
    ~Fixture()
    {
        // Takes things down from user to used: constraints and connection first, then the manager,
        // the track, and last the bodies they were attached to. The physics services follow after
        // this body, as a member.
        direct.clear();
        connection.reset();
        manager.reset();
        track.reset();
        for (kz::BaseObject* object : {static_cast<kz::BaseObject*>(first), static_cast<kz::BaseObject*>(second), owner})
            object->release();
    }
    // A copy would release the same two bodies and owner a second time.
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;
};

Fixture& fixture()
{
    static Fixture made;
    return made;
}

void presetOnConnection(benchmark::State& state)
{
    PhysicsConnection& connection = *fixture().connection;
    // The hashes are worked out before the loop, so the timing covers applying a preset and not
    // hashing its name.
    const uint32_t presets[2] = {PhysicsConnectionPresets::hashOf("Hinge"), PhysicsConnectionPresets::hashOf("Slider")};
    int turn = 0;
    for (auto _ : state) {
        connection.setPreset(presets[turn]);
        // Flips between 0 and 1. Applying the same preset twice running would leave the values as
        // they are and skip the work to be measured.
        turn ^= 1;
    }
}

void writesOnConstraints(benchmark::State& state)
{
    std::vector<std::unique_ptr<kz::BulletGenericConstraint>>& constraints = fixture().direct;
    const PresetValues* values[2] = {&kHinge, &kSlider};
    int turn = 0;
    for (auto _ : state) {
        const PresetValues& v = *values[turn];
        for (const std::unique_ptr<kz::BulletGenericConstraint>& c : constraints) {
            c->setAngularLower(v.angularLower);
            c->setAngularUpper(v.angularUpper);
            c->setLinearLower(v.linearLower);
            c->setLinearUpper(v.linearUpper);
            c->setAngularDamping(v.angularDamping);
            c->setDisableCollisions(v.disableCollision);
        }
        turn ^= 1;
    }
}

BENCHMARK(presetOnConnection)->Unit(benchmark::kMicrosecond)->MinTime(zv::bench::minTime(0.5));
BENCHMARK(writesOnConstraints)->Unit(benchmark::kMicrosecond)->MinTime(zv::bench::minTime(0.5));

// The figure means something only when the connection holds 50 constraints built between the
// two bodies.
bool setUp()
{
    Fixture& made = fixture();
    // Looks at the last constraint, index 49, as well as the count, since a constraint object can
    // exist without its library constraint having been built.
    if (made.connection->getConstraintCount() != kStrength ||
        made.connection->getConstraint(kStrength - 1)->getLibraryConstraint() == nullptr) {
        std::fprintf(stderr, "the connection does not hold %d built constraints\n", kStrength);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    // The ratio is the preset's CPU time over that of the direct writes. If the writes take 200
    // microseconds, the preset may take up to 300.
    const Ratios ratios{"Preset on a connection against direct constraint writes",
                        Clock::Cpu,
                        {{"preset on a strength-50 connection", "presetOnConnection", "writesOnConstraints", TimeOf, atMost(1.5)}}};
    return zvBenchMain(argc, argv, ratios, {setUp});
}
