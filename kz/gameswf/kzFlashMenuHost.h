#pragma once

#include "kz/base/kzHashKey.h"
#include "kz/base/kzString.h"

#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

namespace gameswf {
class glyph_freetype_provider;
class player;
class render_handler;
struct fn_call;
using as_c_function_ptr = void (*)(const fn_call& call);
} // namespace gameswf

namespace kz {

class DBNode;
class FlashMovie;

namespace soundsystem {
class Source;
}
namespace VideoDecoder {
class Video;
}

// The case-respecting hash the host keys its string and tree functions by.
uint32_t menuNameHash(const char* name);

// Owns the menu player for a group of movies, answers the engine's built-in natives and carries the
// movies' sound requests to the sound service. The first host of the process also sets the kit up
// (the engine as the kit's host: files, textures and thread names; native tweening); a host that
// finds no render handler or glyph provider installed installs one (the handler over the registered
// renderer) for its own life.
class FlashMenuHost {
public:
    struct SoundParameter {
        String name;
        float value = 0.0f;
    };
    // A play request (play 1) or a stop request (play 0, only the id). An empty id means none.
    struct SoundRequest {
        HashKey event;
        HashKey id;
        float volume = 1.0f;
        uint8_t play = 0;
        uint8_t flag = 0;
        std::vector<SoundParameter> parameters;
    };
    using StringFunction = String (*)(const char* argument);
    // The tree is the caller's.
    using TreeFunction = DBNode* (*)(const String& argument);
    // Opens a video file (null when it cannot); the host's video factory.
    using VideoFactory = VideoDecoder::Video* (*)(const char* fileName);

    FlashMenuHost();
    ~FlashMenuHost();
    FlashMenuHost(const FlashMenuHost&) = delete;
    FlashMenuHost& operator=(const FlashMenuHost&) = delete;

    gameswf::player* getPlayer() const { return m_player.get(); }
    // A movie for the file, or null when the player loads nothing.
    FlashMovie* loadMovie(const char* name);
    // A new player, then the old one deleted; natives stay registered.
    void recreatePlayer();

    static void registerNativeFunction(const char* name, gameswf::as_c_function_ptr function);
    // False (with a log line) when another name with the same hash is already registered here.
    bool registerStringFunction(const char* name, StringFunction handler);
    bool registerTreeFunction(const char* name, TreeFunction handler);
    StringFunction findStringFunction(const char* name) const;
    TreeFunction findTreeFunction(const char* name) const;

    void queueSoundRequest(const SoundRequest& request);
    // Runs every queued request, newest first (main thread, between frames).
    void processSoundRequests();
    int getSoundRequestCount() const { return static_cast<int>(m_soundRequests.size()); }
    // The source kept under an instance id, or null.
    soundsystem::Source* findSource(const char* id) const;

    VideoDecoder::Video* openVideo(const char* fileName) const { return m_videoFactory(fileName); }
    // Tests replace the factory with a double.
    void setVideoFactory(VideoFactory factory) { m_videoFactory = factory; }

    // The controller of the latest key report of any movie (process-wide, 0 at first).
    static int getControllerIndex();
    static void setControllerIndex(int controller);

private:
    struct NamedFunction {
        String name;
        void* function = nullptr;
    };
    bool registerFunction(std::unordered_map<uint32_t, NamedFunction>& map, const char* name, void* handler,
                          gameswf::as_c_function_ptr trampoline);
    static void* findFunction(const std::unordered_map<uint32_t, NamedFunction>& map, const char* name);
    void runPlayRequest(const SoundRequest& request);
    void runStopRequest(const SoundRequest& request);
    void dropSource(uint32_t idHash);

    std::vector<SoundRequest> m_soundRequests;
    std::unordered_map<uint32_t, soundsystem::Source*> m_sources;
    std::unique_ptr<gameswf::player> m_player;
    // The render handler this host made and installed, if any.
    std::unique_ptr<gameswf::render_handler> m_renderHandler;
    // The glyph provider this host made and installed, if any.
    std::unique_ptr<gameswf::glyph_freetype_provider> m_glyphProvider;
    VideoFactory m_videoFactory;
    std::unordered_map<uint32_t, NamedFunction> m_stringFunctions;
    std::unordered_map<uint32_t, NamedFunction> m_treeFunctions;
};

// The kit's file opener: the whole file through the engine's file manager; false when it cannot be
// opened or read.
bool openMenuFile(const char* name, std::vector<uint8_t>& contents);

// The built-in natives every host answers (video, text, fonts, controller and sound).
void registerBuiltInNatives();

} // namespace kz
