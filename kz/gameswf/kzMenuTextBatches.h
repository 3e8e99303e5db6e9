#pragma once

#include "kz/gameswf/kzFlashMeshCache.h"
#include "kz/gameswf/kzFlashRenderConstants.h"
#include "kz/graphics/kzPixelFormat.h"

#include "kz/swf/display/geometry.h"
#include "kz/swf/render/bitmap_info.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace gameswf {
class character;
struct filter_record;
} // namespace gameswf

namespace kz::thread {
class Mutex;
}

namespace kz::graphics {
class Renderer;
class Texture;
class TextureAtlas;
class VertexBuffer;
struct AtlasRegionRect;
} // namespace kz::graphics

namespace kz {

// The menu render handler's text: glyph quads batched per text record into one cached vertex
// buffer of the bitmap shader, glyph bitmaps packed into one 2048 x 2048 single-channel atlas, the
// glow and drop-shadow filters of the characters being displayed, and the engine texture or video
// frame placed on a character, drawn when the traversal leaves it.
//
// Everything runs on the displaying thread except the atlas queue/remove calls, which bitmap
// creation may make from any thread: the atlas and its UV table are touched only under the
// handler's bitmap lock.
class MenuTextBatches {
public:
    static constexpr int kAtlasSize = 2048;
    static constexpr uint32_t kAtlasFormat = code(graphics::PixelFormat::R8);
    // Technique of "shaders/flashRenderBitmap.sd" per draw.
    enum Technique : int { TechniqueText = 0, TechniqueVideo = 1, TechniqueFilter = 2, TechniqueImage = 3 };
    // Fill mode (layout-1 index 20) of glyphs and images.
    static constexpr int32_t kFillMode = 2;
    // Italic shear and the inset of half an atlas texel.
    static constexpr float kItalicShear = 0.333f;
    static constexpr float kHalfTexel = 1.0f / 4096.0f;
    // Text at or below this alpha byte draws nothing.
    static constexpr uint32_t kMaxHiddenAlpha = 8;

    // What the render handler lends: its mesh cache, bitmap lock and renderer, its slot look-up,
    // and one draw through the bitmap shader with its current constants.
    class Host {
    public:
        virtual ~Host() = default;
        virtual FlashMeshCache& meshCache() = 0;
        // The recursive lock of the bitmap slot table and the atlas (null: no locking).
        virtual thread::Mutex* bitmapLock() = 0;
        virtual graphics::Renderer& renderer() = 0;
        // The texture in the bitmap's slot, or null; takes the bitmap lock itself.
        virtual graphics::Texture* bitmapTexture(gameswf::bitmap_info* bitmap) = 0;
        // A new vertex buffer of "shaders/flashRenderBitmap.sd" (five floats x, y, z, u, v) with
        // room for count vertices; dynamic ones are written through map.
        virtual std::unique_ptr<graphics::VertexBuffer> createBitmapVertices(int count, bool dynamic) = 0;
        // The layout-1 pixel values of the next draw; they keep what the last draw left.
        virtual FlashRenderConstants::DrawPixel& drawPixel() = 0;
        // One draw with "shaders/flashRenderBitmap.sd": uploads both layout-1 buffers (the shape
        // matrix, an identity bitmap matrix and drawPixel()), binds the three images (null: none)
        // and the current mask texture, selects the technique and draws the mesh.
        virtual void drawBitmapShader(const float shapeMatrix[16], graphics::Texture* const images[3], int technique,
            graphics::VertexBuffer* mesh, int primitive, int vertexCount) = 0;
        // White through the colour transform in force (the drawn character's): an engine image's
        // colour multiply.
        virtual uint32_t imageColor() { return 0xFFFFFFFFu; }
    };

    // A video placed on a character: advances to the current frame and reports its three planes.
    // The engine's videos by default.
    class VideoSource {
    public:
        virtual ~VideoSource() = default;
        // False when there is no frame to show.
        virtual bool currentPlanes(void* video, graphics::Texture* planes[3]) = 0;
    };

    // Creates the glyph atlas.
    explicit MenuTextBatches(Host& host);
    ~MenuTextBatches();
    MenuTextBatches(const MenuTextBatches&) = delete;
    MenuTextBatches& operator=(const MenuTextBatches&) = delete;

    // The handler's begin_display, step 1 and the sizes that the edge smoothing reads: the filter
    // depth goes back to 0. Frame sizes in whole pixels (twips / 20).
    void beginDisplay(int viewportWidth, int viewportHeight, int frameWidthPx, int frameHeightPx);
    // The handler's begin_display, step 8 after the mesh purge: asks the glyph provider to drop
    // idle glyphs when an atlas update moved entries since the last frame.
    void purgeGlyphsIfRequested();

    // Render handler slots 26 to 28, 10 and 11.
    void add_glyph(uint32_t keyLow, uint32_t keyHigh, int glyphCount, const gameswf::matrix& m, gameswf::bitmap_info* glyph,
        const float rect[4], const float uv[4], bool italic);
    bool has_text_batch(uint32_t keyLow, uint32_t keyHigh);
    void draw_text_batch(uint32_t keyLow, uint32_t keyHigh, float height, uint32_t rgba, const gameswf::matrix& m);
    void push_filters(gameswf::character* owner);
    void pop_filters(gameswf::character* owner);

    // Brings the atlas up to date under the bitmap lock: full (from begin_display) repacks when
    // entries were added and never placed; otherwise pending entries are placed and uploaded.
    // When entries moved every cached mesh goes (text batches hold atlas coordinates) and a glyph
    // purge is requested.
    void updateGlyphAtlas(bool full);

    // Glyph bitmaps (the handler's bitmap creation): queue takes a reference of the atlas and gives
    // the texture its entry index; remove answers whether the atlas held the texture (and then
    // released it). Both take the bitmap lock.
    void queueGlyph(graphics::Texture* texture);
    bool removeGlyph(graphics::Texture* texture);

    graphics::TextureAtlas& atlas() { return *m_atlas; }
    // The atlas's output texture (null before its first upload).
    graphics::Texture* atlasTexture() const;
    void setVideoSource(VideoSource* source) { m_video = source; }

    // For tests and the handler's accounting.
    int filterDepth() const { return m_filterDepth; }
    size_t filterCount() const { return m_filters.size(); }
    uint32_t textColor() const { return m_textColor; }
    bool glyphPurgeRequested() const { return m_glyphPurgeRequested; }

private:
    Host& m_host;
    std::unique_ptr<graphics::TextureAtlas> m_atlas;
    std::vector<graphics::AtlasRegionRect> m_uvTable;
    std::vector<const gameswf::filter_record*> m_filters;
    int m_filterDepth = 0;
    void closeBatch(FlashMeshCache::Entry& entry);
    void drawFilters(const gameswf::matrix& m, float height, float textAlpha, graphics::Texture* const images[3],
        graphics::VertexBuffer* mesh, int vertexCount);
    void drawEngineImages(gameswf::character& owner);
    void drawQuad(gameswf::character& owner, uint32_t keyHigh, graphics::Texture* const images[3], int technique);

    // The open batch; broken when an atlas move dropped it while it was filled.
    uint64_t m_batchKey = 0;
    bool m_batchBroken = false;
    int m_glyphsAdded = 0;
    float* m_writePointer = nullptr;
    int m_capacity = 0;
    uint32_t m_textColor = 0xFFFFFFFFu;
    bool m_glyphPurgeRequested = false;
    int m_viewportWidth = 1, m_viewportHeight = 1, m_frameWidthPx = 1, m_frameHeightPx = 1;
    VideoSource* m_video = nullptr;
};

} // namespace kz
