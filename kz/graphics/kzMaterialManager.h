#pragma once

#include "kz/base/kzHashMap.h"
#include "kz/base/kzList.h"
#include "kz/graphics/kzPixelFormat.h"

#include <cstdint>

namespace kz {
class HashKey;
class String;
namespace thread {
class Mutex;
}
} // namespace kz

namespace kz::graphics {

class BudgetCache;
class FaceBufferData;
class FaceBufferDataFactory;
class GraphicsBackEnd;
class IndexBuffer;
class Material;
class PolygonMesh;
class ResourceFactory;
class Shader;
class ShaderRenderer;
class ShaderRendererFactoryBase;
class VertexBuffer;
class VertexBufferFactory;

// Shares materials and shaders by name, makes the back end's buffers and meshes, keeps the shader
// renderer factories and the budget cache of file-backed meshes. The maps and lists of materials
// and shaders hold no references: each object reports its destruction here.
class MaterialManager {
public:
    static constexpr int32_t kDefaultInputFormat = int32_t(code(PixelFormat::Block3));

    // budget 0 means the default of 64 MiB. Without a back end there are no vertex buffers or
    // device index buffers, meshes are plain ones made here, and shaders cannot be made.
    MaterialManager(uint32_t budget, GraphicsBackEnd* backEnd);
    // Materials and shaders still held elsewhere outlive the manager: they only lose their owner.
    ~MaterialManager();
    MaterialManager(const MaterialManager&) = delete;
    MaterialManager& operator=(const MaterialManager&) = delete;

    VertexBuffer* createVertexBuffer();
    FaceBufferData* createFaceBufferData(IndexBuffer* owner);
    // flags: the keep-CPU-indices flag.
    PolygonMesh* createPolygonMesh(uint32_t flags);

    // With one added reference; made when missing, never null. Names are case-sensitive; an empty
    // name always gives a new, unshared material, and so does a key that keeps no name unless a
    // material of its hash is already shared.
    Material* getMaterial(const String& name);
    Material* getMaterial(const HashKey& name);
    // With one added reference, or null when the back end cannot make it. Names are lower-cased
    // (the key form is taken as it is). The flag is not used.
    Shader* getShader(const String& name, bool flag = false);
    Shader* getShader(const HashKey& name);

    // Called by the destructors: forget the object.
    void releaseMaterial(Material* material);
    void releaseShader(Shader* shader);

    // Takes the factory over; false when the hash has one already, which stays (the caller then
    // keeps the new factory). Start-up only, before any shader loads.
    bool registerShaderRendererFactory(uint32_t nameHash, ShaderRendererFactoryBase* factory);
    // A new pass holding the caller's reference, or null without a factory of that name (or memory).
    ShaderRenderer* createShaderRenderer(uint32_t nameHash, Shader* shader);

    BudgetCache* getMeshCache() const { return m_meshCache; }
    int32_t getDefaultInputFormat() const { return m_defaultInputFormat; }
    int32_t getDefaultUntypedInputFormat() const { return m_defaultUntypedInputFormat; }

    // Counts of listed and of shared (by name) materials and shaders.
    int32_t getMaterialCount();
    int32_t getSharedMaterialCount();
    int32_t getShaderCount();
    int32_t getSharedShaderCount();

private:
    template <typename T>
    struct Cache {
        HashMap<uint32_t, T*> m_map;
        List<T*> m_list;
        T* find(uint32_t hash);
        void add(T* object, uint32_t hash, bool shared);
        void remove(T* object, uint32_t hash);
    };

    template <typename T>
    int32_t countOf(const Cache<T>& cache, bool shared);
    Material* findOrMakeMaterial(uint32_t hash, bool lookUp, bool share, const HashKey* key, const String* name);
    Shader* findOrMakeShader(uint32_t hash, bool lookUp, const String& name);

    VertexBufferFactory* m_vertexBufferFactory = nullptr;
    FaceBufferDataFactory* m_faceBufferFactory = nullptr;
    ResourceFactory* m_resourceFactory = nullptr;
    Cache<Shader> m_shaders;
    Cache<Material> m_materials;
    BudgetCache* m_meshCache;
    thread::Mutex* m_lock;
    int32_t m_defaultInputFormat = kDefaultInputFormat;
    int32_t m_defaultUntypedInputFormat = kDefaultInputFormat;
    HashMap<uint32_t, ShaderRendererFactoryBase*> m_rendererFactories;
};

} // namespace kz::graphics
