#pragma once

// Scenes, views and a brute-force visibility reference for the culler's tests and its benchmark.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "kz/base/kzOctree.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/kzMeshObject.h"
#include "kz/graphics/engine/kzLightObject.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/graphics/engine/kzPolygonMeshContainer.h"
#include "kz/graphics/engine/kzVisibilityView.h"
#include "kz/graphics/kzIndexBuffer.h"
#include "kz/graphics/kzPolygonMesh.h"
#include "kz/graphics/kzVertexBuffer.h"

namespace visibility_kit {

using kz::BaseObject;
using kz::Octree;
using kz::OctreeItem;
using kz::Vector3;
using kz::graphics::GraphicsObject;
using kz::graphics::IndexBuffer;
using kz::graphics::PolygonMesh;
using kz::graphics::VertexBuffer;
using kz::graphics::engine::Camera;
using kz::graphics::engine::LightObject;
using kz::graphics::engine::MeshObject;
using kz::graphics::PolygonMeshContainer;
using kz::graphics::engine::View;

class KitVertexBuffer : public VertexBuffer {
public:
    explicit KitVertexBuffer(bool resident) : m_resident(resident) {}
    bool createFromMemory(kz::graphics::Shader*, uint32_t, const void*, uint32_t) override { return true; }
    bool hasDeviceResource() const override { return m_resident; }
    bool m_resident;
};

// A mesh whose buffers are ready to draw, or whose vertex buffer has no device resource yet.
class KitMesh : public PolygonMesh {
public:
    explicit KitMesh(bool ready)
    {
        auto* indices = new IndexBuffer(nullptr, false, false);
        indices->setPrimitiveCount(1);
        replaceBuffers(new KitVertexBuffer(ready), indices);
    }
};

// Billboard kinds have no class of their own in these tests.
class KitBillboard : public GraphicsObject {
public:
    explicit KitBillboard(uint8_t kind) : GraphicsObject(kind) {}
};

// A container with one ready mesh in layer 0 over (0, far) and a unit box.
inline PolygonMeshContainer* makeContainer(float far, bool ready = true)
{
    auto* container = new PolygonMeshContainer();
    auto* mesh = new KitMesh(ready);
    container->addMesh(PolygonMeshContainer::LayerVisible, mesh, {0, 0, 0, 0}, 0.0f, far, false);
    mesh->release();
    container->setBounds(Vector3<float>(-0.5f, -0.5f, -0.5f), Vector3<float>(0.5f, 0.5f, 0.5f));
    container->updateBounds();
    container->buildDrawList();
    return container;
}

inline MeshObject* makeMesh(PolygonMeshContainer* container, const Vector3<float>& position, float radius)
{
    auto* mesh = new MeshObject();
    if (container)
        mesh->setMesh(container);
    mesh->setPosition(position);
    mesh->updateTransformMatrix();
    mesh->setRadius(radius);
    return mesh;
}

inline LightObject* makeLight(const Vector3<float>& position, float radius)
{
    auto* light = new LightObject();
    light->setPosition(position);
    light->updateTransformMatrix();
    light->setRadius(radius);
    return light;
}

inline KitBillboard* makeBillboard(uint8_t kind, const Vector3<float>& position, float radius)
{
    auto* billboard = new KitBillboard(kind);
    billboard->setPosition(position);
    billboard->updateTransformMatrix();
    billboard->setRadius(radius);
    return billboard;
}

// An octree with its items; the items' objects are given back at the end.
struct Scene {
    explicit Scene(float rootHalfSize = 1024.0f, float minimumRadius = 1.0f) : m_octree(rootHalfSize, minimumRadius) {}
    ~Scene()
    {
        for (auto& item : m_items) {
            m_octree.removeObject(item.get());
            item->deleteAttachedObjects();
        }
    }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // Files an item at the position with the radius, holding the objects (their references are
    // taken over).
    OctreeItem* add(const Vector3<float>& position, float radius, std::initializer_list<BaseObject*> objects,
                    uint32_t itemFlags = 0)
    {
        auto item = std::make_unique<OctreeItem>();
        for (BaseObject* object : objects)
            item->attachObject(object);
        item->setPosition(position);
        item->setRadius(radius);
        if (itemFlags)
            item->setFlags(itemFlags);
        m_octree.addObject(item.get());
        m_items.push_back(std::move(item));
        return m_items.back().get();
    }

    Octree<OctreeItem> m_octree;
    std::vector<std::unique_ptr<OctreeItem>> m_items;
};

// A perspective camera at eye looking at target, size culling pushed beyond any scene.
inline Camera* perspectiveCamera(const Vector3<float>& eye, const Vector3<float>& target, float far = 5000.0f)
{
    auto* camera = new Camera();
    camera->setPosition(eye);
    camera->lookAt(target);
    camera->setFieldOfView(1.0471976f);
    camera->setNear(1.0f);
    camera->setFar(far);
    camera->setMaxViewDistance(far);
    camera->setAspectFactor(0.75f);
    camera->updateTransformMatrix();
    camera->updateMatrices();
    camera->updateFrustum();
    camera->m_sizeCullingDepth = 1.0e9f;
    return camera;
}

inline Camera* orthographicCamera(const Vector3<float>& eye, const Vector3<float>& target, float halfWidth,
                                  float far = 5000.0f)
{
    auto* camera = new Camera();
    camera->setPosition(eye);
    camera->lookAt(target);
    camera->setFieldOfView(0.0f);
    camera->setNear(1.0f);
    camera->setFar(far);
    camera->setMaxViewDistance(far);
    camera->setAspectFactor(1.0f);
    camera->setOrthoRect(-halfWidth, halfWidth, -halfWidth, halfWidth);
    camera->updateTransformMatrix();
    camera->updateMatrices();
    camera->updateFrustum();
    camera->m_sizeCullingDepth = 1.0e9f;
    return camera;
}

// Views with their cameras, released at the end.
struct Views {
    ~Views()
    {
        for (auto& view : m_views) {
            view->m_buffers[0].clear();
            view->m_buffers[1].clear();
            view->m_camera->release();
        }
    }
    View* add(Camera* camera, uint32_t id, bool shadow)
    {
        auto view = std::make_unique<View>();
        view->m_camera = camera;
        view->m_id = id;
        view->m_shadow = shadow;
        m_views.push_back(std::move(view));
        m_pointers.push_back(m_views.back().get());
        return m_views.back().get();
    }
    View* const* data() const { return m_pointers.data(); }
    int32_t count() const { return static_cast<int32_t>(m_pointers.size()); }

    std::vector<std::unique_ptr<View>> m_views;
    std::vector<View*> m_pointers;
};

inline std::vector<BaseObject*> listOf(const View& view, int32_t list)
{
    const View::ObjectList& objects = view.current().m_lists[list];
    return std::vector<BaseObject*>(objects.m_objects.begin(), objects.m_objects.end());
}

// ---- Brute-force reference ----

// What each view should see, decided object by object: its item's sphere (lights and billboards
// have no test of their own), its own sphere for meshes, the render range from the view's
// reference point, the sort key; shadow views take meshes only. Scenes given to it keep every
// object inside its item's sphere, no object below a light or billboard and no mesh radius
// between 5.6 and 5.7, and nothing near a camera, so the node tests cannot decide otherwise.
struct Expected {
    std::vector<std::vector<BaseObject*>> m_lists[View::kListCount];
    std::map<const BaseObject*, int32_t> m_levels;
};

inline int32_t exponentOf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const int32_t exponent = static_cast<int32_t>((bits >> 23) & 0xFFu) - 127;
    return exponent > 0 ? exponent : 0;
}

inline void itemsInWalkOrder(const Octree<OctreeItem>::Node& node, std::vector<const OctreeItem*>& items)
{
    for (int i = 0; i < node.m_count; ++i)
        items.push_back(node.m_items[i]);
    if (node.m_children)
        for (int k = 7; k >= 0; --k)
            itemsInWalkOrder(node.m_children[k], items);
}

inline Expected bruteForce(const Octree<OctreeItem>& octree, const Views& views, bool withLevels = true)
{
    const int32_t count = views.count();
    Expected expected;
    for (auto& lists : expected.m_lists)
        lists.resize(static_cast<size_t>(count));
    std::vector<Vector3<float>> reference(static_cast<size_t>(count));
    Vector3<float> main;
    for (int32_t i = 0; i < count; ++i) {
        const View& view = *views.m_pointers[static_cast<size_t>(i)];
        const kz::Matrix<float>& world = view.m_camera->getTransformMatrix();
        reference[static_cast<size_t>(i)] = view.m_camera->getPosition();
        if (view.m_shadow)
            reference[static_cast<size_t>(i)] -= Vector3<float>(world.m[3][0], world.m[3][1], world.m[3][2]) * 5000.0f;
        if (view.m_id == View::kMainViewId)
            main = reference[static_cast<size_t>(i)];
    }
    std::vector<const OctreeItem*> items;
    itemsInWalkOrder(octree.getRoot(), items);
    std::vector<std::vector<std::pair<float, BaseObject*>>> keyed(static_cast<size_t>(count));
    for (const OctreeItem* item : items) {
        if (item->getFlags() & kz::OCTREE_ITEM_FLAG_HIDDEN)
            continue;
        std::vector<BaseObject*> objects(item->getAttachedObjects().begin(), item->getAttachedObjects().end());
        for (size_t head = 0; head < objects.size(); ++head) {
            BaseObject* object = objects[head];
            for (int32_t c = 0; c < object->getChildrenCount(); ++c)
                objects.push_back(object->getChild(c));
            if (object->getType() != kz::OBJECT_TYPE_GRAPHICS || (object->getFlags() & kz::OBJECT_FLAG_HIDE))
                continue;
            const uint8_t kind = object->getSubTypeByte();
            const bool mesh = kind == kz::OBJECT_TYPE_MESH || kind == kz::OBJECT_TYPE_BAKED_MESH;
            const bool light = kind == kz::OBJECT_TYPE_LIGHT;
            const bool billboard = kind == kz::OBJECT_TYPE_SINGLE_BILLBOARD || kind == kz::OBJECT_TYPE_BILLBOARD_SET;
            const Vector3<float> position = object->getTransformedPosition();
            for (int32_t i = 0; i < count; ++i) {
                const View& view = *views.m_pointers[static_cast<size_t>(i)];
                if (view.m_shadow && !mesh)
                    continue;
                if (view.m_camera->isSphereVisible(item->getPosition(), item->getRadius()) == Camera::kOutside)
                    continue;
                const float distanceSQ = (reference[static_cast<size_t>(i)] - position).getLengthSQ();
                if (mesh || billboard) {
                    const auto range = static_cast<GraphicsObject*>(object)->getRenderDistanceRange();
                    if (distanceSQ < range.m_near * range.m_near || distanceSQ > range.m_far * range.m_far)
                        continue;
                }
                if (mesh) {
                    if (!static_cast<MeshObject*>(object)->getMesh())
                        continue;
                    if (view.m_camera->isSphereVisible(position, object->getRadius()) == Camera::kOutside)
                        continue;
                    const float bias = (object->getFlags() & kz::OBJECT_FLAG_USER_MARK) ? 6553600.0f : 0.0f;
                    keyed[static_cast<size_t>(i)].push_back({distanceSQ + bias, object});
                    if (withLevels && !view.m_shadow)
                        expected.m_levels[object] = exponentOf(std::sqrt((main - position).getLengthSQ()));
                } else if (light) {
                    expected.m_lists[View::kLights][static_cast<size_t>(i)].push_back(object);
                } else if (billboard) {
                    expected.m_lists[View::kBillboards][static_cast<size_t>(i)].push_back(object);
                }
            }
        }
    }
    for (int32_t i = 0; i < count; ++i) {
        auto& entries = keyed[static_cast<size_t>(i)];
        std::stable_sort(entries.begin(), entries.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& entry : entries)
            expected.m_lists[View::kMeshes][static_cast<size_t>(i)].push_back(entry.second);
    }
    return expected;
}

// A track-sized scene: items spread over a wide flat box, each with one to three objects inside its
// sphere (mostly meshes, some lights and billboards, a few hidden meshes, a few hidden items).
inline void fillRandomScene(Scene& scene, int32_t itemCount, uint32_t seed, PolygonMeshContainer* nearContainer,
                            PolygonMeshContainer* farContainer)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> across(-1500.0f, 1500.0f);
    std::uniform_real_distribution<float> height(0.0f, 200.0f);
    std::uniform_real_distribution<float> offset(-6.0f, 6.0f);
    std::uniform_real_distribution<float> size(0.3f, 5.5f);
    std::uniform_int_distribution<int> pick(0, 99);
    for (int32_t n = 0; n < itemCount; ++n) {
        const Vector3<float> centre(across(random), height(random), across(random));
        const int objects = 1 + pick(random) % 3;
        std::vector<BaseObject*> attached;
        float radius = 0.0f;
        for (int o = 0; o < objects; ++o) {
            const Vector3<float> position = centre + Vector3<float>(offset(random), offset(random), offset(random));
            const float r = size(random);
            const int kind = pick(random);
            BaseObject* object;
            if (kind < 6)
                object = makeLight(position, r);
            else if (kind < 12)
                object = makeBillboard(kind < 9 ? kz::OBJECT_TYPE_SINGLE_BILLBOARD : kz::OBJECT_TYPE_BILLBOARD_SET,
                                       position, r);
            else
                object = makeMesh(kind < 30 ? nearContainer : farContainer, position, r);
            if (kind >= 12 && pick(random) < 3)
                object->addFlag(kz::OBJECT_FLAG_HIDE);
            if (kind >= 12 && pick(random) < 10)
                object->addFlag(kz::OBJECT_FLAG_USER_MARK);
            radius = std::max(radius, (object->getTransformedPosition() - centre).getLength() + r);
            attached.push_back(object);
        }
        auto item = std::make_unique<OctreeItem>();
        for (BaseObject* object : attached)
            item->attachObject(object);
        item->setPosition(centre);
        item->setRadius(radius);
        if (pick(random) < 2)
            item->setFlags(kz::OCTREE_ITEM_FLAG_HIDDEN);
        scene.m_octree.addObject(item.get());
        scene.m_items.push_back(std::move(item));
    }
}

// Shadow views look from far back (their reference point lies 5000 times their camera's translation
// behind), so the scene's far meshes reach that far.
constexpr float kFarReach = 33554432.0f;

// Six views over the random scene: main, second camera, two orthographic cascades and two light
// views (shadow views; id 4 has no anchors, so its candidates stay as the walk found them).
inline void addSixViews(Views& views)
{
    views.add(perspectiveCamera({0, 150, -1800}, {0, 0, 0}), View::kMainViewId, false);
    views.add(perspectiveCamera({1400, 400, 1400}, {-100, 0, 200}), View::kSecondViewId, false);
    views.add(orthographicCamera({0, 800, 0}, {30, 0, 20}, 700.0f), 0, true);
    views.add(orthographicCamera({10, 800, -10}, {-20, 0, 10}, 1600.0f), 1, true);
    views.add(perspectiveCamera({-1700, 600, 0}, {0, 0, 0}), 4, true);
    views.add(perspectiveCamera({0, 700, 1700}, {0, 0, 0}), 9, true);
}

} // namespace visibility_kit
