#pragma once

// The game's window on a private X server whose one screen (and display mode) is the given size,
// with the player's graphics file asking for that mode windowed and the frame dumper writing every
// n-th shown frame into documents/frames: what a test of the game on a display sets up before it
// plays the program in-process (tests/support/PlayedRace.h, laid out under documents/run). The
// OpenGL device draws; the settings, the server and the variables are put back when it ends.
// Headless, the same game has no display at all: no server, DISPLAY empty, the desktop the given
// size, and the device draws into its own back buffer, which the dumper writes as it does the
// window's.

#include "platform/gfx/gfx.h"
#include "platform/window/winTestServer.h"
#include "tests/support/DocumentsOverride.h"
#include "tests/support/EnvironmentValue.h"
#include "tests/support/HeadlessSize.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace zvtest {

class WindowedGame {
public:
    WindowedGame(const std::string& name, uint32_t width, uint32_t height, bool headless = false)
        : m_documents(name), m_width(width), m_height(height), m_headlessRun(headless)
    {
    }
    ~WindowedGame() { gfx::setSettings(gfx::settingsFromEnvironment()); }
    WindowedGame(const WindowedGame&) = delete;
    WindowedGame& operator=(const WindowedGame&) = delete;

    // False with the reason when no device or no server could be had.
    bool start(uint32_t dumpEvery, std::string& error)
    {
        // The program's tests run on the record device: this one draws.
        gfx::setSettings(gfx::Settings{});
        // A headless device keeps the driver loaded past the window's display (see the device
        // layer's own window test).
        gfx::FeatureLevel level;
        if (gfx::createDevice(gfx::DriverKind::Hardware, nullptr, 0, m_headless, level) != gfx::Result::Ok) {
            error = "no headless device";
            return false;
        }
        if (m_headlessRun)
            m_size = std::make_unique<HeadlessSize>(m_width, m_height);
        else if (!m_server.start(500, 30, 10000, error, int(m_width), int(m_height)))
            return false;
        namespace fs = std::filesystem;
        const fs::path config = m_documents.root() / "Halvorn" / "Zorvan Quellion Brimmel Edition" / "Config";
        fs::create_directories(config);
        std::ofstream(config / "conf_graphic.xml") << "<GraphicConfig>\n    <Window width=\"" << m_width
                                                    << "\" height=\"" << m_height << "\" fullscreen=\"0\"/>\n</GraphicConfig>\n";
        fs::create_directories(runFolder());
        m_display =
            std::make_unique<EnvironmentValue>("DISPLAY", m_headlessRun ? std::string() : m_server.displayName());
        m_dump = std::make_unique<EnvironmentValue>("ZORVAN_FRAME_DUMP", frames().string());
        m_every = std::make_unique<EnvironmentValue>("ZORVAN_FRAME_DUMP_EVERY", std::to_string(dumpEvery));
        return true;
    }

    // Where PlayedRace lays the game out, and where the frame dumper writes.
    std::filesystem::path runFolder() const { return m_documents.root() / "run"; }
    std::filesystem::path frames() const { return m_documents.root() / "frames"; }
    const std::filesystem::path& root() const { return m_documents.root(); }
    uint32_t width() const { return m_width; }
    uint32_t height() const { return m_height; }

private:
    DocumentsOverride m_documents;
    uint32_t m_width;
    uint32_t m_height;
    bool m_headlessRun;
    std::unique_ptr<HeadlessSize> m_size;
    gfx::Ref<gfx::Device> m_headless;
    platform::window::TestXServer m_server;
    std::unique_ptr<EnvironmentValue> m_display;
    std::unique_ptr<EnvironmentValue> m_dump;
    std::unique_ptr<EnvironmentValue> m_every;
};

} // namespace zvtest
