#pragma once

// Mesh containers built in a test from shaders with parameter layouts, materials and meshes, all
// released at the end; containers can also be handed out by name through the mesh loader hook
// that object records use.

#include "kz/base/kzHashKey.h"
#include "kz/base/kzString.h"
#include "kz/base/kzVector3.h"
#include "kz/graphics/engine/kzPolygonMeshContainer.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzPolygonMesh.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzShaderData.h"

#include <map>
#include <string>
#include <vector>

namespace zvtest {

using kz::HashKey;
using kz::String;
using kz::Vector3;
using kz::graphics::Material;
using kz::graphics::PolygonMesh;
using kz::graphics::PolygonMeshContainer;
using kz::graphics::Shader;

constexpr PolygonMeshContainer::VtRecord kNoVtRecord = {0, 0, 0, 0};

struct KitParameter {
    const char* m_name;
    int32_t m_count;
};

// Shaders, materials, meshes and containers made in the test and released at its end. Containers
// are also handed out by name through the mesh loader hook that records use.
class MeshContainerKit {
public:
    MeshContainerKit() { kz::graphics::setMeshLoader(&MeshContainerKit::load, this); }
    ~MeshContainerKit()
    {
        kz::graphics::setMeshLoader(nullptr, nullptr);
        for (auto& [name, container] : m_named)
            container->release();
        for (PolygonMeshContainer* container : m_containers)
            container->release();
        for (PolygonMesh* mesh : m_meshes)
            mesh->release();
        for (Material* material : m_materials)
            material->release();
        for (Shader* shader : m_shaders)
            shader->release();
    }

    Shader* shader(const char* name, std::vector<KitParameter> parameters)
    {
        auto* shader = new Shader(String(name));
        for (const KitParameter& p : parameters)
            shader->getParameterTemplate()->addParameter(p.m_name, p.m_count, nullptr, 0.0f, 1.0f);
        m_shaders.push_back(shader);
        return shader;
    }
    Material* material(Shader* shader)
    {
        auto* material = new Material();
        material->setShader(shader);
        m_materials.push_back(material);
        return material;
    }
    // A mesh whose material uses the shader (none for null), skinned to the bone ids.
    PolygonMesh* mesh(Shader* shader, std::vector<int32_t> bones = {})
    {
        auto* mesh = new PolygonMesh();
        if (shader != nullptr)
            mesh->setMaterial(material(shader));
        for (size_t i = 0; i < bones.size(); ++i)
            mesh->setBone(static_cast<int32_t>(i), bones[i]);
        m_meshes.push_back(mesh);
        return mesh;
    }
    // A container with the meshes in layer 0, the box given and a far range of 64.
    PolygonMeshContainer* container(std::vector<PolygonMesh*> meshes, Vector3<float> low = {-1, -1, -1},
                                    Vector3<float> high = {1, 1, 1})
    {
        auto* container = new PolygonMeshContainer();
        container->setBounds(low, high);
        for (PolygonMesh* mesh : meshes)
            container->addMesh(PolygonMeshContainer::LayerVisible, mesh, kNoVtRecord, 0.0f, 64.0f, true);
        m_containers.push_back(container);
        return container;
    }
    // A container the loader hands out under the name.
    PolygonMeshContainer* named(const char* name, PolygonMeshContainer* container)
    {
        container->addRef();
        container->setName(HashKey(name, true));
        m_named[name] = container;
        return container;
    }
    std::vector<std::string> m_requests;

private:
    static PolygonMeshContainer* load(const char* name, const char* category, void* context)
    {
        auto* kit = static_cast<MeshContainerKit*>(context);
        kit->m_requests.push_back(std::string(name) + "|" + category);
        auto found = kit->m_named.find(name);
        if (found == kit->m_named.end())
            return nullptr;
        found->second->addRef();
        return found->second;
    }

    std::vector<Shader*> m_shaders;
    std::vector<Material*> m_materials;
    std::vector<PolygonMesh*> m_meshes;
    std::vector<PolygonMeshContainer*> m_containers;
    std::map<std::string, PolygonMeshContainer*> m_named;
};

} // namespace zvtest
