#pragma once

#include "kz/graphics/engine/kzObjectColourTable.h"
#include "kz/graphics/kzGraphicsBackEnd.h"

#include <cstdint>

namespace kz::graphics {

class ShaderConstantBuffer;

// The record of SrGeometryBase::setupPass: the scene renderer whose pass state is read, and a
// value for the pixel shader.
struct GeometryPassRecord {
    engine::SceneRenderer* m_renderer = nullptr;
    float m_value = 0.0f;
};

// The base of the geometry passes: its constructor makes the pass's buffers of layouts 2 and 3
// (3 only when the shader has at least four layouts) and, the first time any geometry pass is
// made, the two buffers all of them share. Shader loading jobs make passes on several workers at
// once; the shared buffers are still made exactly once, and live until the process ends.
class SrGeometryBase : public ShaderRenderer {
public:
    static constexpr int32_t kObjectConstantsSlot = 1;
    static constexpr int32_t kPassExtensionSlot = 3;
    static constexpr uint32_t kSharedRegisters = 8;

    explicit SrGeometryBase(Shader* shader);
    ~SrGeometryBase() override;

    // Null until a geometry pass has been made with a render-state cache registered.
    static ShaderConstantBuffer* getSharedObjectConstants();
    static ShaderConstantBuffer* getSharedPassExtension();
    // How often the shared buffers were made (once in a process with a render-state cache).
    static int32_t getSharedCreationCount();
    // Deletes the shared buffers, for the owner of the device they were made on when that device
    // goes away; the next geometry pass made makes them again on the device then present. No pass
    // may draw meanwhile.
    static void releaseSharedBuffers();

    // The common start of a per-object setupObject: the pair's buffer from the object constant
    // manager (service 46), made and filled (the object colour into the first vertex register,
    // the material parameters into the pixel part) when the pair has none. The key is the mesh
    // part with bit 0 cleared, or set for the page-request variants, which fill only the vertex
    // part. Null without a manager or when no buffer can be made.
    ShaderConstantBuffer* objectConstants(Material* material, GraphicsObject* object, GraphicsObject* keyObject,
                                          PolygonMesh* meshPart, uint32_t index, bool pageRequest);

    // Only with an extension buffer (a shader of at least four layouts): W and the inverse view
    // into vertex registers 0-7 of the shared pass-extension buffer, the record's value into
    // pixel register 0 x, then binds it. The record is a GeometryPassRecord; the flag is not read.
    void setupPass(const void* record, uint8_t flag) override;

    ShaderConstantBuffer* getLayout2() const { return m_layout2; }
    ShaderConstantBuffer* getLayout3() const { return m_layout3; }

private:
    static void createSharedBuffers();

    ShaderConstantBuffer* m_layout2 = nullptr;
    ShaderConstantBuffer* m_layout3 = nullptr;
};

// The object colour (four floats) into destination; returns the position after it. With the
// table in use: its entry index (zero at or above its count) plus its base colour. Else, without
// a decal colour: the part's own colour (zero without a part). Else the entry plus the decal colour.
float* writeObjectColour(float* destination, const ObjectColourSources& sources, uint32_t index);
// The same over the object's mesh container, its decal container (index 0) and the mesh part.
float* writeObjectColour(float* destination, GraphicsObject* object, uint32_t index, PolygonMesh* meshPart);
// The material's parameter values in table order with no gaps; each multiplied by the object's own
// value at the same position when the object carries the 0x4000 flag and has its own values.
// Returns the position after the last float.
float* writeMaterialParameters(PolygonMesh* meshPart, float* destination, Material* material, GraphicsObject* object);
// How many floats the copies below write for the material: its parameters' counts added up (0
// without parameters).
int32_t materialParameterFloats(const Material* material);
// The same copy with an explicit multiplier array (laid out like the values) or none; multipliers
// holds multiplierCount floats, and values past it are copied unchanged.
float* copyMaterialParameters(float* destination, Material* material, const float* multipliers,
                              int32_t multiplierCount);

} // namespace kz::graphics
