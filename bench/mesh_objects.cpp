// The transform update of a tree of 5,000 mesh objects sharing one container, beside the same tree
// built of dummies (scene objects without meshes); and the update of a skinned mesh driven by 64
// bones, beside the same 64 joints as dummies.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "kz/base/kzHashKey.h"
#include "kz/graphics/engine/kzBoneObject.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/kzMeshObject.h"
#include "kz/graphics/engine/kzPolygonMeshContainer.h"
#include "kz/graphics/engine/scene/kzSceneObject.h"
#include "kz/graphics/kzPolygonMesh.h"

#include "zvBenchRatio.h"

namespace {

using kz::BaseObject;
using kz::graphics::BoneObject;
using kz::graphics::PolygonMesh;
using kz::graphics::PolygonMeshContainer;
using kz::graphics::engine::DummyObject;
using kz::graphics::engine::MeshObject;
using kz::graphics::engine::SceneObject;

constexpr int kGroups = 50;
constexpr int kPerGroup = 100; // 5,000 leaves
constexpr int kChains = 8;
constexpr int kChainLength = 8; // 64 bones

// Holds one reference to each root; the tear-down hook gives them back, and the objects below are
// held by their parents.
struct Trees {
    SceneObject* m_meshes = nullptr;
    SceneObject* m_dummies = nullptr;
    SceneObject* m_skinned = nullptr;
    SceneObject* m_joints = nullptr;
};

Trees& trees()
{
    static Trees instance;
    return instance;
}

// Places the child by its index, hangs it under the parent and gives up the creator's reference.
// Adding comes before releasing so that the child is held throughout, and the returned pointer is
// then borrowed from the parent. Index 8 gives position (1, 1.5, 2) and angle 0.08. Trees built
// with the same indices get the same transforms, so they differ only in the kind of object.
template <typename T>
T* adopt(BaseObject* parent, T* child, int index)
{
    child->setPosition({float(index % 7), float(index % 5) * 0.5f, float(index % 3)});
    child->setRotation(kz::Quaternion<float>(kz::Vector3<float>(0, 1, 0), 0.01f * float(index % 50)));
    parent->addChild(child);
    child->release();
    return child;
}

// 50 dummy groups of 100 leaves each, the leaves made by makeLeaf.
template <typename Leaf>
SceneObject* buildFlat(Leaf makeLeaf)
{
    // The caller receives the root's reference. With the 50 groups and 5,000 leaves the tree has
    // 5,051 objects.
    auto* root = new SceneObject();
    for (int g = 0; g < kGroups; ++g) {
        DummyObject* group = adopt(root, new DummyObject(), g);
        for (int i = 0; i < kPerGroup; ++i)
            adopt(group, makeLeaf(), i);
    }
    return root;
}

// Eight chains of eight joints under the root, made by makeJoint(id).
template <typename Joint>
void buildChains(SceneObject* root, Joint makeJoint)
{
    for (int c = 0; c < kChains; ++c) {
        BaseObject* parent = root;
        // Each joint becomes the parent of the next, so a chain is eight levels deep. Ids run on
        // across chains: chain 2, joint 3 is id 19.
        for (int j = 0; j < kChainLength; ++j)
            parent = adopt(parent, makeJoint(c * kChainLength + j), j);
    }
}

// Builds all four trees, and as the set-up hook reports whether the skin really ended up driven by
// all 64 bones, so that the skinned benchmark does not time an unbound mesh.
bool buildTrees()
{
    auto* mesh = new PolygonMesh();
    // The ids match those buildChains hands to the bones, 0 to 63.
    for (int id = 0; id < kChains * kChainLength; ++id)
        mesh->setBone(id, id);
    auto* container = new PolygonMeshContainer();
    container->setBounds({-1, -1, -1}, {1, 1, 1});
    container->addMesh(0, mesh, {0, 0, 0, 0}, 0.0f, 256.0f, true);
    mesh->release();

    Trees& t = trees();
    // All 5,000 leaves share the container that the skin uses too, but no bones are bound in this
    // tree.
    t.m_meshes = buildFlat([container] {
        auto* object = new MeshObject();
        object->setMesh(container);
        return object;
    });
    t.m_dummies = buildFlat([] { return new DummyObject(); });

    t.m_skinned = new SceneObject();
    buildChains(t.m_skinned, [](int id) {
        auto* bone = new BoneObject();
        bone->setBoneId(uint32_t(id));
        bone->setRadius(0.2f);
        return bone;
    });
    auto* skin = new MeshObject();
    skin->setMesh(container);
    // The skin is added after the chains, which makes it child 8 of the root, and before the
    // binding below, which is given that root.
    adopt(t.m_skinned, skin, 0);
    // The last setMesh is done, so the local reference can go.
    container->release();
    BoneObject* first = nullptr;
    for (int c = 0; c < kChains; ++c) {
        // Children 0 to 7 are the chain heads, and each joint has at most one child, so following
        // the first child reaches the whole chain. The cast holds because the walk meets only
        // bones and never the skin at child 8.
        for (BaseObject* joint = t.m_skinned->getChild(c); joint != nullptr; joint = joint->getFirstChild()) {
            first = static_cast<BoneObject*>(joint);
            first->bindToMeshes(t.m_skinned);
        }
    }
    t.m_joints = new SceneObject();
    buildChains(t.m_joints, [](int) { return new DummyObject(); });
    // Stands in for the skin, so that both trees have 65 objects below the root.
    adopt(t.m_joints, new DummyObject(), 0);
    return skin->getBoneCount() == kChains * kChainLength && skin->isBoundsFromBones();
}

void update(benchmark::State& state, SceneObject* root)
{
    for (auto _ : state) {
        // One iteration updates the whole tree from its root. ClobberMemory makes the compiler
        // treat the written matrices as read, so the stores are kept.
        root->updateTransformMatrix();
        benchmark::ClobberMemory();
    }
}

// In these four the root is looked up before the timed loop, so trees() adds nothing to an
// iteration.
void meshTreeUpdate(benchmark::State& state) { update(state, trees().m_meshes); }
void dummyTreeUpdate(benchmark::State& state) { update(state, trees().m_dummies); }
void skinnedMeshUpdate(benchmark::State& state) { update(state, trees().m_skinned); }
void jointDummiesUpdate(benchmark::State& state) { update(state, trees().m_joints); }

BENCHMARK(meshTreeUpdate)->Unit(benchmark::kMicrosecond)->MinTime(zv::bench::minTime(0.5));
BENCHMARK(dummyTreeUpdate)->Unit(benchmark::kMicrosecond)->MinTime(zv::bench::minTime(0.5));
BENCHMARK(skinnedMeshUpdate)->Unit(benchmark::kMicrosecond)->MinTime(zv::bench::minTime(0.5));
BENCHMARK(jointDummiesUpdate)->Unit(benchmark::kMicrosecond)->MinTime(zv::bench::minTime(0.5));

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    // Only the first row has a limit: if the dummy tree takes 200 microseconds, the mesh tree may
    // take up to 300.
    const Ratios ratios{"Transform updates of mesh objects and bones",
                        Clock::Real,
                        {{"5,000 mesh objects", "meshTreeUpdate", "dummyTreeUpdate", TimeOf, atMost(1.5)},
                         {"skinned mesh with 64 bones", "skinnedMeshUpdate", "jointDummiesUpdate", TimeOf}}};
    const Hooks hooks{buildTrees, [] {
                          Trees& t = trees();
                          for (SceneObject* root : {t.m_meshes, t.m_dummies, t.m_skinned, t.m_joints})
                              root->release();
                      }};
    return zvBenchMain(argc, argv, ratios, hooks);
}
