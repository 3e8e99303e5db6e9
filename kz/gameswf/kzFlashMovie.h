#pragma once

#include "kz/input/kzMenuKeyStates.h"
#include "kz/swf/as_value.h"

#include <cstdint>
#include <list>
#include <vector>

namespace gameswf {
class character;
class root;
} // namespace gameswf

namespace kz {

class FlashMenuHost;
namespace VideoDecoder {
class Video;
}

// One loaded menu movie: its root in the host's player, the mouse and key state handed to it,
// advancing and drawing, the videos its clips play, and calls into its functions by path.
class FlashMovie {
public:
    // Takes over the root's reference.
    FlashMovie(gameswf::root* movie, FlashMenuHost* host);
    ~FlashMovie();
    FlashMovie(const FlashMovie&) = delete;
    FlashMovie& operator=(const FlashMovie&) = delete;

    FlashMenuHost* getHost() const { return m_host; }
    gameswf::root* getRoot() const { return m_root; }
    float getFrameRate() const;

    void advance(float seconds);
    // The texture drawn into; null without a root.
    void* display();
    void setViewport(int x, int y, int width, int height);

    void setMousePosition(int x, int y);
    void pressMouseButton(int button);
    void releaseMouseButton(int button);
    void setMouseWheel(int delta);
    // Names the controller as the latest key report; the movie hears the key only when its state
    // changes (codes 0..255, controllers 0..3).
    void setKeyState(int keyCode, bool down, int controller);
    // Which keys the movie was last told are down. A reload copies them into the new movie, so
    // that a key held across it is not pressed again.
    const MenuKeyStates& getKeyStates() const { return m_keys; }
    void setKeyStates(const MenuKeyStates& keys) { m_keys = keys; }
    void setBackgroundOpaque(bool opaque) { m_backgroundOpaque = opaque ? 1 : 0; }
    bool isBackgroundOpaque() const { return m_backgroundOpaque != 0; }

    // Videos: "loadVideo" adds one for a clip; each frame they move by the step.
    void addVideo(VideoDecoder::Video* video) { m_videos.push_back(video); }
    void updateVideos(float seconds);
    // Clears the owning clip's slot, destroys the video and drops it; nothing when it is not here.
    void removeVideo(VideoDecoder::Video* video);
    int getVideoCount() const { return static_cast<int>(m_videos.size()); }
    // The release callback "loadVideo" puts on a clip.
    static void onVideoClipReleased(gameswf::character* clip, void* context);

    // Calls the function at the dotted path with the root clip as `this`; undefined when the path
    // resolves to nothing.
    gameswf::as_value callFunction(const char* path, const std::vector<gameswf::as_value>& args);
    gameswf::as_value callFunction(const char* path, const gameswf::as_value* args, int count);
    gameswf::as_value callFunction(const char* path);
    gameswf::as_value callFunction(const char* path, const gameswf::as_value& a0);
    gameswf::as_value callFunction(const char* path, const gameswf::as_value& a0, const gameswf::as_value& a1);
    gameswf::as_value callFunction(const char* path, const gameswf::as_value& a0, const gameswf::as_value& a1,
                                   const gameswf::as_value& a2);

    // The movie a root belongs to (its user data), or null.
    static FlashMovie* fromRoot(const gameswf::root* movie);

private:
    struct MouseSet {
        int32_t x[2] = {0, 0};
        int32_t y[2] = {0, 0};
        int32_t buttons[2] = {0, 0};
        int32_t wheel[2] = {0, 0};
    };

    FlashMenuHost* m_host;
    gameswf::root* m_root;
    MouseSet m_mouse;
    int m_activeSet = 0;
    std::list<VideoDecoder::Video*> m_videos;
    uint8_t m_backgroundOpaque = 1;
    MenuKeyStates m_keys;
};

} // namespace kz
