#pragma once

#include <bit>
#include <cstdint>

namespace kz::graphics {
class Texture;
}

namespace kz::graphics::engine {

// The record the foliage renderer hands to the "FoliageLightExport" pass. The words keep their
// register places; word 4 holds an integer, and the two textures of words 14 and 84 are the
// pointer members.
struct FoliageExportRecord {
    static constexpr int32_t kWords = 85;
    float m_words[kWords] = {};
    Texture* m_shadowMap = nullptr;       // word 14
    Texture* m_lightingTexture = nullptr; // word 84

    int32_t instanceStart() const { return std::bit_cast<int32_t>(m_words[4]); }
    void setInstanceStart(int32_t start) { m_words[4] = std::bit_cast<float>(start); }
};

// The record the foliage renderer hands to the "FoliageRender" pass: word 0 the atlas (the pointer
// member), word 1 the geometry's vertex count (an integer), words 2-5 the atlas rectangle, 6-7 the
// scale range, 8 the "mask" value.
struct FoliageRenderRecord {
    static constexpr int32_t kWords = 9;
    Texture* m_atlas = nullptr;
    float m_words[kWords] = {};

    int32_t vertexCount() const { return std::bit_cast<int32_t>(m_words[1]); }
};

} // namespace kz::graphics::engine
