#pragma once

#include "kz/base/kzMatrix.h"

#include <cstdint>

namespace kz::graphics {

class GraphicsObject;
class Material;
class PolygonMesh;
class ShaderConstantBuffer;
class Texture;

namespace engine {
struct ScenePassState;
}

// What the geometry passes write and bind for a draw, shared by all of them.

// The matrix into four registers from register `at`, within the stage's room of registers.
void writeMatrixRegisters(float* stage, uint32_t room, uint32_t at, const Matrix<float>& matrix);
// Identity rotation and scale with W's translation (w = 1).
Matrix<float> translationOf(const Matrix<float>& world);
// W, the first entry of the bone table (the identity when the table is empty).
const Matrix<float>& firstBone(const engine::ScenePassState& state);
// B_i x V into registers 4i to 4i + 3 for every bone of the table; registers past the last bone
// are not written.
void writeBoneTransforms(float* stage, uint32_t room, const engine::ScenePassState& state);
// The material parameters (own multipliers applied) into the pixel part of the buffer; with
// colourAfter, the object colour follows at the next register boundary. Nothing past the room.
void writeParameterPixels(ShaderConstantBuffer* buffer, Material* material, GraphicsObject* object,
                          PolygonMesh* meshPart, bool colourAfter, uint32_t index);
// The object colour into vertex register 0 of the buffer.
void writeColourVertex(ShaderConstantBuffer* buffer, GraphicsObject* object, uint32_t index, PolygonMesh* meshPart);
void bindGeometryBuffer(ShaderConstantBuffer* buffer);
// The texture to the pixel slot; nothing for a missing texture.
void bindGeometryTexture(int32_t slot, Texture* texture);
// The material's first three textures to PS 0-2, each when present.
void bindMaterialTextures(Material* material);
// The material's fourth texture to PS 4 when present.
void bindReflectionTexture(Material* material);
// The virtual texture's indirection and physical textures to PS 0-2.
void bindVirtualTextureTextures();
// The virtual texture's indirection texture alone to PS 0 (the page-request forms).
void bindIndirectionTexture();

} // namespace kz::graphics
