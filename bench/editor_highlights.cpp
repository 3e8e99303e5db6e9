// The editor's highlight step over 1,000 meshes fading towards their highlight colour, one frame
// per iteration, beside a plain loop that sends the same colour blends to the same meshes through
// Track::modifyObject. Each frame first turns every mesh to the other of two highlight kinds and
// puts its base colours back (the floor, measured alone and taken off both sides), so that every
// mesh is always on its way and gets one blend a frame on both sides.

#include "Source/DelayedOperation/tObjectModification.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/track/tTrackObjectWalks.h"
#include "Source/tGameBase.h"
#include "kz/graphics/engine/scene/kzAnimationValueLink.h"
#include "kz/graphics/engine/kzMeshObject.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/support/MeshContainerKit.h"
#include "tests/support/PhysicsServicesFixture.h"
#include "zvBenchRatio.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace {

using kz::BaseObject;

constexpr int kMeshes = 1000;
constexpr uint32_t kCrateType = 0x0C8A7E01u;
const kz::Color kBase(0.25f, 0.5f, 0.75f, 1.0f);

// A track of 1,000 crates with one coloured mesh each, the game object that names the track and
// the editor, and the editor with every crate highlighted as a picked target for good.
struct Fixture {
    kz::ServiceRegistry services;
    physicstest::PhysicsServices physics;
    zvtest::MeshContainerKit kit;
    kz::graphics::Shader* shader = kit.shader("coloured", {{"color", 4}, {"color2", 4}});
    TrackObjectData::Entry entry;
    std::unique_ptr<Track> track = std::make_unique<Track>();
    GameBase* game = nullptr;
    std::unique_ptr<Editor> editor;
    std::vector<BaseObject*> crates;
    std::vector<BaseObject*> meshes;
    ObjectColorSet base;
    // The selected and the picked colours of every mesh, turn about.
    ObjectColorSet targets[2];
    int32_t frame = 0;

    Fixture()
    {
        entry.m_id = kCrateType;
        game = new GameBase();
        GameBase::setInstance(game);
        game->m_pTrack = track.get();
        editor = std::make_unique<Editor>();
        game->m_pEditor = editor.get();
        for (int i = 0; i < kMeshes; ++i) {
            auto* mesh = new kz::graphics::engine::MeshObject();
            mesh->setMesh(kit.container({kit.mesh(shader)}));
            auto* crate = new BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_DUMMY);
            crate->setPosition(kz::Vector3<float>(static_cast<float>(i % 32), 0.0f, static_cast<float>(i / 32)));
            crate->addChild(mesh);
            mesh->release();
            crate->updateTransformMatrix();
            auto* data = new TrackObjectData();
            data->entry = &entry;
            crate->setGameData(data);
            crate->addRef();
            track->addObject(crate, nullptr, nullptr, true, false, false);
            crates.push_back(crate);
            meshes.push_back(mesh);
        }
        base.count = 2;
        base.slots[0] = ColorSlot{0, kBase.r, kBase.g, kBase.b, kBase.a};
        base.slots[1] = ColorSlot{1, kBase.r, kBase.g, kBase.b, kBase.a};
        resetColours();
        ObjectColorSet unused;
        int32_t kind = 0;
        for (int i = 0; i < 2; ++i) {
            retarget(i);
            editor->getHighlightColors(crates[0], unused, targets[i], kind);
        }
    }
    ~Fixture()
    {
        game->m_pEditor = nullptr;
        editor.reset();
        track.reset();
        for (BaseObject* crate : crates) {
            freeGameDataRecursive(crate);
            crate->release();
        }
        game->m_pTrack = nullptr;
        GameBase::setInstance(nullptr);
        delete game;
    }
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;

    void resetColours()
    {
        for (BaseObject* mesh : meshes)
            GameUtils::applyMeshColorSet(mesh, base, 1.0f);
    }
    // Every crate to the selected (0) or the picked (1) highlight, for good.
    void retarget(int32_t which)
    {
        for (BaseObject* crate : crates)
            editor->highlightObject(crate, which == 0 ? Editor::HighlightSelected : Editor::HighlightPicked, 0x7FFFFFFFu);
    }
    // The floor of every frame: the next target, the base colours back.
    int32_t nextFrame()
    {
        frame ^= 1;
        retarget(frame);
        resetColours();
        return frame;
    }
};

Fixture& fixture()
{
    static Fixture made;
    return made;
}

void colourReset(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state)
        f.nextFrame();
}

void updateHighlights(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        f.nextFrame();
        f.editor->updateHighlights(Editor::kHighlightBlend, false, false);
    }
}

void modifyObjectLoop(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        const ObjectColorSet& target = f.targets[f.nextFrame()];
        for (BaseObject* mesh : f.meshes) {
            ObjectModification modification(mesh, target, Editor::kHighlightBlend);
            f.track->modifyObject(mesh, &modification, false, true);
        }
    }
}

BENCHMARK(colourReset)->Unit(benchmark::kMicrosecond)->MinTime(zv::bench::minTime(0.5));
BENCHMARK(updateHighlights)->Unit(benchmark::kMicrosecond)->MinTime(zv::bench::minTime(0.5));
BENCHMARK(modifyObjectLoop)->Unit(benchmark::kMicrosecond)->MinTime(zv::bench::minTime(0.5));

// The figure means something only when every mesh has its record and one frame moves every mesh.
bool setUp()
{
    Fixture& made = fixture();
    if (made.editor->getHighlightMap().getCount() != kMeshes || made.targets[0].count != 2 ||
        made.targets[1].count != 2) {
        std::fprintf(stderr, "the editor does not highlight the %d meshes\n", kMeshes);
        return false;
    }
    made.nextFrame();
    made.editor->updateHighlights(Editor::kHighlightBlend, false, false);
    ObjectColorSet shown;
    GameUtils::getMeshColorSet(made.meshes.back(), shown);
    if (shown.slots[0].b == kBase.b) {
        std::fprintf(stderr, "a highlight frame left the meshes unchanged\n");
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    const Ratios ratios{"Editor highlights against plain colour modifications",
                        Clock::Cpu,
                        {{"one frame of 1,000 fading meshes", "updateHighlights", "modifyObjectLoop", TimeOf, atMost(1.5),
                          "colourReset"}}};
    return zvBenchMain(argc, argv, ratios, {setUp});
}
