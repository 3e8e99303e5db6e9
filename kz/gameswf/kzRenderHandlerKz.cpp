/*
 * Draws the menu kit's shapes with the engine's renderer and passes its text and filter calls to
 * MenuTextBatches. begin_display loads the frame's constants; after that each shape call goes
 * through drawShape, which finds or builds the mesh, applies the style and draws. Glyph and image
 * draws come back from the text batches through drawBitmapShader. Both paths share m_drawVertex,
 * m_drawPixel, the constant buffers and m_currentMask, so each uploads its own values just before
 * it draws. A mask is drawn between begin_submit_mask and end_submit_mask, then applies until
 * disable_mask.
 */
#include "kz/gameswf/kzRenderHandlerKz.h"

#include "kz/base/kzLogSink.h"
#include "kz/base/kzString.h"
#include "kz/base/kzTime.h"
#include "kz/gameswf/kzBitmapInfoKz.h"
#include "kz/graphics/kzDisplay.h"
#include "kz/graphics/kzGraphicsBackEnd.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzShaderConstantBuffer.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureData.h"
#include "kz/graphics/kzTextureLevel.h"
#include "kz/graphics/kzTextureManager.h"
#include "kz/graphics/kzVertexBuffer.h"
#include "kz/graphics/sw/kzTextureDataSWRaw.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/thread/kzMutex.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace kz {

namespace {

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Gives null after logging when the service or the shader is missing. The constructor carries on
// in that case, and the draw methods test the shader before they bind it. The constructor adopts
// the result, so the reference that comes with it passes to the handler.
graphics::Shader* menuShader(const char* name)
{
    auto* materials = getService<graphics::MaterialManager>();
    graphics::Shader* shader = materials != nullptr ? materials->getShader(String(name)) : nullptr;
    if (shader == nullptr)
        KZ_LOG_ERROR("Menu shader \"%s\" could not be loaded\n", name);
    else
        shader->setTechnique(0);
    return shader;
}

// Copies what fits of the bytes into the stage's mapped registers; the rest keeps what the map
// gave.
void writeStage(void* mapped, uint32_t registers, const void* bytes, size_t size)
{
    // A register is four floats, 16 bytes. The 32 floats of a vertex stage are 128 bytes; a stage
    // with 4 registers takes only the first 64 of them, so the copy can't run past the mapping.
    if (mapped != nullptr)
        std::memcpy(mapped, bytes, std::min(size, static_cast<size_t>(registers) * 16));
}

// Fills the two stages independently. A stage for which the shader declares no registers is
// neither mapped nor unmapped. The buffer is null when the shape shader failed to load, as the
// constructor then creates none.
void upload(graphics::ShaderConstantBuffer* buffer, const void* vertex, size_t vertexBytes, const void* pixel, size_t pixelBytes)
{
    if (buffer == nullptr)
        return;
    if (buffer->getVertexRegisters() > 0) {
        writeStage(buffer->mapVertex(), buffer->getVertexRegisters(), vertex, vertexBytes);
        buffer->unmapVertex();
    }
    if (buffer->getPixelRegisters() > 0) {
        writeStage(buffer->mapPixel(), buffer->getPixelRegisters(), pixel, pixelBytes);
        buffer->unmapPixel();
    }
}

} // namespace

render_handler_kz::render_handler_kz(graphics::Renderer* renderer, std::function<uint64_t()> clockMs)
    : m_renderer(renderer), m_meshCache(clockMs ? std::move(clockMs) : std::function<uint64_t()>(time::getMilliseconds))
{
    m_shapeShader = Ref<graphics::Shader>::adopt(menuShader(kShapeShader));
    m_bitmapShader = Ref<graphics::Shader>::adopt(menuShader(kBitmapShader));
    // The glyph atlas is made with the text batches.
    m_text = std::make_unique<MenuTextBatches>(static_cast<MenuTextBatches::Host&>(*this));
    // This has to follow the creation of m_text: queueGlyph and removeGlyph, which the table calls
    // on this object, forward to it without a null test.
    BitmapSlotTable::instance().setGlyphAtlas(this);
    createMaskTarget();
    createWhiteTexture();
    m_currentMask = m_white.get();
    // The buffers are laid out from the shape shader alone, yet both records point at them, so the
    // two shader programs have to agree on layouts 0 and 1. The first holds the values of a frame,
    // the second those of a single draw. They are plain pointers owned by this object and deleted
    // in the destructor.
    if (m_shapeShader != nullptr) {
        m_frameConstants = graphics::ShaderConstantBuffer::create(m_shapeShader.get(), 0, 2);
        m_drawConstants = graphics::ShaderConstantBuffer::create(m_shapeShader.get(), 1, 2);
    }
    m_shapeRecord.m_bufferP = m_bitmapRecord.m_bufferP = m_frameConstants;
    m_shapeRecord.m_bufferQ = m_bitmapRecord.m_bufferQ = m_drawConstants;
}

render_handler_kz::~render_handler_kz()
{
    // The bitmaps' textures go while the atlas can still take its glyphs back.
    BitmapSlotTable& table = BitmapSlotTable::instance();
    {
        // removeGlyph forwards to m_text, so this block must run before m_text is reset. The atlas
        // is unset under the same lock, so that no other holder of the lock finds the table
        // emptied but still pointing at this object.
        thread::LockGuard hold(table.lock());
        table.releaseAll();
        table.setGlyphAtlas(nullptr);
    }
    m_meshCache.clear();
    m_text.reset();
    m_white.reset();
    m_maskTarget.reset();
    m_currentMask = nullptr;
    delete m_frameConstants;
    delete m_drawConstants;
    // The shaders go last because the meshes, the text's vertex buffers and the constant buffers
    // were all made from them.
    m_shapeShader.reset();
    m_bitmapShader.reset();
}

// Makes the mask target once, at the size the back buffer has when the handler is built. Without
// the services m_maskTarget stays null, and end_submit_mask then falls back to the white texture,
// which leaves later draws unmasked.
void render_handler_kz::createMaskTarget()
{
    auto* textures = getService<graphics::TextureManager>();
    auto* display = getService<graphics::Display>();
    graphics::Texture* back = display != nullptr ? display->getBackBuffer() : nullptr;
    if (textures == nullptr || back == nullptr)
        return;
    m_maskTarget = Ref<graphics::Texture>::adopt(textures->createTexture(
        back->getWidth(), back->getHeight(), kCoverageFormat, graphics::TextureStorageTarget, 0));
    if (m_maskTarget != nullptr)
        m_maskTarget->waitForData(true);
}

// Builds a 4 by 4 texture with every pixel at full coverage. It stands in wherever a draw needs a
// texture but has no mask or bitmap fill, so the programs need no separate case for that.
void render_handler_kz::createWhiteTexture()
{
    auto* textures = getService<graphics::TextureManager>();
    if (textures == nullptr)
        return;
    const Ref<graphics::Texture> pixels =
        makeRef<graphics::Texture>(graphics::TextureStorageCpu, "", 4, 4, kCoverageFormat, nullptr, kWhiteFlags, 1);
    // The data object attaches itself to the texture it is given, which is why the result of new
    // isn't kept: getData on the next line reads it back.
    new graphics::TextureDataSWRaw(*pixels);
    // R8 has one byte per pixel, so 4 * 4 pixels are the 16 bytes set here.
    if (graphics::TextureLevel* level = pixels->getData()->getLevel0(); level != nullptr && level->m_pixels != nullptr)
        std::memset(level->m_pixels, 255, 16);
    m_white = Ref<graphics::Texture>::adopt(
        textures->createTexture(4, 4, kCoverageFormat, graphics::TextureStorageCpu, kWhiteFlags));
    if (m_white != nullptr) {
        m_white->setLinkedTexture(pixels.get());
        // The wait comes while the local reference still keeps the source pixels alive.
        m_white->waitForData(true);
    }
}

gameswf::bitmap_info* render_handler_kz::create_bitmap_info_empty()
{
    return bitmap_info_kz::createEmpty();
}

gameswf::bitmap_info* render_handler_kz::create_bitmap_info_alpha(int width, int height, const uint8_t* bytes)
{
    return bitmap_info_kz::createAlpha(width, height, bytes);
}

// The pointer must have been a graphics::Texture* when it became void*. The cast checks nothing,
// and a pointer to some other base or derived type could give a wrong address.
gameswf::bitmap_info* render_handler_kz::create_bitmap_info_texture(void* engine_texture)
{
    return bitmap_info_kz::createOverTexture(static_cast<graphics::Texture*>(engine_texture));
}

gameswf::bitmap_info* render_handler_kz::create_bitmap_info_rgb(const gameswf::image_rgb& image)
{
    return bitmap_info_kz::createRgb(image);
}

gameswf::bitmap_info* render_handler_kz::create_bitmap_info_file(const char* file_name)
{
    return bitmap_info_kz::createFromFile(file_name);
}

gameswf::bitmap_info* render_handler_kz::create_bitmap_info_rgba(const gameswf::image_rgba& image)
{
    return bitmap_info_kz::createRgba(image);
}

void render_handler_kz::begin_display(uint32_t background, int x, int y, int width, int height, float x0, float x1, float y0,
    float y1)
{
    m_frameTwips[0] = static_cast<int>(x0);
    m_frameTwips[1] = static_cast<int>(y0);
    m_frameTwips[2] = static_cast<int>(x1 - x0);
    m_frameTwips[3] = static_cast<int>(y1 - y0);
    // Flash measures in twips, 20 to a pixel: a stage 25600 twips wide gives 1280 pixels. The
    // division is between integers, so a fraction of a pixel is dropped.
    for (int i = 0; i < 4; ++i)
        m_framePixels[i] = m_frameTwips[i] / 20;
    // The filter depth and the sizes the text's edge smoothing reads.
    m_text->beginDisplay(width, height, m_framePixels[2], m_framePixels[3]);
    m_viewport = graphics::PixelRect{x, y, width, height};

    float frameVertex[32];
    float framePixel[2];
    FlashRenderConstants::frameVertex(frameVertex, x, y, width, height, x0, x1, y0, y1);
    FlashRenderConstants::framePixel(framePixel, width, height);
    m_shapeRecord.m_textureA = m_shapeRecord.m_textureB = nullptr;
    m_bitmapRecord.m_texture0 = m_bitmapRecord.m_texture1 = m_bitmapRecord.m_texture2 = m_bitmapRecord.m_texture3 = nullptr;
    // Colour fills draw through the fill texture as bitmap fills do: white until a bitmap fill.
    m_shapeRecord.m_textureB = m_white.get();
    upload(m_frameConstants, frameVertex, sizeof(frameVertex), framePixel, sizeof(framePixel));
    // Both records are set up with index 0 once per frame here and with index 1 before each draw,
    // matching the two constant buffers. The frame constants must therefore be uploaded first.
    if (m_shapeShader != nullptr && m_shapeShader->getRenderer() != nullptr)
        m_shapeShader->getRenderer()->setupPass(&m_shapeRecord, 0);
    if (m_bitmapShader != nullptr && m_bitmapShader->getRenderer() != nullptr)
        m_bitmapShader->getRenderer()->setupPass(&m_bitmapRecord, 0);
    m_background = background;

    m_renderer->setViewport(graphics::PixelRect{0, 0, width, height});
    // The colour is packed as RGBA with alpha in the low byte. 0x336699FF clears to red 0x33,
    // green 0x66 and blue 0x99, while 0x33669980 isn't fully opaque, so no clear happens and what
    // the target held stays visible beneath the menu.
    if ((background & 0xFFu) == 0xFFu) {
        const graphics::Colour8 colour{static_cast<uint8_t>(background >> 24), static_cast<uint8_t>(background >> 16),
            static_cast<uint8_t>(background >> 8), 0};
        m_renderer->clear(kBackgroundClear, colour, 1.0f, 0);
    }
    // The atlas rebuild and the glyph purge around the mesh purge.
    m_text->updateGlyphAtlas(true);
    m_meshCache.purge();
    m_text->purgeGlyphsIfRequested();
}

void render_handler_kz::push_filters(gameswf::character* owner)
{
    m_text->push_filters(owner);
}

void render_handler_kz::pop_filters(gameswf::character* owner)
{
    m_text->pop_filters(owner);
}

void render_handler_kz::add_glyph(uint32_t key_low, uint32_t key_high, int glyph_count, const gameswf::matrix& m,
    gameswf::bitmap_info* glyph, const float rect[4], const float uv[4], bool italic)
{
    m_text->add_glyph(key_low, key_high, glyph_count, m, glyph, rect, uv, italic);
}

bool render_handler_kz::has_text_batch(uint32_t key_low, uint32_t key_high)
{
    return m_text->has_text_batch(key_low, key_high);
}

void render_handler_kz::draw_text_batch(uint32_t key_low, uint32_t key_high, float height, uint32_t rgba, const gameswf::matrix& m)
{
    m_text->draw_text_batch(key_low, key_high, height, rgba, m);
}

// Maps the kit's fill side to its style slot. Only 0 and 1 are valid; the selection itself treats
// anything but 1 as side 0.
FlashFillStyle& render_handler_kz::side(int fill_side)
{
    KZ_ASSERT(fill_side >= 0 && fill_side < 2);
    return m_styles[fill_side == 1 ? kFillSide1 : kFillSide0];
}

void render_handler_kz::fill_style_disable(int fill_side)
{
    side(fill_side).disable();
}

// Hands over the colour transform current at this moment, so the kit has to call set_cxform before
// it sets the style, not merely before it draws. The bitmap fill and the line colour work the same
// way.
void render_handler_kz::fill_style_color(int fill_side, uint32_t rgba)
{
    side(fill_side).setColor(rgba, m_cxform);
}

void render_handler_kz::fill_style_bitmap(int fill_side, gameswf::bitmap_info* bitmap, const gameswf::matrix& m, bool clamp,
    int blend_mode)
{
    side(fill_side).setBitmap(bitmap, m, clamp, blend_mode, m_cxform);
}

// Drops the meshes of every movie, not just those of the definition given. Shapes still in use are
// rebuilt by shapeMesh at their next draw, so the cost is time and not missing shapes.
void render_handler_kz::clear_mesh_cache(const gameswf::movie_definition* definition)
{
    (void)definition;
    m_shapeRecord.m_textureA = m_shapeRecord.m_textureB = nullptr;
    m_bitmapRecord.m_texture1 = m_bitmapRecord.m_texture2 = m_bitmapRecord.m_texture3 = nullptr;
    m_meshCache.clear();
    // m_currentMesh only views a buffer that the cache owned, so it must not outlive the clear.
    m_currentMesh = nullptr;
}

graphics::VertexBuffer* render_handler_kz::shapeMesh(uint32_t keyLow, uint32_t keyHigh, const int16_t* coords, int vertexCount)
{
    // The coordinates go into the key along with the kit's two halves, and a hit skips the
    // conversion and the upload entirely.
    const uint64_t key = FlashMeshCache::shapeKey(coords, vertexCount, keyLow, keyHigh);
    if (FlashMeshCache::Entry* entry = m_meshCache.use(key))
        return entry->buffer.get();
    auto* materials = getService<graphics::MaterialManager>();
    std::unique_ptr<graphics::VertexBuffer> buffer(materials != nullptr ? materials->createVertexBuffer() : nullptr);
    if (buffer == nullptr)
        return nullptr;
    std::vector<float> vertices(static_cast<size_t>(vertexCount) * 4);
    for (int i = 0; i < vertexCount; ++i) {
        // Each point becomes a four-float position with z 0 and w 1, ready for a 4x4 matrix: (100,
        // -40) is stored as (100, -40, 0, 1). That is 16 bytes per vertex, so a strip of four
        // uploads 64 bytes.
        float* v = &vertices[static_cast<size_t>(i) * 4];
        v[0] = static_cast<float>(coords[i * 2]);
        v[1] = static_cast<float>(coords[i * 2 + 1]);
        v[2] = 0.0f;
        v[3] = 1.0f;
    }
    buffer->createFromMemory(m_shapeShader.get(), 0, vertices.data(),
                             static_cast<uint32_t>(vertices.size() * sizeof(float)));
    // The cache takes ownership, and the caller gets a view that lasts as long as the entry. The
    // two halves are stored beside the full key because release_cached_mesh is given only those
    // and has no coordinates to hash.
    return m_meshCache.insert(key, keyLow, keyHigh, std::move(buffer), 0).buffer.get();
}

void render_handler_kz::applyFillStyle(const FlashFillStyle& style)
{
    // The style writes the pixel values and the second of the two vertex matrices, floats 16 to
    // 31. drawShape fills the first matrix afterwards, then uploads both together.
    style.apply(m_drawPixel, &m_drawVertex[16]);
    {
        // The bitmap's texture is looked up under the slot table's lock. A style without a texture
        // leaves the previous fill texture bound, which does no harm to a colour fill, since the
        // programs read it only in the bitmap modes.
        thread::LockGuard hold(bitmapLock());
        if (graphics::Texture* texture = bitmapTexture(style.bitmap()))
            m_shapeRecord.m_textureB = texture;
    }
    m_shapeRecord.m_textureA = m_currentMask;
    // While a mask is being drawn, its technique overrides the style's own, so a mask shape writes
    // coverage whatever its fill.
    if (m_shapeShader != nullptr)
        m_shapeShader->setTechnique(m_submittingMask ? kMaskTechnique : style.technique());
}

bool render_handler_kz::textureReady(const graphics::Texture* texture) const
{
    return texture != nullptr && !texture->isLoadPending() && texture->getData() != nullptr && texture->getData()->isLoaded();
}

void render_handler_kz::uploadDrawConstants()
{
    upload(m_drawConstants, m_drawVertex, sizeof(m_drawVertex), &m_drawPixel, sizeof(m_drawPixel));
}

// Common path of the four shape calls. An invisible style or an empty shape returns before a mesh
// is built. From there the order matters: applyFillStyle and shapeMatrix fill the values that
// uploadDrawConstants sends, and the record is set up after its textures are chosen.
void render_handler_kz::drawShape(const FlashFillStyle& style, uint32_t keyLow, uint32_t keyHigh, const int16_t* coords,
    int vertexCount, int primitive, bool needsFill)
{
    KZ_ASSERT(style.mode() != FlashFillStyle::INVALID);
    if (style.mode() == FlashFillStyle::INVALID || !style.visible() || coords == nullptr || vertexCount < 1)
        return;
    m_currentMesh = shapeMesh(keyLow, keyHigh, coords, vertexCount);
    applyFillStyle(style);
    FlashRenderConstants::shapeMatrix(m_matrix, m_drawVertex);
    uploadDrawConstants();
    if (m_shapeShader == nullptr || m_currentMesh == nullptr)
        return;
    m_renderer->bindShader(m_shapeShader.get());
    // A fill whose texture is still loading is skipped for this frame rather than drawn without
    // its picture. The mesh is cached by now, so a later frame draws it without rebuilding. Line
    // draws pass false and never wait.
    if (needsFill && !textureReady(m_shapeRecord.m_textureB))
        return;
    if (m_shapeShader->getRenderer() != nullptr)
        m_shapeShader->getRenderer()->setupPass(&m_shapeRecord, 1);
    m_renderer->draw(m_currentMesh, primitive, 0, vertexCount);
}

void render_handler_kz::draw_mesh_strip(uint32_t key_low, uint32_t key_high, const int16_t* coords, int vertex_count)
{
    drawShape(m_styles[kFillSide0], key_low, key_high, coords, vertex_count, graphics::PrimitiveTriangleStrip, true);
}

void render_handler_kz::draw_triangle_list(uint32_t key_low, uint32_t key_high, const int16_t* coords, int vertex_count)
{
    drawShape(m_styles[kFillSide0], key_low, key_high, coords, vertex_count, graphics::PrimitiveTriangleList, true);
}

void render_handler_kz::draw_line_strip(uint32_t key_low, uint32_t key_high, const int16_t* coords, int vertex_count)
{
    drawShape(m_styles[kLineStyle], key_low, key_high, coords, vertex_count, graphics::PrimitiveLineStrip, false);
}

// Draws a line strip in the colour of the fill, not in that of the line style.
void render_handler_kz::draw_fill_line_strip(uint32_t key_low, uint32_t key_high, const int16_t* coords, int vertex_count)
{
    drawShape(m_styles[kFillSide0], key_low, key_high, coords, vertex_count, graphics::PrimitiveLineStrip, false);
}

void render_handler_kz::begin_submit_mask()
{
    graphics::Texture* target = m_maskTarget.get();
    m_renderer->setRenderTargets(1, &target, nullptr);
    // White is bound as the mask while the mask target is being written, so that the target is not
    // read and written in the same draw. It also means that a mask isn't cut by an earlier one.
    m_currentMask = m_white.get();
    m_submittingMask = true;
    // Zero coverage everywhere: only what the mask shapes draw will show. Since each mask starts
    // with this clear, the target holds one mask at a time.
    m_renderer->clear(kMaskClear, graphics::Colour8{0, 0, 0, 0}, 1.0f, 0);
}

// Returns drawing to the back buffer and makes the finished target the mask for the draws that
// follow. The target has to be unbound before those draws can read it.
void render_handler_kz::end_submit_mask()
{
    auto* display = getService<graphics::Display>();
    graphics::Texture* back = display != nullptr ? display->getBackBuffer() : nullptr;
    m_renderer->setRenderTargets(1, &back, nullptr);
    m_submittingMask = false;
    m_currentMask = m_maskTarget != nullptr ? m_maskTarget.get() : m_white.get();
}

thread::Mutex* render_handler_kz::bitmapLock()
{
    return BitmapSlotTable::instance().lock();
}

graphics::Texture* render_handler_kz::bitmapTexture(gameswf::bitmap_info* bitmap)
{
    // Every bitmap the kit holds was made by this handler.
    return bitmap != nullptr ? static_cast<bitmap_info_kz*>(bitmap)->getTexture() : nullptr;
}

// Gives the text batches a buffer for the bitmap shader, which the caller owns. A negative count
// is taken as 0, the dynamic hint changes nothing, and the result is null without a material
// manager.
std::unique_ptr<graphics::VertexBuffer> render_handler_kz::createBitmapVertices(int count, bool dynamic)
{
    (void)dynamic;
    auto* materials = getService<graphics::MaterialManager>();
    std::unique_ptr<graphics::VertexBuffer> buffer(materials != nullptr ? materials->createVertexBuffer() : nullptr);
    if (buffer != nullptr)
        buffer->allocate(m_bitmapShader.get(), static_cast<uint32_t>(std::max(count, 0)), 0);
    return buffer;
}

// The caller fills the pixel values through drawPixel() first, because the upload here sends them
// along with the matrices. The identity replaces the bitmap matrix a shape may have left in the
// second half. Slot 0 is the mask and slots 1 to 3 are the images; unlike drawShape, nothing here
// tests whether they have loaded.
void render_handler_kz::drawBitmapShader(const float shapeMatrix[16], graphics::Texture* const images[3], int technique,
    graphics::VertexBuffer* mesh, int primitive, int vertexCount)
{
    std::memcpy(m_drawVertex, shapeMatrix, sizeof(float) * 16);
    std::memcpy(&m_drawVertex[16], kIdentity, sizeof(kIdentity));
    uploadDrawConstants();
    m_currentMesh = mesh;
    m_bitmapRecord.m_texture1 = images[0];
    m_bitmapRecord.m_texture2 = images[1];
    m_bitmapRecord.m_texture3 = images[2];
    m_bitmapRecord.m_texture0 = m_currentMask;
    if (m_bitmapShader == nullptr || mesh == nullptr)
        return;
    m_bitmapShader->setTechnique(technique);
    m_renderer->bindShader(m_bitmapShader.get());
    if (m_bitmapShader->getRenderer() != nullptr)
        m_bitmapShader->getRenderer()->setupPass(&m_bitmapRecord, 1);
    m_renderer->draw(mesh, primitive, 0, vertexCount);
}

void render_handler_kz::queueGlyph(graphics::Texture* texture)
{
    m_text->queueGlyph(texture);
}

bool render_handler_kz::removeGlyph(graphics::Texture* texture)
{
    return m_text->removeGlyph(texture);
}

// The caller owns the new handler. Its constructor and destructor set the glyph atlas of the
// process-wide slot table, so two handlers must not be alive together.
gameswf::render_handler* createRenderHandler(graphics::Renderer* renderer)
{
    return new render_handler_kz(renderer);
}

} // namespace kz
