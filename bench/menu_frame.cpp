// One frame of a menu of 500 shapes and 100 text fields, drawn over the frame beneath as in-game
// menus are (no background clear, which would cost both sides alike): the kit's traversal and the
// menu render handler submitting it to the record device, beside the same device calls (shaders and their
// techniques, constants, texture records and draws, captured from one frame) replayed straight
// into the record device. The ratio is the handler's cost over bare submission; the second frame
// must make no vertex buffer (checked before timing).
#include "kz/file/kzFileManager.h"
#include "kz/gameswf/kzRenderHandlerKz.h"
#include "kz/graphics/dx11/kzWinDX11Display.h"
#include "kz/graphics/dx11/kzWinDX11FaceBufferData.h"
#include "kz/graphics/dx11/kzWinDX11VertexBuffer.h"
#include "kz/graphics/dx11/kzWinDX11GraphicsBackEnd.h"
#include "kz/graphics/dx11/kzWinDX11RenderStateCache.h"
#include "kz/graphics/dx11/kzWinDX11Renderer.h"
#include "kz/graphics/engine/kzShaderRenderers.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzShaderConstantBuffer.h"
#include "kz/system/kzServiceRegistry.h"
#include "platform/gfx/gfx.h"
#include "kz/swf/compile/compiler.h"
#include "kz/swf/player.h"
#include "kz/swf/root.h"
#include "kz/swf/swf/movie_definition.h"
#include "kz/swf/vm/action_block.h"
#include "tools/menuview/MenuDeviceTextures.h"
#include "tools/menuview/MenuShaderFolder.h"

#include "zvBenchRatio.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Square glyphs of 8 x 8 coverage, one bitmap per character code, made through the handler.
class SquareGlyphs : public gameswf::glyph_provider {
public:
    // Drops the map's references to the bitmaps. tearDown calls it before the handler that made
    // them is destroyed.
    void clear_faces() override { m_glyphs.clear(); }
    void purge_idle_glyphs() override {}
    // Returns the bitmap with one reference added for the caller, or null for a space. Both output
    // pointers may be null and are then skipped.
    gameswf::bitmap_info* get_glyph(uint32_t code, const char*, bool, bool, float* bounds, float* advance) override
    {
        // Set before the test for a space, so that a space still moves the pen on although it has
        // no bitmap.
        if (advance != nullptr)
            *advance = 0.6f;
        const float b[4] = {0.1f, 0.9f, 0.1f, 0.9f};
        if (bounds != nullptr)
            std::memcpy(bounds, b, sizeof(b));
        if (code == u' ')
            return nullptr;
        // The look-up inserts an empty reference for a new code, which is then filled once. Later
        // requests for the same character reuse that bitmap, so repeated frames create none.
        gameswf::bitmap_ref& glyph = m_glyphs[code];
        if (!glyph) {
            // 8 x 8 gives 64 bytes, all of the same coverage.
            const std::vector<uint8_t> coverage(64, 200);
            glyph = gameswf::bitmap_ref(gameswf::get_render_handler()->create_bitmap_info_alpha(8, 8, coverage.data()));
        }
        glyph.get()->add_ref();
        return glyph.get();
    }
    float get_kerning(uint32_t, uint32_t, const char*, bool, bool) override { return 0.0f; }

private:
    std::map<uint32_t, gameswf::bitmap_ref> m_glyphs;
};

// The record device's back end, counting the vertex buffers it makes.
class CountingBackEnd : public kz::graphics::WinDX11GraphicsBackEnd {
public:
    kz::graphics::VertexBufferFactory* createVertexBufferFactory() override
    {
        // The base class's factory still makes the buffers; the wrapper takes ownership of it and
        // adds the count.
        return new Counting(WinDX11GraphicsBackEnd::createVertexBufferFactory(), m_made);
    }
    // The factory keeps a reference to this counter, so the back end has to outlive every factory
    // it hands out. tearDown releases the material manager, which is given this back end, before
    // the world that holds it.
    int m_made = 0;

private:
    struct Counting : kz::graphics::VertexBufferFactory {
        Counting(kz::graphics::VertexBufferFactory* inner, int& made) : m_inner(inner), m_made(made) {}
        kz::graphics::VertexBuffer* createVertexBuffer() override
        {
            ++m_made;
            return m_inner->createVertexBuffer();
        }
        std::unique_ptr<kz::graphics::VertexBufferFactory> m_inner;
        int& m_made;
    };
};

// What one draw handed the device, as the handler left it; or, with clear set, the frame's start:
// its viewport, its clear and its frame constants.
struct CapturedDraw {
    // Chooses which fields count: when set, only the flags, colour and viewport below are filled;
    // when not, only the fields from shader on.
    bool clear = false;
    uint32_t clearFlags = 0;
    kz::graphics::Colour8 colour;
    kz::graphics::PixelRect viewport;
    kz::graphics::Shader* shader = nullptr;
    int32_t technique = 0;
    // Borrowed, like the shader. The capture can be replayed only while the movie and handler that
    // own these objects are alive.
    kz::graphics::VertexBuffer* vertices = nullptr;
    int32_t kind = 0;
    int32_t count = 0;
    // Must match the size of the handler's vertex constants, as draw() copies all 128 bytes from
    // it.
    float vertex[32] = {};
    kz::FlashRenderConstants::DrawPixel pixel;
    // Both records are copied for every draw, whichever shader is bound; the replay picks the one
    // that fits the shader.
    kz::graphics::RecordFlashRender shapes;
    kz::graphics::RecordFlashRenderBitmap bitmaps;
};

// The record device's renderer, keeping every draw of a frame while capturing.
class CapturingRenderer : public kz::graphics::WinDX11Renderer {
public:
    CapturingRenderer() : WinDX11Renderer(true) {}
    // Copies the handler's current constants and records by value before passing the draw on,
    // because the next draw overwrites them in the handler. Nothing is captured until setUp has
    // set m_handler.
    void draw(kz::graphics::VertexBuffer* vertices, int32_t kind, uint32_t start, int32_t count) override
    {
        if (m_capturing && m_handler != nullptr) {
            CapturedDraw d;
            d.shader = m_current;
            // Read at the moment of the draw, since the technique is a setting of the shared
            // shader object and can differ from one draw to the next.
            d.technique = m_current != nullptr ? m_current->getTechnique() : 0;
            d.vertices = vertices;
            d.kind = kind;
            d.count = count;
            std::memcpy(d.vertex, m_handler->lastDrawVertex(), sizeof(d.vertex));
            d.pixel = m_handler->lastDrawPixel();
            d.shapes = m_handler->shapeRecord();
            d.bitmaps = m_handler->bitmapRecord();
            m_draws.push_back(d);
        }
        WinDX11Renderer::draw(vertices, kind, start, count);
    }
    void clear(uint32_t flags, kz::graphics::Colour8 colour, float depth, int32_t stencil) override
    {
        if (m_capturing) {
            CapturedDraw d;
            d.clear = true;
            d.clearFlags = flags;
            d.colour = colour;
            // The rectangle of the latest setViewport call, so the viewport must be set before the
            // clear for the entry to be right.
            d.viewport = m_viewport;
            m_draws.push_back(d);
        }
        WinDX11Renderer::clear(flags, colour, depth, stencil);
    }
    void setViewport(const kz::graphics::PixelRect& rect) override
    {
        // Remembered whether or not capturing is on, as the viewport may have been set before the
        // capture began. bindShader does the same with the shader.
        m_viewport = rect;
        WinDX11Renderer::setViewport(rect);
    }
    bool bindShader(kz::graphics::Shader* shader) override
    {
        m_current = shader;
        return WinDX11Renderer::bindShader(shader);
    }
    kz::render_handler_kz* m_handler = nullptr;
    // On only for the second frame in setUp. While HandlerFrame is timed it is off, so the
    // overrides add little more than a test and a stored value.
    bool m_capturing = false;
    kz::graphics::Shader* m_current = nullptr;
    kz::graphics::PixelRect m_viewport;
    std::vector<CapturedDraw> m_draws;
};

// The record device, the menu render handler over it, and the menu movie.
struct MenuWorld {
    // Declared first, so it is built before the other members and destroyed after them.
    kz::ServiceRegistry registry;
    std::filesystem::path folder;
    std::filesystem::path saved;
    std::unique_ptr<kz::graphics::WinDX11Display> display;
    std::unique_ptr<CapturingRenderer> renderer;
    std::unique_ptr<kz::graphics::WinDX11RenderStateCache> cache;
    menuview::MenuDeviceTextures textures;
    CountingBackEnd backEnd;
    std::unique_ptr<kz::graphics::MaterialManager> materials;
    // Stays null if a file manager already existed, in which case tearDown's delete does nothing
    // and the existing one is left alone.
    kz::file::FileManager* files = nullptr;
    std::unique_ptr<kz::render_handler_kz> handler;
    SquareGlyphs glyphs;
    std::unique_ptr<gameswf::player> owner;
    gameswf::root* movie = nullptr;
};
// The benchmarks are plain functions and reach the world through this pointer without a check. It
// is usable only between setUp and tearDown.
MenuWorld* g_world = nullptr;

// The layout stays inside 1280 x 720 without the two groups meeting. Shape 499 sits at x 24 * 50 =
// 1200, y 19 * 30 = 570 and ends at y 594; field 99 sits at x 9 * 125 = 1125, y 600 + 9 * 11 = 699
// and ends at y 711. Fields use depths from 1000, above the shapes' 0 to 499, because a clip or
// field placed at a used depth would replace what is there.
const char* kMenuScript =
    "for (var i = 0; i < 500; i++) { var s = createEmptyMovieClip('s' + i, i); s._x = (i % 25) * 50; s._y = Math.floor(i / 25) * 30; "
    "s.lineStyle(1, 0x102030, 100); s.beginFill(0x203040 + i * 97, 80); s.moveTo(0, 0); s.lineTo(40, 0); "
    "s.curveTo(48, 12, 40, 24); s.lineTo(0, 24); s.lineTo(0, 0); s.endFill(); } "
    "for (var j = 0; j < 100; j++) { var t = createTextField('t' + j, 1000 + j, (j % 10) * 125, 600 + Math.floor(j / 10) * 11, 120, 12); "
    "t.text = 'Track ' + j + ' best lap'; }";

// Builds a one-frame movie in memory whose only content is the compiled script. Returns null,
// after printing the reason, if the script does not compile.
std::shared_ptr<gameswf::movie_definition> menuDefinition()
{
    auto definition = std::make_shared<gameswf::movie_definition>();
    // Movie coordinates are in twips, 20 to a pixel, so the width is 25600 and the height 14400.
    definition->x_max = 1280 * 20;
    definition->y_max = 720 * 20;
    gameswf::swf_frame frame;
    gameswf::swf_actions actions;
    gameswf::compile_error error;
    if (!gameswf::compiler::compile(kMenuScript, "menu_frame", actions.bytes, error)) {
        std::fprintf(stderr, "menu script: %s\n", error.text().c_str());
        return nullptr;
    }
    // Decoding reads the compiled bytes, so it has to come before actions is moved into the frame.
    actions.block = gameswf::action_block::decode(actions.bytes.data(), static_cast<int>(actions.bytes.size()), "menu_frame");
    frame.actions.push_back(std::move(actions));
    definition->frames.push_back(std::move(frame));
    definition->frame_count = 1;
    return definition;
}

// Builds the world from the device upwards, each part after those it needs, then draws two frames.
// Returns false at the first part that fails.
bool setUp()
{
    auto* world = new MenuWorld();
    g_world = world;
    gfx::Settings settings;
    // Set before the display and the renderer are created, so that they come up on the recording
    // device.
    settings.recordOnly = true;
    gfx::setSettings(settings);
    // The process id keeps two runs at the same time from sharing a folder, which the first to
    // finish would delete under the other.
    world->folder = std::filesystem::temp_directory_path() / ("menu_frame_" + std::to_string(getpid()));
    std::string error;
    if (!menuview::writeMenuShaders(ZV_SOURCE_DIR, world->folder.string(), error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    // The working directory is process-wide, so the old one is kept for tearDown to restore.
    world->saved = std::filesystem::current_path();
    std::filesystem::current_path(world->folder);
    world->display = std::make_unique<kz::graphics::WinDX11Display>(1280, 720, 0, "");
    kz::registerService(static_cast<kz::graphics::Display*>(world->display.get()), kz::ServiceDisplay);
    world->renderer = std::make_unique<CapturingRenderer>();
    kz::registerService(static_cast<kz::graphics::Renderer*>(world->renderer.get()), kz::ServiceRenderer);
    // The device is dereferenced just below, so a renderer that is not ready ends the set-up here.
    if (!world->renderer->isReady())
        return false;
    world->cache = std::make_unique<kz::graphics::WinDX11RenderStateCache>(*world->renderer->getDevice());
    kz::registerService(static_cast<kz::graphics::RenderStateCache*>(world->cache.get()), kz::ServiceRenderStateCache);
    kz::registerService(static_cast<kz::graphics::TextureManager*>(&world->textures), kz::ServiceTextureManager);
    if (kz::file::g_fileManager == nullptr)
        world->files = kz::file::createFileManager();
    // Given the counting back end, which is how the vertex buffers of both frames come to be
    // counted.
    world->materials = std::make_unique<kz::graphics::MaterialManager>(0, &world->backEnd);
    kz::graphics::registerShaderRenderers(*world->materials);
    kz::registerService(world->materials.get(), kz::ServiceMaterialManager);
    world->handler = std::make_unique<kz::render_handler_kz>(world->renderer.get());
    // The replay uses both shaders without testing them for null, so a missing one has to stop the
    // run here.
    if (world->handler->shapeShader() == nullptr || world->handler->bitmapShader() == nullptr)
        return false;
    // Can only be set now, as the handler itself is constructed from the renderer.
    world->renderer->m_handler = world->handler.get();
    gameswf::set_render_handler(world->handler.get());
    gameswf::set_glyph_provider(&world->glyphs);
    world->owner = std::make_unique<gameswf::player>();
    auto definition = menuDefinition();
    if (!definition)
        return false;
    world->movie = world->owner->create_root(definition);
    world->movie->set_display_viewport(0, 0, 1280, 720);

    // The first frame makes the buffers (its cost is what a new screen pays once); the second,
    // captured, must make none.
    const auto firstStart = std::chrono::steady_clock::now();
    world->movie->display(false);
    const double firstMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - firstStart).count();
    const int made = world->backEnd.m_made;
    std::printf("first frame of the screen: %.2f ms, %d vertex buffers made\n", firstMs, made);
    world->renderer->m_capturing = true;
    world->movie->display(false);
    world->renderer->m_capturing = false;
    // Compares the running total with its value after the first frame. If that was 600 and is now
    // 603, the message says 3 and the set-up fails: buffers are being remade per frame, and the
    // timing would measure that too.
    if (world->backEnd.m_made != made) {
        std::fprintf(stderr, "the second frame made %d vertex buffers\n", world->backEnd.m_made - made);
        return false;
    }
    std::printf("one frame: %zu device calls of the handler captured\n", world->renderer->m_draws.size());
    // An empty capture would leave the replay with nothing to do and make the ratio meaningless.
    return !world->renderer->m_draws.empty();
}

// Takes the world down in roughly the reverse of setUp: users go before what they use, and each
// service is unregistered before its object is destroyed.
void tearDown()
{
    MenuWorld* world = g_world;
    gameswf::set_render_handler(nullptr);
    gameswf::set_glyph_provider(nullptr);
    // Gives back the reference that create_root returned, before the player that made the movie
    // goes.
    world->movie->drop_ref();
    world->owner.reset();
    world->glyphs.clear_faces();
    world->handler.reset();
    kz::unregisterService(kz::ServiceMaterialManager);
    world->materials.reset();
    // The pooled device buffers go while the device is there.
    kz::graphics::WinDX11VertexBuffer::clearCache();
    kz::graphics::WinDX11FaceBufferData::clearCache();
    delete world->files;
    kz::unregisterService(kz::ServiceTextureManager);
    kz::unregisterService(kz::ServiceRenderStateCache);
    world->cache.reset();
    kz::unregisterService(kz::ServiceRenderer);
    world->renderer.reset();
    kz::unregisterService(kz::ServiceDisplay);
    world->display.reset();
    // Leaves the shader folder before deleting it.
    std::filesystem::current_path(world->saved);
    // The overload with an error code does not throw, so a folder that cannot be removed does not
    // end the run.
    std::error_code ignored;
    std::filesystem::remove_all(world->folder, ignored);
    delete world;
}

// Only displays and never advances the movie, so every iteration draws the same picture as the
// captured frame.
void HandlerFrame(benchmark::State& state)
{
    for (auto _ : state)
        g_world->movie->display(false);
}
BENCHMARK(HandlerFrame)->Unit(benchmark::kMicrosecond);

// Sends the captured frame to the device with no traversal and no handler logic. It uses the
// handler's own constant buffers and shaders, so both sides do the same uploads and binds.
void ReplayedDeviceCalls(benchmark::State& state)
{
    CapturingRenderer& renderer = *g_world->renderer;
    kz::render_handler_kz& handler = *g_world->handler;
    kz::graphics::ShaderConstantBuffer* constants = handler.drawConstants();
    kz::graphics::ShaderConstantBuffer* frame = handler.frameConstants();
    for (auto _ : state) {
        for (const CapturedDraw& d : renderer.m_draws) {
            if (d.clear) {
                // Rebuilds the frame constants from the captured viewport: 1280 x 720 pixels maps
                // to a movie area of 25600 x 14400 twips.
                float vertex[32], pixel[4] = {};
                kz::FlashRenderConstants::frameVertex(vertex, 0, 0, d.viewport.width, d.viewport.height, 0,
                    float(d.viewport.width * 20), 0, float(d.viewport.height * 20));
                kz::FlashRenderConstants::framePixel(pixel, d.viewport.width, d.viewport.height);
                std::memcpy(frame->mapVertex(), vertex, sizeof(vertex));
                frame->unmapVertex();
                std::memcpy(frame->mapPixel(), pixel, sizeof(pixel));
                frame->unmapPixel();
                // Pass 0 is set up once for both shaders at the start of a frame; each draw below
                // then sets up only pass 1.
                handler.shapeShader()->getRenderer()->setupPass(&handler.shapeRecord(), 0);
                handler.bitmapShader()->getRenderer()->setupPass(&handler.bitmapRecord(), 0);
                // The qualified call goes straight to the base class and skips the capturing
                // override. The clear and the draw do the same.
                renderer.WinDX11Renderer::setViewport(d.viewport);
                renderer.WinDX11Renderer::clear(d.clearFlags, d.colour, 1.0f, 0);
                continue;
            }
            // The shader still holds the technique of whichever draw used it last, so the captured
            // one is put back before the bind.
            d.shader->setTechnique(d.technique);
            renderer.bindShader(d.shader);
            std::memcpy(constants->mapVertex(), d.vertex, sizeof(d.vertex));
            constants->unmapVertex();
            std::memcpy(constants->mapPixel(), &d.pixel, sizeof(d.pixel));
            constants->unmapPixel();
            // The record must be of the type that the shader's renderer expects. Any shader other
            // than the shape shader is taken to be the bitmap shader.
            if (d.shader == g_world->handler->shapeShader())
                d.shader->getRenderer()->setupPass(&d.shapes, 1);
            else
                d.shader->getRenderer()->setupPass(&d.bitmaps, 1);
            renderer.WinDX11Renderer::draw(d.vertices, d.kind, 0, d.count);
        }
    }
}
BENCHMARK(ReplayedDeviceCalls)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    // This row carries a limit as well as a ratio: with the replay at 100 microseconds, the
    // handler's frame may take up to 300.
    const Ratios ratios{"A menu frame (500 shapes, 100 text fields) through the render handler",
                        Clock::Real,
                        {{"traversal and handler over replayed device calls", "HandlerFrame", "ReplayedDeviceCalls", TimeOf, atMost(3)}}};
    // The set-up has to finish before any benchmark runs, since both use g_world at once.
    Hooks hooks;
    hooks.m_setUp = setUp;
    hooks.m_tearDown = tearDown;
    return zvBenchMain(argc, argv, ratios, hooks);
}
