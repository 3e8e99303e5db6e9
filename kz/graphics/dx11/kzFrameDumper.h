#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace gfx {
class Texture;
}

namespace kz::graphics {

class Texture;
class WinDX11Renderer;

// Writes every n-th shown frame of the renderer's swap chain as "frame_NNNNNN.png" (the frame's
// number among the shown ones, from 0) into a folder, so that a run without a screen leaves
// pictures of what it drew.
class FrameDumper {
public:
    static constexpr uint32_t kDefaultEvery = 60;

    // Watches the renderer's swap chain from now on; the folder is made when missing.
    FrameDumper(WinDX11Renderer& renderer, std::string folder, uint32_t every);
    // Stops watching. Goes before the renderer.
    ~FrameDumper();
    FrameDumper(const FrameDumper&) = delete;
    FrameDumper& operator=(const FrameDumper&) = delete;

    // From ZORVAN_FRAME_DUMP=folder and ZORVAN_FRAME_DUMP_EVERY=n (default 60); null when the
    // folder is not given or the renderer has no swap chain.
    static std::unique_ptr<FrameDumper> fromEnvironment(WinDX11Renderer& renderer);
    // A positive decimal count; anything else gives the default.
    static uint32_t parseEvery(const char* text);

    // The shown buffer copied into a CPU texture of red, green, blue and alpha bytes, opaque as a
    // window shows it (one reference for the caller); null when it cannot be read. On the thread
    // that presents.
    static Texture* copyShown(WinDX11Renderer& renderer, gfx::Texture* buffer0);

    uint32_t getShownFrames() const { return m_shown; }
    uint32_t getWrittenFrames() const { return m_written; }
    // While held, no frame is written (the shown frames go on counting): a run whose pictures
    // matter only at some moments does not pay for the others. From any thread.
    void setHeld(bool held) { m_held.store(held, std::memory_order_relaxed); }

private:
    void onPresent(gfx::Texture* buffer0);
    bool write(gfx::Texture* buffer0, uint32_t frame);

    WinDX11Renderer& m_renderer;
    std::string m_folder;
    uint32_t m_every;
    int m_observer = 0;
    uint32_t m_shown = 0;
    uint32_t m_written = 0;
    std::atomic<bool> m_held{false};
};

} // namespace kz::graphics
