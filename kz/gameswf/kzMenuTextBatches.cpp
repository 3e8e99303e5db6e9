/*
 * Lays out text as glyph quads in cached vertex buffers and draws them with their filters, and
 * also draws the engine images and videos attached to characters. For a record without a batch,
 * the glyphs come one by one through add_glyph, whose first call opens and maps a buffer, and
 * draw_text_batch then closes and draws it; later frames draw it straight from the mesh cache.
 * Texture coordinates are baked into the vertices, so a rebuild of the glyph atlas that moves
 * regions empties the cache. Filters form a stack that applies to the text drawn between a push
 * and its pop.
 */
#include "kz/gameswf/kzMenuTextBatches.h"

#include "kz/gameswf/kzMenuVideoPlanes.h"
#include "kz/graphics/kzRenderer.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureAtlas.h"
#include "kz/graphics/kzVertexBuffer.h"
#include "kz/thread/kzMutex.h"

#include "kz/swf/display/character.h"
#include "kz/swf/display/sprite_instance.h"
#include "kz/swf/render/render_handler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kz {

namespace {

// A vertex is x, y, z, u, v; a glyph is two separate triangles, so six vertices.
constexpr int kFloatsPerVertex = 5;
constexpr int kVerticesPerGlyph = 6;
constexpr float kTwipsPerPixel = 20.0f;
constexpr float kTextDegreesToRadians = 3.14159265358979f / 180.0f;

enum FilterKind : int { FilterDropShadow = 0, FilterGlow = 2 };

// Key words of the quads drawn for a character's engine image: low word 0, the serial and the kind
// of image in the high word.
uint32_t imageKeyHigh(uint32_t serial, bool video) { return serial << 1 | (video ? 1u : 0u); }

// Returns the position after the vertex, so that calls can be chained.
float* writeVertex(float* out, float x, float y, float u, float v)
{
    out[0] = x;
    out[1] = y;
    out[2] = 0;
    out[3] = u;
    out[4] = v;
    return out + kFloatsPerVertex;
}

} // namespace

MenuTextBatches::MenuTextBatches(Host& host)
    : m_host(host), m_atlas(std::make_unique<graphics::TextureAtlas>(kAtlasSize, kAtlasSize, kAtlasFormat, 1, 0, 0, 0, nullptr))
{
    // One object for the process, shared by every instance and made with the first.
    static MenuVideoPlanes engineVideos;
    m_video = &engineVideos;
}

MenuTextBatches::~MenuTextBatches()
{
    // The same lock guards adding, removing and rebuilding, so the atlas cannot go in the middle
    // of one of them.
    thread::LockGuard guard(m_host.bitmapLock());
    m_atlas.reset();
}

graphics::Texture* MenuTextBatches::atlasTexture() const { return m_atlas->getOutputTexture(); }

void MenuTextBatches::beginDisplay(int viewportWidth, int viewportHeight, int frameWidthPx, int frameHeightPx)
{
    m_filterDepth = 0;
    // The stack holds pointers into the characters' own filter lists, so nothing left from an
    // earlier display may stay in it.
    m_filters.clear();
    m_viewportWidth = viewportWidth;
    m_viewportHeight = viewportHeight;
    m_frameWidthPx = frameWidthPx;
    m_frameHeightPx = frameHeightPx;
}

void MenuTextBatches::purgeGlyphsIfRequested()
{
    // The purge is done here and not in updateGlyphAtlas, where the bitmap lock is held and a
    // batch may be open.
    if (!m_glyphPurgeRequested)
        return;
    m_glyphPurgeRequested = false;
    if (gameswf::glyph_provider* provider = gameswf::get_glyph_provider())
        provider->purge_idle_glyphs();
}

void MenuTextBatches::queueGlyph(graphics::Texture* texture)
{
    thread::LockGuard guard(m_host.bitmapLock());
    m_atlas->addLoadedTexture(texture, nullptr, 0);
}

bool MenuTextBatches::removeGlyph(graphics::Texture* texture)
{
    thread::LockGuard guard(m_host.bitmapLock());
    return m_atlas->removeLoadedTexture(texture);
}

// Brings the atlas and the table of texture coordinates up to date, and returns at once when
// nothing is pending. If regions moved, every cached mesh has outdated coordinates and is dropped,
// and a purge of idle glyphs is requested.
void MenuTextBatches::updateGlyphAtlas(bool full)
{
    thread::LockGuard guard(m_host.bitmapLock());
    if (!m_atlas->isDirty() && !m_atlas->isPlacementNeeded() && m_atlas->getPendingCount() == 0)
        return;
    const bool moved = m_atlas->rebuild(full, false);
    // Read again even when nothing moved, since newly placed glyphs need their entries.
    m_atlas->getRegionRects(m_uvTable, 0.0f);
    if (!moved)
        return;
    m_host.meshCache().clear();
    m_glyphPurgeRequested = true;
    if (m_glyphsAdded > 0) {
        // The open batch went with the cache: the glyphs still to come make a batch of their own
        // that is drawn once and then dropped, so the whole record is laid out again next frame.
        m_glyphsAdded = 0;
        // It pointed into a buffer that the cleared cache no longer keeps.
        m_writePointer = nullptr;
        m_batchBroken = true;
    }
}

bool MenuTextBatches::has_text_batch(uint32_t keyLow, uint32_t keyHigh)
{
    return m_host.meshCache().find(FlashMeshCache::key(keyLow, keyHigh)) != nullptr;
}

// Adds one glyph to the open batch, or opens the batch if it is the first. The glyphs of a record
// must come under one key and be followed by draw_text_batch, which resets the counter; a glyph
// under another key before that is dropped. A glyph without a place in the atlas is skipped and
// does not count.
void MenuTextBatches::add_glyph(uint32_t keyLow, uint32_t keyHigh, int glyphCount, const gameswf::matrix& m, gameswf::bitmap_info* glyph,
    const float rect[4], const float uv[4], bool italic)
{
    // Must come before the table is read: the glyph may have been queued a moment ago and have no
    // region yet. It may also clear the cache and restart the batch, so the counter is tested
    // after it.
    updateGlyphAtlas(false);
    gameswf::rect bounds;
    bounds.add(rect[0], rect[2]);
    bounds.add(rect[1], rect[3]);
    bounds = bounds.transformed(m);

    graphics::AtlasRegionRect entry;
    {
        thread::LockGuard guard(m_host.bitmapLock());
        graphics::Texture* texture = glyph != nullptr ? m_host.bitmapTexture(glyph) : nullptr;
        // The key is an index into this atlas's table, so a texture from elsewhere, or one newer
        // than the table, must not be looked up.
        if (texture == nullptr || texture->getAtlas() != m_atlas.get() || texture->getKey() >= m_uvTable.size())
            return;
        entry = m_uvTable[texture->getKey()];
    }
    // The uv values are fractions of the glyph's region: with a region at 0.5 that is 0.1 wide,
    // 0.25 becomes 0.525. Half a texel is taken off at each edge so that filtering does not pick
    // up the neighbouring glyph.
    const float u0 = entry.m_u + entry.m_du * uv[0] + kHalfTexel, u1 = entry.m_u + entry.m_du * uv[1] - kHalfTexel;
    const float v0 = entry.m_v + entry.m_dv * uv[2] + kHalfTexel, v1 = entry.m_v + entry.m_dv * uv[3] - kHalfTexel;

    const uint64_t key = FlashMeshCache::key(keyLow, keyHigh);
    if (m_glyphsAdded == 0) {
        if (glyphCount <= 0)
            return;
        FlashMeshCache& cache = m_host.meshCache();
        FlashMeshCache::Entry* previous = cache.find(key);
        // State 1 marks a batch still being filled. One left open under this key is unmapped
        // before the new one replaces it.
        if (previous != nullptr && previous->state == 1 && previous->buffer != nullptr)
            previous->buffer->unmap();
        // A batch restarted by an atlas rebuild has the same key and keeps its mark; another key
        // starts clean.
        if (key != m_batchKey)
            m_batchBroken = false;
        // Sized for the announced count, since the buffer does not grow: 10 glyphs make room for
        // 60 vertices.
        m_capacity = kVerticesPerGlyph * glyphCount;
        FlashMeshCache::Entry& batch = cache.insert(key, keyLow, keyHigh, m_host.createBitmapVertices(m_capacity, true), 1);
        m_writePointer = batch.buffer != nullptr ? static_cast<float*>(batch.buffer->map(0)) : nullptr;
        m_batchKey = key;
        if (m_writePointer == nullptr) {
            // Nothing to write into: no batch is kept, so the kit asks again next frame.
            cache.release(keyLow, keyHigh);
            return;
        }
    }
    // Writing past the mapped buffer is prevented here: with room for 60 vertices an eleventh
    // glyph would need 66 and is dropped.
    if (key != m_batchKey || m_writePointer == nullptr || (m_glyphsAdded + 1) * kVerticesPerGlyph > m_capacity)
        return;

    // Italics lean about the glyph's baseline (the glyph matrix's origin), so that every line of a
    // field leans in place.
    const float k = italic ? kItalicShear : 0.0f;
    // The y values are taken relative to the baseline and serve the lean alone; the vertices keep
    // their absolute y. With a shear of 0.25, an edge 200 units above the baseline moves 50 to the
    // right, and one on the baseline stays.
    const float x0 = bounds.x_min, x1 = bounds.x_max, y0 = bounds.y_min - m.ty, y1 = bounds.y_max - m.ty;
    float* out = m_writePointer;
    const float top = bounds.y_min, bottom = bounds.y_max;
    // Two triangles that share the diagonal: top left, top right, bottom right, then bottom right,
    // bottom left, top left.
    out = writeVertex(out, x0 - y0 * k, top, u0, v0);
    out = writeVertex(out, x1 - y0 * k, top, u1, v0);
    out = writeVertex(out, x1 - y1 * k, bottom, u1, v1);
    out = writeVertex(out, x1 - y1 * k, bottom, u1, v1);
    out = writeVertex(out, x0 - y1 * k, bottom, u0, v1);
    out = writeVertex(out, x0 - y0 * k, top, u0, v0);
    m_writePointer = out;
    ++m_glyphsAdded;
}

// Ends the filling of a batch, and does nothing to one already closed, so it can be called each
// time the batch is drawn.
void MenuTextBatches::closeBatch(FlashMeshCache::Entry& entry)
{
    if (entry.state != 1)
        return;
    if (entry.buffer != nullptr) {
        if (m_writePointer != nullptr)
            entry.buffer->unmap();
        // The used count comes from the glyphs written, not from the capacity: if 8 of 10 found a
        // place in the atlas, 48 of the 60 vertices are drawn and the unwritten rest is left out.
        entry.buffer->setUsedCount(static_cast<uint32_t>(kVerticesPerGlyph * m_glyphsAdded));
    }
    entry.state = 0;
}

// Draws the batch of the key, closing it first if it was just filled. The counter and the write
// pointer are reset on the way, so that the next add_glyph opens a new batch.
void MenuTextBatches::draw_text_batch(uint32_t keyLow, uint32_t keyHigh, float height, uint32_t rgba, const gameswf::matrix& m)
{
    FlashRenderConstants::DrawPixel& pixel = m_host.drawPixel();
    pixel.distanceThreshold = 0.5f;
    // The length of the text height after the matrix and the scaling from frame to viewport. A
    // viewport twice the frame's width, m.a of 1, m.c of 0 and a height of 16 give 32, and so a
    // smoothing of 1. The lower limit of 1 avoids a division by zero for an empty frame.
    const float a = static_cast<float>(m_viewportWidth) / static_cast<float>(std::max(m_frameWidthPx, 1)) * m.a * height;
    const float b = static_cast<float>(m_viewportHeight) / static_cast<float>(std::max(m_frameHeightPx, 1)) * m.c * height;
    pixel.edgeSmoothing = std::sqrt(a * a + b * b) / 32.0f;
    // Kept for drawFilters, which sets the text colour again for each filter.
    m_textColor = rgba;

    const uint64_t key = FlashMeshCache::key(keyLow, keyHigh);
    const bool open = m_glyphsAdded > 0 && key == m_batchKey;
    FlashMeshCache& cache = m_host.meshCache();
    FlashMeshCache::Entry* entry = cache.use(key);
    // There is no batch when none of the glyphs could be placed or the buffer could not be mapped.
    if (entry == nullptr) {
        if (open)
            m_glyphsAdded = 0;
        if (key == m_batchKey)
            m_batchBroken = false;
        return;
    }
    // Must come before the count is read and the mesh is drawn, because closing unmaps the buffer
    // and sets its used count.
    if (key == m_batchKey)
        closeBatch(*entry);
    m_glyphsAdded = 0;
    m_writePointer = nullptr;
    graphics::VertexBuffer* mesh = entry->buffer.get();
    const int vertexCount = mesh != nullptr ? static_cast<int>(mesh->getUsedCount()) : 0;

    const uint32_t alpha = rgba >> 24;
    // Text that is nearly transparent is not drawn, but its batch has been closed and stays cached
    // for when it fades in.
    if (alpha > kMaxHiddenAlpha && mesh != nullptr && vertexCount > 0) {
        graphics::Texture* const images[3] = {atlasTexture(), nullptr, nullptr};
        // The filters go first so that the text lies on top of its shadow and glow.
        drawFilters(m, height, static_cast<float>(alpha), images, mesh, vertexCount);
        float shape[16];
        FlashRenderConstants::shapeMatrix(m, shape);
        FlashRenderConstants::unitColor(rgba, pixel.colorMultiply);
        pixel.fillMode = kFillMode;
        m_host.drawBitmapShader(shape, images, TechniqueText, mesh, graphics::PrimitiveTriangleList, vertexCount);
    }
    // This batch has only the glyphs that came after the atlas rebuild; kept, it would go on
    // showing part of the record. It is released last, since the draws above use its buffer.
    if (key == m_batchKey && m_batchBroken) {
        m_batchBroken = false;
        cache.release(keyLow, keyHigh);
    }
}

// Draws the text's mesh once more for each shadow or glow on the stack, in stack order; other
// kinds of filter are passed over.
void MenuTextBatches::drawFilters(const gameswf::matrix& m, float height, float textAlpha, graphics::Texture* const images[3],
    graphics::VertexBuffer* mesh, int vertexCount)
{
    FlashRenderConstants::DrawPixel& pixel = m_host.drawPixel();
    // The blur is given in pixels of the text as it is shown: the text height under the matrix.
    const float scale = std::max(std::hypot(m.a * height, m.c * height), 1e-6f);
    for (const gameswf::filter_record* filter : m_filters) {
        if (filter->kind != FilterDropShadow && filter->kind != FilterGlow)
            continue;
        pixel.filterColor[0] = static_cast<float>(filter->color >> 16 & 0xFF) / 255.0f;
        pixel.filterColor[1] = static_cast<float>(filter->color >> 8 & 0xFF) / 255.0f;
        pixel.filterColor[2] = static_cast<float>(filter->color & 0xFF) / 255.0f;
        // The filter fades with the text: an alpha of 1 under text of alpha 128 gives about 0.5.
        pixel.filterAlpha = filter->alpha * textAlpha / 255.0f;
        gameswf::matrix placed = m;
        if (filter->kind == FilterDropShadow) {
            gameswf::matrix shift;
            // The angle and distance become an offset in twips: 90 degrees and a distance of 4
            // move the shadow by 80 along y and practically nothing along x.
            const float radians = filter->angle * kTextDegreesToRadians;
            shift.tx = std::cos(radians) * filter->distance * kTwipsPerPixel;
            shift.ty = std::sin(radians) * filter->distance * kTwipsPerPixel;
            placed = m.concat(shift);
        }
        // The blur becomes relative to the size of the text: a blur of 4 gives 20 at a scale of
        // 200, and 10 at 400.
        pixel.filterBlur[0] = filter->blur_x * 1000.0f / scale;
        pixel.filterBlur[1] = filter->blur_y * 1000.0f / scale;
        pixel.filterStrength = filter->strength * 0.5f;
        float shape[16];
        FlashRenderConstants::shapeMatrix(placed, shape);
        FlashRenderConstants::unitColor(m_textColor, pixel.colorMultiply);
        pixel.fillMode = kFillMode;
        m_host.drawBitmapShader(shape, images, TechniqueFilter, mesh, graphics::PrimitiveTriangleList, vertexCount);
    }
}

// Puts the owner's filters on the stack in reverse, so that the last of its list is drawn first
// and lies lowest. The stack keeps pointers, so the owner's list must not change before the
// matching pop_filters.
void MenuTextBatches::push_filters(gameswf::character* owner)
{
    if (owner == nullptr)
        return;
    const std::vector<gameswf::filter_record>& filters = owner->get_filters();
    for (auto it = filters.rbegin(); it != filters.rend(); ++it)
        m_filters.push_back(&*it);
    ++m_filterDepth;
}

void MenuTextBatches::pop_filters(gameswf::character* owner)
{
    // Opens the scissor to the full range, for a null owner too.
    m_host.renderer().setScissor(graphics::PixelRect{0, 0, 65535, 65535});
    if (owner == nullptr)
        return;
    // The entries to remove are counted from the owner's list; the limit keeps the new size from
    // going below zero.
    const size_t count = std::min(owner->get_filters().size(), m_filters.size());
    m_filters.resize(m_filters.size() - count);
    if (m_filterDepth > 0)
        --m_filterDepth;
    // Comes after the owner's filters have left the stack.
    drawEngineImages(*owner);
}

void MenuTextBatches::drawEngineImages(gameswf::character& owner)
{
    // An image is placed by its parent's matrix, so a character without a live parent shows none.
    if (owner.get_engine_texture() != nullptr && owner.has_live_parent()) {
        auto* texture = static_cast<graphics::Texture*>(owner.get_engine_texture());
        graphics::Texture* const images[3] = {texture, texture, texture};
        // The image as it is, through the character's colour transform only: the colour the last
        // draw left (a fill's, a text's) would tint it.
        FlashRenderConstants::DrawPixel& pixel = m_host.drawPixel();
        FlashRenderConstants::unitColor(m_host.imageColor(), pixel.colorMultiply);
        pixel.fillMode = kFillMode;
        drawQuad(owner, imageKeyHigh(owner.serial(), false), images, TechniqueImage);
    }
    graphics::Texture* planes[3] = {nullptr, nullptr, nullptr};
    // Nothing is drawn while the video has no current planes. A video is drawn after the image and
    // so covers it.
    if (owner.get_video() != nullptr && m_video != nullptr && owner.has_live_parent() &&
        m_video->currentPlanes(owner.get_video(), planes)) {
        FlashRenderConstants::DrawPixel& pixel = m_host.drawPixel();
        // The planes are drawn with a neutral multiplier, unlike the image above, which takes the
        // character's colour transform.
        for (float& channel : pixel.colorMultiply)
            channel = 1.0f;
        pixel.fillMode = kFillMode;
        drawQuad(owner, imageKeyHigh(owner.serial(), true), planes, TechniqueVideo);
    }
}

// Draws the images over the owner's bounds. These are in the parent's space, so the parent's world
// matrix places them.
void MenuTextBatches::drawQuad(gameswf::character& owner, uint32_t keyHigh, graphics::Texture* const images[3], int technique)
{
    gameswf::sprite_instance* parent = owner.get_parent();
    const gameswf::rect bounds = owner.bounds_in_parent();
    if (parent == nullptr || bounds.empty)
        return;
    float vertices[4 * kFloatsPerVertex];
    // The strip order is top right, bottom right, top left, bottom left, which makes two triangles
    // out of four vertices.
    float* out = writeVertex(vertices, bounds.x_max, bounds.y_min, 1, 0);
    out = writeVertex(out, bounds.x_max, bounds.y_max, 1, 1);
    out = writeVertex(out, bounds.x_min, bounds.y_min, 0, 0);
    writeVertex(out, bounds.x_min, bounds.y_max, 0, 1);
    // Keyed by the quad too, so that a character whose bounds change gets a new one and the old
    // one idles out.
    const uint64_t key =
        FlashRenderConstants::meshHash(reinterpret_cast<const uint8_t*>(vertices), sizeof(vertices)) + FlashMeshCache::key(0, keyHigh);
    FlashMeshCache& cache = m_host.meshCache();
    FlashMeshCache::Entry* entry = cache.use(key);
    if (entry == nullptr) {
        // Entered as closed (state 0), because the quad is filled right here and never passes
        // through closeBatch.
        entry = &cache.insert(key, 0, keyHigh, m_host.createBitmapVertices(4, true), 0);
        void* target = entry->buffer != nullptr ? entry->buffer->map(0) : nullptr;
        if (target == nullptr) {
            // Drops the unfilled entry, so that the next draw tries again instead of finding an
            // empty quad.
            cache.release(0, keyHigh);
            return;
        }
        std::memcpy(target, vertices, sizeof(vertices));
        entry->buffer->unmap();
        entry->buffer->setUsedCount(4);
    }
    if (entry->buffer == nullptr)
        return;
    float shape[16];
    FlashRenderConstants::shapeMatrix(parent->world_matrix(), shape);
    m_host.drawBitmapShader(shape, images, technique, entry->buffer.get(), graphics::PrimitiveTriangleStrip, 4);
}

} // namespace kz
