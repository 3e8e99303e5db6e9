#pragma once

#include "kz/base/kzRef.h"
#include "kz/gameswf/kzBitmapSlotTable.h"
#include "kz/gameswf/kzFlashFillStyle.h"
#include "kz/gameswf/kzFlashMeshCache.h"
#include "kz/gameswf/kzFlashRenderConstants.h"
#include "kz/gameswf/kzMenuTextBatches.h"
#include "kz/graphics/engine/kzSrRecords.h"
#include "kz/graphics/kzPixelFormat.h"
#include "kz/graphics/kzRenderer.h"

#include "kz/swf/render/render_handler.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace kz::graphics {
class Renderer;
class Shader;
class ShaderConstantBuffer;
class Texture;
class VertexBuffer;
} // namespace kz::graphics

namespace kz {

// The engine's drawing of the menu kit: shapes through "shaders/flashRender.sd", glyphs, filter
// effects and engine images through "shaders/flashRenderBitmap.sd", with the vertex buffers of
// static shapes and text kept in a mesh cache. One per process, made by the menu host and
// installed as the kit's render handler; frames are drawn on one thread at a time.
//
// Colour fills draw through the fill texture like bitmap fills: begin_display binds the white
// texture as the fill texture, and the programs read it only in the bitmap modes.
class render_handler_kz : public gameswf::render_handler,
                          private MenuTextBatches::Host,
                          private BitmapSlotTable::GlyphAtlas {
public:
    static constexpr const char* kShapeShader = "shaders/flashRender.sd";
    static constexpr const char* kBitmapShader = "shaders/flashRenderBitmap.sd";
    static constexpr uint32_t kCoverageFormat = code(graphics::PixelFormat::R8);
    static constexpr uint32_t kWhiteFlags = 1024;
    // Renderer clear flags of the background (colour, depth, stencil and the fourth bit the menus
    // have always passed) and of the mask target.
    static constexpr uint32_t kBackgroundClear = 15;
    static constexpr uint32_t kMaskClear = 7;
    // The shape technique of every draw into the mask target: it writes the shape's coverage
    // (alpha) to every channel, so that the single-channel target holds coverage whatever the
    // mask shapes' colours.
    static constexpr int kMaskTechnique = 5;

    // Over the renderer given; the material manager, texture manager and display are the
    // registered services. The clock gives milliseconds for the mesh cache.
    explicit render_handler_kz(graphics::Renderer* renderer, std::function<uint64_t()> clockMs = {});
    ~render_handler_kz() override;
    render_handler_kz(const render_handler_kz&) = delete;
    render_handler_kz& operator=(const render_handler_kz&) = delete;

    gameswf::bitmap_info* create_bitmap_info_empty() override;
    gameswf::bitmap_info* create_bitmap_info_alpha(int width, int height, const uint8_t* bytes) override;
    gameswf::bitmap_info* create_bitmap_info_texture(void* engine_texture) override;
    gameswf::bitmap_info* create_bitmap_info_rgb(const gameswf::image_rgb& image) override;
    gameswf::bitmap_info* create_bitmap_info_file(const char* file_name) override;
    gameswf::bitmap_info* create_bitmap_info_rgba(const gameswf::image_rgba& image) override;
    void* create_video_handler() override { return nullptr; }
    void begin_display(uint32_t background, int x, int y, int width, int height, float x0, float x1, float y0, float y1) override;
    void end_display() override {}
    void push_filters(gameswf::character* owner) override;
    void pop_filters(gameswf::character* owner) override;
    void set_matrix(const gameswf::matrix& m) override { m_matrix = m; }
    void set_cxform(const gameswf::color_transform& cx) override { m_cxform = cx; }
    void draw_mesh_strip(uint32_t key_low, uint32_t key_high, const int16_t* coords, int vertex_count) override;
    void draw_triangle_list(uint32_t key_low, uint32_t key_high, const int16_t* coords, int vertex_count) override;
    void draw_line_strip(uint32_t key_low, uint32_t key_high, const int16_t* coords, int vertex_count) override;
    void draw_fill_line_strip(uint32_t key_low, uint32_t key_high, const int16_t* coords, int vertex_count) override;
    void release_cached_mesh(uint32_t key_low, uint32_t key_high) override { m_meshCache.release(key_low, key_high); }
    void clear_mesh_cache(const gameswf::movie_definition* definition) override;
    void fill_style_disable(int fill_side) override;
    void fill_style_color(int fill_side, uint32_t rgba) override;
    void fill_style_bitmap(int fill_side, gameswf::bitmap_info* bitmap, const gameswf::matrix& m, bool clamp, int blend_mode) override;
    void line_style_disable() override { m_styles[kLineStyle].disable(); }
    void line_style_color(uint32_t rgba) override { m_styles[kLineStyle].setColor(rgba, m_cxform); }
    void line_style_width(float width) override { m_styles[kLineStyle].setWidth(width); }
    void add_glyph(uint32_t key_low, uint32_t key_high, int glyph_count, const gameswf::matrix& m, gameswf::bitmap_info* glyph,
        const float rect[4], const float uv[4], bool italic) override;
    bool has_text_batch(uint32_t key_low, uint32_t key_high) override;
    void draw_text_batch(uint32_t key_low, uint32_t key_high, float height, uint32_t rgba, const gameswf::matrix& m) override;
    void begin_submit_mask() override;
    void end_submit_mask() override;
    void disable_mask() override { m_currentMask = m_white.get(); }
    void set_cursor(int kind) override { (void)kind; }
    bool is_visible(const gameswf::rect& bounds) override
    {
        (void)bounds;
        return false;
    }

    // What the frame binds, for the host and for tests.
    graphics::Shader* shapeShader() const { return m_shapeShader.get(); }
    graphics::Shader* bitmapShader() const { return m_bitmapShader.get(); }
    graphics::Texture* whiteTexture() const { return m_white.get(); }
    graphics::Texture* maskTarget() const { return m_maskTarget.get(); }
    graphics::Texture* currentMask() const { return m_currentMask; }
    graphics::ShaderConstantBuffer* frameConstants() const { return m_frameConstants; }
    graphics::ShaderConstantBuffer* drawConstants() const { return m_drawConstants; }
    const graphics::RecordFlashRender& shapeRecord() const { return m_shapeRecord; }
    const graphics::RecordFlashRenderBitmap& bitmapRecord() const { return m_bitmapRecord; }
    FlashMeshCache& meshCache() override { return m_meshCache; }
    MenuTextBatches& textBatches() { return *m_text; }
    const FlashFillStyle& style(int index) const { return m_styles[index]; }
    // The layout-1 values of the last draw: the vertex stage's two matrices, the pixel stage.
    const float* lastDrawVertex() const { return m_drawVertex; }
    const FlashRenderConstants::DrawPixel& lastDrawPixel() const { return m_drawPixel; }

private:
    enum StyleIndex : int { kFillSide0 = 0, kFillSide1 = 1, kLineStyle = 2 };

    // MenuTextBatches::Host
    thread::Mutex* bitmapLock() override;
    graphics::Renderer& renderer() override { return *m_renderer; }
    graphics::Texture* bitmapTexture(gameswf::bitmap_info* bitmap) override;
    std::unique_ptr<graphics::VertexBuffer> createBitmapVertices(int count, bool dynamic) override;
    FlashRenderConstants::DrawPixel& drawPixel() override { return m_drawPixel; }
    void drawBitmapShader(const float shapeMatrix[16], graphics::Texture* const images[3], int technique,
        graphics::VertexBuffer* mesh, int primitive, int vertexCount) override;
    uint32_t imageColor() override { return FlashRenderConstants::multipliedColor(0xFFFFFFFFu, m_cxform); }
    // BitmapSlotTable::GlyphAtlas
    void queueGlyph(graphics::Texture* texture) override;
    bool removeGlyph(graphics::Texture* texture) override;

    void createWhiteTexture();
    void createMaskTarget();
    FlashFillStyle& side(int fill_side);
    // The mesh of a shape's coordinates under the kit's key, from the cache or made and cached.
    graphics::VertexBuffer* shapeMesh(uint32_t keyLow, uint32_t keyHigh, const int16_t* coords, int vertexCount);
    void applyFillStyle(const FlashFillStyle& style);
    void drawShape(const FlashFillStyle& style, uint32_t keyLow, uint32_t keyHigh, const int16_t* coords, int vertexCount,
        int primitive, bool needsFill);
    // Both layout-1 buffers from m_drawVertex and m_drawPixel.
    void uploadDrawConstants();
    bool textureReady(const graphics::Texture* texture) const;

    gameswf::matrix m_matrix;
    gameswf::color_transform m_cxform;
    graphics::VertexBuffer* m_currentMesh = nullptr;
    graphics::ShaderConstantBuffer* m_frameConstants = nullptr;
    graphics::ShaderConstantBuffer* m_drawConstants = nullptr;
    uint32_t m_background = 0;
    graphics::PixelRect m_viewport;
    int m_frameTwips[4] = {0, 0, 0, 0};
    int m_framePixels[4] = {0, 0, 0, 0};
    FlashFillStyle m_styles[3];

    graphics::Renderer* m_renderer;
    Ref<graphics::Shader> m_shapeShader;
    Ref<graphics::Shader> m_bitmapShader;
    Ref<graphics::Texture> m_white;
    Ref<graphics::Texture> m_maskTarget;
    graphics::Texture* m_currentMask = nullptr; // view: the white texture or the mask target
    bool m_submittingMask = false;
    graphics::RecordFlashRender m_shapeRecord;
    graphics::RecordFlashRenderBitmap m_bitmapRecord;
    FlashMeshCache m_meshCache;
    // Layout 1: the vertex stage's shape and bitmap matrices, the pixel stage's values.
    float m_drawVertex[32] = {};
    FlashRenderConstants::DrawPixel m_drawPixel;
    std::unique_ptr<MenuTextBatches> m_text;
};

// The one menu render handler over the renderer; the menu host calls it once.
gameswf::render_handler* createRenderHandler(graphics::Renderer* renderer);

} // namespace kz
