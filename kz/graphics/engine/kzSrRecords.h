#pragma once

#include <cstdint>

namespace kz::graphics {

class Material;
class ShaderConstantBuffer;
class Texture;
namespace engine {
class Camera;
}

// The records the interface, line and utility passes take in setupPass. Texture and buffer fields
// are pointers; float registers keep the layout the shaders expect (four floats a register).

// "2d": up to 8 textures for PS 0 upward, vertex register 0, up to 4 further vertex registers and up
// to 8 pixel registers; the counts are clamped to that room.
struct Record2d {
    static constexpr uint32_t kMaxTextures = 8, kMaxVertexRegisters = 4, kMaxPixelRegisters = 8;
    Texture* m_textures[kMaxTextures] = {};
    float m_vertex0[4] = {};
    float m_vertex[kMaxVertexRegisters * 4] = {};
    float m_pixel[kMaxPixelRegisters * 4] = {};
    uint32_t m_textureCount = 0;
    uint32_t m_vertexCount = 0;
    uint32_t m_pixelCount = 0;
};

// "2dTexCol": the texture for PS 0 (optional) and 12 floats: vertex registers 0-2, and their first 8
// as pixel registers 0-1.
struct Record2dTexCol {
    Texture* m_texture = nullptr;
    float m_values[12] = {};
};

// "FlashRender": the menu player's textures and its two constant buffers.
struct RecordFlashRender {
    Texture* m_textureB = nullptr;
    Texture* m_textureA = nullptr;
    ShaderConstantBuffer* m_bufferP = nullptr;
    ShaderConstantBuffer* m_bufferQ = nullptr;
};

// "FlashRenderBitmap".
struct RecordFlashRenderBitmap {
    Texture* m_texture1 = nullptr;
    Texture* m_texture2 = nullptr;
    Texture* m_texture3 = nullptr;
    Texture* m_texture0 = nullptr;
    ShaderConstantBuffer* m_bufferP = nullptr;
    ShaderConstantBuffer* m_bufferQ = nullptr;
};

// "PageBlitVT": textures for PS 0-5 (a page combine takes six), then the vertex constants (as many
// as the shader's layout 0 has vertex registers, at most kMaxVertexRegisters).
struct RecordPageBlitVT {
    static constexpr uint32_t kMaxTextures = 6;
    static constexpr uint32_t kMaxVertexRegisters = 8;
    Texture* m_textures[kMaxTextures] = {};
    float m_vertex[kMaxVertexRegisters * 4] = {};
};

// "gpuCompress": mode 2 with an uncompressed source encodes it; words 2 and 3 are the caller's.
struct RecordGpuCompress {
    Texture* m_source = nullptr;
    Texture* m_destination = nullptr;
    uint32_t m_callerWords[2] = {};
    uint32_t m_mode = 0;
};

// "PostEffect": the track renderer's combine block. Four textures for PS 0-3 (all present), the
// screen rectangle (vertex register 0), the main camera, the material whose parameters start the
// pixel block, the post-effect material (its first texture to PS 5), time, underwater and tint.
struct RecordPostEffect {
    Texture* m_textures[4] = {};
    uint32_t m_unused4 = 0;
    float m_rectangle[4] = {};
    engine::Camera* m_camera = nullptr;
    Material* m_material = nullptr;
    // Word 11: the fade of the track's start (0 to 1); the combine pass does not read it.
    float m_fade = 0.0f;
    uint32_t m_unused12 = 0;
    Material* m_postMaterial = nullptr;
    float m_time = 0.0f;
    float m_underwater = 0.0f;
    float m_tint[3] = {};
};

// "SSAO": the half-resolution depth (PS 0) and normals (PS 1) and the sample radius.
struct RecordSsao {
    Texture* m_depth = nullptr;
    Texture* m_normals = nullptr;
    float m_radius = 0.0f;
};

// "BilateralBlur": direction in the lowest byte (not 0: across), the source (PS 0), the depth
// (PS 1), the step in texels and the two ranges (lo, hi) the weights fall over.
struct RecordBilateralBlur {
    uint32_t m_direction = 0;
    Texture* m_source = nullptr;
    Texture* m_depth = nullptr;
    float m_step = 1.0f;
    float m_ranges[4] = {};
};

} // namespace kz::graphics
