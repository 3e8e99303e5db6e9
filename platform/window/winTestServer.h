#pragma once

#include <string>

// A private virtual X server for tests that drive the game window: started on a free display
// number, stopped (and waited for) when the object goes.
namespace platform::window {

class TestXServer {
public:
    TestXServer() = default;
    ~TestXServer();
    TestXServer(const TestXServer&) = delete;
    TestXServer& operator=(const TestXServer&) = delete;

    // Starts the virtual server with keyboard auto-repeat after repeatDelayMs, every
    // repeatIntervalMs, and one screen of the given size (the only display mode it lists). False,
    // with the reason in error, when it is not installed or does not come up within timeoutMs.
    bool start(int repeatDelayMs, int repeatIntervalMs, int timeoutMs, std::string& error, int screenWidth = 640,
               int screenHeight = 480);
    void stop();

    bool isRunning() const { return m_pid > 0; }
    // ":N" once started.
    const std::string& displayName() const { return m_displayName; }

private:
    int m_pid = -1;
    std::string m_displayName;
};

} // namespace platform::window
