// menuview <movie.swf> [--png <file> --frames <n>] [--natives <fixture.json>] [--steps <steps.json>]
//
// Plays a menu movie at 1280 x 720 through the menu render handler on the OpenGL device: in a
// window on the display (keys and mouse go to the movie; the movie is read again when its file
// changes), or headless, writing the frame shown after n frames as a PNG. Natives named in the
// JSON fixture (an object of name to value, objects and arrays included) answer that value, or
// with {"byFirstArgument": {...}} the value named by their first argument, so that a movie runs
// without the game. Headless, the steps (an array of {"frame": n, "key": code}, a
// press in frame n released in the next, or {"frame": n, "call": "path", "args": [...]}) play the
// user and the game before the frame they name is advanced.
#include "kz/base/kzTime.h"
#include "kz/file/kzFileManager.h"
#include "kz/gameswf/kzFontMapping.h"
#include "kz/gameswf/kzGlyphFreetypeProvider.h"
#include "kz/gameswf/kzRenderHandlerKz.h"
#include "kz/gameswf/kzTextFieldHooks.h"
#include "kz/graphics/dx11/kzFrameDumper.h"
#include "kz/graphics/dx11/kzWinDX11Display.h"
#include "kz/graphics/dx11/kzWinDX11FaceBufferData.h"
#include "kz/graphics/dx11/kzWinDX11VertexBuffer.h"
#include "kz/graphics/dx11/kzWinDX11GraphicsBackEnd.h"
#include "kz/graphics/dx11/kzWinDX11RenderStateCache.h"
#include "kz/graphics/dx11/kzWinDX11Renderer.h"
#include "kz/graphics/engine/kzShaderRenderers.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/system/kzServiceRegistry.h"
#include "platform/gfx/gfx.h"
#include "kz/swf/as_array.h"
#include "kz/swf/as_environment.h"
#include "kz/swf/fn_call.h"
#include "kz/swf/native_table.h"
#include "kz/swf/player.h"
#include "kz/swf/root.h"
#include "kz/swf/swf/swf_reader.h"
#include "platform/window/winMessages.h"
#include "tools/menuview/MenuDeviceTextures.h"
#include "tools/menuview/MenuShaderFolder.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 1280, kHeight = 720;
constexpr const char* kFallbackFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct Options {
    std::string movie;
    std::string png;
    int frames = 60;
    std::string natives;
    std::string steps;
};

bool parseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--png" || arg == "--frames" || arg == "--natives" || arg == "--steps") && i + 1 < argc) {
            const std::string value = argv[++i];
            if (arg == "--png")
                options.png = value;
            else if (arg == "--natives")
                options.natives = value;
            else if (arg == "--steps")
                options.steps = value;
            else
                options.frames = std::atoi(value.c_str());
        } else if (!arg.empty() && arg[0] != '-' && options.movie.empty()) {
            options.movie = arg;
        } else {
            return false;
        }
    }
    return !options.movie.empty() && options.frames > 0;
}

bool readBytes(const std::string& path, std::vector<uint8_t>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    return true;
}

// The player that fixture values are made in (objects and arrays belong to one player).
gameswf::player* g_valuePlayer = nullptr;

// A fixture value as a movie value: numbers, texts, booleans, null, arrays and objects.
gameswf::as_value jsonValue(const cJSON* item, int depth = 0)
{
    if (cJSON_IsNumber(item))
        return gameswf::as_value(item->valuedouble);
    if (cJSON_IsString(item))
        return gameswf::as_value(item->valuestring);
    if (cJSON_IsBool(item))
        return gameswf::as_value(cJSON_IsTrue(item) != 0);
    if (cJSON_IsNull(item))
        return gameswf::as_value::null();
    if (g_valuePlayer == nullptr || depth > 16)
        return gameswf::as_value();
    if (cJSON_IsArray(item)) {
        gameswf::as_array* array = g_valuePlayer->create_array();
        for (const cJSON* element = item->child; element != nullptr; element = element->next)
            array->push(jsonValue(element, depth + 1));
        return gameswf::as_value(array);
    }
    if (cJSON_IsObject(item)) {
        gameswf::as_object* object = g_valuePlayer->create_object();
        for (const cJSON* member = item->child; member != nullptr; member = member->next)
            object->set_member(member->string, jsonValue(member, depth + 1));
        return gameswf::as_value(object);
    }
    return gameswf::as_value();
}

// The natives' answers by name, as the fixture gives them (kept as JSON until a call makes them).
std::map<std::string, cJSON*, std::less<>>& fixtureValues()
{
    static std::map<std::string, cJSON*, std::less<>> values;
    return values;
}

// Every fixture native: the called name is the top of the stack during the call.
void answerFromFixture(const gameswf::fn_call& call)
{
    if (call.env == nullptr || call.result == nullptr)
        return;
    const auto found = fixtureValues().find(call.env->top(0).to_string());
    if (found == fixtureValues().end())
        return;
    // {"byFirstArgument": {text: answer, ...}} answers by the first argument's text, else the text.
    const cJSON* table = cJSON_GetObjectItemCaseSensitive(found->second, "byFirstArgument");
    if (table == nullptr) {
        *call.result = jsonValue(found->second);
        return;
    }
    const std::string key = call.arg(0).to_string();
    const cJSON* answer = cJSON_GetObjectItemCaseSensitive(table, key.c_str());
    *call.result = answer != nullptr ? jsonValue(answer) : gameswf::as_value(key);
}

// A JSON file's tree; null (with a line) when it cannot be read or parsed.
cJSON* readJson(const std::string& path)
{
    std::vector<uint8_t> bytes;
    if (!readBytes(path, bytes)) {
        std::fprintf(stderr, "menuview: cannot read %s\n", path.c_str());
        return nullptr;
    }
    cJSON* root = cJSON_ParseWithLength(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (root == nullptr)
        std::fprintf(stderr, "menuview: %s is not JSON\n", path.c_str());
    return root;
}

void dropNatives()
{
    for (auto& [name, value] : fixtureValues())
        cJSON_Delete(value);
    fixtureValues().clear();
}

bool loadNatives(const std::string& path)
{
    cJSON* root = readJson(path);
    if (root == nullptr || !cJSON_IsObject(root)) {
        std::fprintf(stderr, "menuview: %s is not a JSON object of native names to values\n", path.c_str());
        cJSON_Delete(root);
        return false;
    }
    for (const cJSON* item = root->child; item != nullptr; item = item->next) {
        fixtureValues()[item->string] = cJSON_Duplicate(item, 1);
        gameswf::native_table::add(item->string, answerFromFixture);
    }
    cJSON_Delete(root);
    return true;
}

// The services the handler draws through, for the life of the program.
class MenuViewer {
public:
    ~MenuViewer() { shutdown(); }

    bool start(const Options& options)
    {
        gfx::Settings settings;
        settings.recordOnly = false;
        gfx::setSettings(settings);
        m_folder = fs::temp_directory_path() / ("menuview_" + std::to_string(getpid()));
        std::string error;
        if (!menuview::writeMenuShaders(ZV_SOURCE_DIR, m_folder.string(), error)) {
            std::fprintf(stderr, "menuview: %s\n", error.c_str());
            return false;
        }
        m_saved = fs::current_path();
        fs::current_path(m_folder);
        if (options.png.empty()) {
            m_display.reset(kz::graphics::WinDX11Display::createWithWindow(kWidth, kHeight, false));
            if (m_display == nullptr) {
                std::fprintf(stderr, "menuview: no display to open a window on (give --png for a picture)\n");
                return false;
            }
        } else {
            m_display = std::make_unique<kz::graphics::WinDX11Display>(kWidth, kHeight, 0, "");
        }
        kz::registerService<kz::graphics::Display>(m_display.get());
        m_renderer = std::make_unique<kz::graphics::WinDX11Renderer>(true);
        kz::registerService<kz::graphics::Renderer>(m_renderer.get());
        if (!m_renderer->isReady()) {
            std::fprintf(stderr, "menuview: the OpenGL device could not be made\n");
            return false;
        }
        m_cache = std::make_unique<kz::graphics::WinDX11RenderStateCache>(*m_renderer->getDevice());
        kz::registerService<kz::graphics::RenderStateCache>(m_cache.get());
        kz::registerService<kz::graphics::TextureManager>(&m_textures);
        if (kz::file::g_fileManager == nullptr)
            m_files = kz::file::createFileManager();
        m_materials = std::make_unique<kz::graphics::MaterialManager>(0, &m_backEnd);
        kz::graphics::registerShaderRenderers(*m_materials);
        kz::registerService<kz::graphics::MaterialManager>(m_materials.get());
        m_handler.reset(static_cast<kz::render_handler_kz*>(kz::createRenderHandler(m_renderer.get())));
        if (m_handler->shapeShader() == nullptr || m_handler->bitmapShader() == nullptr) {
            std::fprintf(stderr, "menuview: the menu shaders could not be loaded\n");
            return false;
        }
        gameswf::set_render_handler(m_handler.get());
        // Movies register their fonts through the host's natives; here every font name is served
        // by the system's DejaVu Sans (fonts-dejavu-core) unless the movie registers its own first.
        m_glyphs = gameswf::glyph_freetype_provider::create();
        if (m_glyphs != nullptr) {
            kz::registerFontMapping("*", kFallbackFont);
            gameswf::set_glyph_provider(m_glyphs.get());
        }
        kz::installTextFieldHooks();
        const fs::path movie(options.movie);
        m_moviePath = movie.is_absolute() ? movie : m_saved / movie;
        return true;
    }

    // Reads the movie again; false (the old one kept) when it cannot be read.
    bool load()
    {
        std::vector<uint8_t> bytes;
        if (!readBytes(m_moviePath.string(), bytes)) {
            std::fprintf(stderr, "menuview: cannot read %s\n", m_moviePath.string().c_str());
            return false;
        }
        std::shared_ptr<const gameswf::movie_definition> definition =
            gameswf::swf_reader::read(bytes.data(), bytes.size(), m_moviePath.filename().string());
        if (!definition) {
            std::fprintf(stderr, "menuview: %s is not a movie this player reads\n", m_moviePath.string().c_str());
            return false;
        }
        dropMovie();
        m_handler->clear_mesh_cache(nullptr);
        m_player = std::make_unique<gameswf::player>();
        g_valuePlayer = m_player.get();
        m_player->set_base_url(m_moviePath.parent_path().string());
        m_movie = m_player->create_root(definition);
        m_movie->set_display_viewport(0, 0, kWidth, kHeight);
        std::error_code ignored;
        m_stamp = fs::last_write_time(m_moviePath, ignored);
        return true;
    }

    void frame(float seconds = 1.0f / 60.0f)
    {
        m_movie->advance(seconds);
        kz::graphics::Texture* back = m_display->getBackBuffer();
        m_renderer->setRenderTargets(1, &back, nullptr);
        m_movie->display(true);
        m_renderer->present(true);
    }

    bool writePng(const std::string& png, int frames, const cJSON* steps)
    {
        const fs::path dump = m_folder / "frames";
        for (int i = 0; i + 1 < frames; ++i) {
            playSteps(steps, i);
            frame();
        }
        playSteps(steps, frames - 1);
        {
            kz::graphics::FrameDumper dumper(*m_renderer, dump.string(), 1);
            frame();
        }
        std::error_code failed;
        const fs::path target = fs::path(png).is_absolute() ? fs::path(png) : m_saved / png;
        fs::copy_file(dump / "frame_000000.png", target, fs::copy_options::overwrite_existing, failed);
        if (failed) {
            std::fprintf(stderr, "menuview: cannot write %s: %s\n", png.c_str(), failed.message().c_str());
            return false;
        }
        std::printf("menuview: frame %d of %s written to %s\n", frames, m_moviePath.filename().string().c_str(), png.c_str());
        std::fflush(stdout);
        return true;
    }

    // The steps of the frame: key presses (released a frame later) and calls into the movie.
    void playSteps(const cJSON* steps, int frameIndex)
    {
        for (const cJSON* step = steps != nullptr ? steps->child : nullptr; step != nullptr; step = step->next) {
            const cJSON* at = cJSON_GetObjectItemCaseSensitive(step, "frame");
            const cJSON* key = cJSON_GetObjectItemCaseSensitive(step, "key");
            const cJSON* path = cJSON_GetObjectItemCaseSensitive(step, "call");
            if (!cJSON_IsNumber(at))
                continue;
            const int stepFrame = static_cast<int>(at->valuedouble);
            if (cJSON_IsNumber(key) && (stepFrame == frameIndex || stepFrame + 1 == frameIndex))
                m_movie->notify_key_event(0, static_cast<int>(key->valuedouble), stepFrame == frameIndex, 0);
            if (cJSON_IsString(path) && stepFrame == frameIndex) {
                std::vector<gameswf::as_value> args;
                const cJSON* given = cJSON_GetObjectItemCaseSensitive(step, "args");
                for (const cJSON* arg = given != nullptr ? given->child : nullptr; arg != nullptr; arg = arg->next)
                    args.push_back(jsonValue(arg));
                m_movie->call_function(path->valuestring, args.data(), static_cast<int>(args.size()));
            }
        }
    }

    // Until the window closes: a frame per presentation (the swap chain waits for the display),
    // the movie advanced by the time that passed, input to the movie, the file watched.
    void run()
    {
        // ZORVAN_FRAME_DUMP=folder keeps pictures of what the window showed.
        const std::unique_ptr<kz::graphics::FrameDumper> dumper = kz::graphics::FrameDumper::fromEnvironment(*m_renderer);
        using clock = std::chrono::steady_clock;
        auto last = clock::now();
        for (int count = 0;; ++count) {
            platform::window::Message message;
            while (platform::window::peekMessage(message)) {
                if (message.type == platform::window::MessageType::Close || message.type == platform::window::MessageType::Quit)
                    return;
                deliver(message);
            }
            if (count % 30 == 0 && changed())
                load();
            const auto now = clock::now();
            const float seconds = std::chrono::duration<float>(now - last).count();
            last = now;
            frame(std::min(seconds, 0.1f));
        }
    }

private:
    void deliver(const platform::window::Message& message)
    {
        using platform::window::MessageType;
        switch (message.type) {
        case MessageType::MouseMove:
        case MessageType::ButtonDown:
        case MessageType::ButtonUp:
            if (message.type == MessageType::ButtonDown)
                m_buttons |= 1 << message.button;
            else if (message.type == MessageType::ButtonUp)
                m_buttons &= ~(1 << message.button);
            m_movie->notify_mouse_state(message.x, message.y, m_buttons, 0);
            break;
        case MessageType::Wheel:
            m_movie->notify_mouse_state(message.x, message.y, m_buttons, message.wheelDelta / 120);
            break;
        case MessageType::KeyDown:
        case MessageType::KeyUp:
            m_movie->notify_key_event(0, static_cast<int>(message.virtualKey), message.type == MessageType::KeyDown, 0);
            break;
        default:
            break;
        }
    }

    bool changed() const
    {
        std::error_code failed;
        const fs::file_time_type stamp = fs::last_write_time(m_moviePath, failed);
        return !failed && stamp != m_stamp;
    }

    void dropMovie()
    {
        if (m_movie != nullptr)
            m_movie->drop_ref();
        m_movie = nullptr;
        m_player.reset();
        g_valuePlayer = nullptr;
    }

    void shutdown()
    {
        gameswf::set_render_handler(nullptr);
        gameswf::set_glyph_provider(nullptr);
        gameswf::set_text_field_hooks(nullptr);
        dropMovie();
        m_glyphs.reset();
        kz::clearFontMappings();
        m_handler.reset();
        kz::unregisterService<kz::graphics::MaterialManager>();
        m_materials.reset();
        // The pooled device buffers go while the device is there.
        kz::graphics::WinDX11VertexBuffer::clearCache();
        kz::graphics::WinDX11FaceBufferData::clearCache();
        delete m_files;
        m_files = nullptr;
        kz::unregisterService<kz::graphics::TextureManager>();
        kz::unregisterService<kz::graphics::RenderStateCache>();
        m_cache.reset();
        kz::unregisterService<kz::graphics::Renderer>();
        m_renderer.reset();
        kz::unregisterService<kz::graphics::Display>();
        m_display.reset();
        if (!m_saved.empty())
            fs::current_path(m_saved);
        std::error_code ignored;
        if (!m_folder.empty())
            fs::remove_all(m_folder, ignored);
    }

    kz::ServiceRegistry m_registry;
    fs::path m_folder, m_saved, m_moviePath;
    fs::file_time_type m_stamp;
    std::unique_ptr<kz::graphics::WinDX11Display> m_display;
    std::unique_ptr<kz::graphics::WinDX11Renderer> m_renderer;
    std::unique_ptr<kz::graphics::WinDX11RenderStateCache> m_cache;
    menuview::MenuDeviceTextures m_textures;
    kz::graphics::WinDX11GraphicsBackEnd m_backEnd;
    std::unique_ptr<kz::graphics::MaterialManager> m_materials;
    kz::file::FileManager* m_files = nullptr;
    std::unique_ptr<kz::render_handler_kz> m_handler;
    std::unique_ptr<gameswf::glyph_freetype_provider> m_glyphs;
    std::unique_ptr<gameswf::player> m_player;
    gameswf::root* m_movie = nullptr;
    int m_buttons = 0;
};

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: menuview <movie.swf> [--png <file> --frames <n>] [--natives <fixture.json>]"
                             " [--steps <steps.json>]\n");
        return 2;
    }
    kz::time::initClock();
    if (!options.natives.empty() && !loadNatives(options.natives))
        return 1;
    // Read before the viewer moves into its working folder.
    cJSON* steps = options.steps.empty() ? nullptr : readJson(options.steps);
    if (!options.steps.empty() && !cJSON_IsArray(steps)) {
        std::fprintf(stderr, "menuview: %s is not a JSON array of steps\n", options.steps.c_str());
        cJSON_Delete(steps);
        dropNatives();
        return 1;
    }
    MenuViewer viewer;
    bool ran = viewer.start(options) && viewer.load();
    if (ran && !options.png.empty())
        ran = viewer.writePng(options.png, options.frames, steps);
    else if (ran)
        viewer.run();
    cJSON_Delete(steps);
    dropNatives();
    return ran ? 0 : 1;
}
