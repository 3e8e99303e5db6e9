#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform::sound {

// Speaker layouts an output can be opened with.
enum class Layout : int32_t { Mono = 1, Stereo = 2, Quad = 3, Surround51 = 5, Surround71 = 6 };

// Sample formats a loopback output renders.
enum class SampleFormat : int32_t { Float32 = 0, Int16 = 1 };

// Where output goes. Devices is the default; tests choose Loopback (rendered on demand by
// Output::render), None (no device at all) or Silent: the devices with the library's null output
// counted as one, which the library mixes on its own thread as it does a sound card, so that the
// threads feeding an output run as they do on a machine with sound, heard nowhere.
enum class OutputKind : int32_t { Devices = 0, Loopback = 1, None = 2, Silent = 3 };

struct LoopbackSettings {
    int32_t m_rate = 48000;
    SampleFormat m_format = SampleFormat::Float32;
    // What the device reports as its own layout.
    Layout m_layout = Layout::Stereo;
    // Bit (1 << layout) set: opening with that layout is refused.
    uint32_t m_refusedLayouts = 0;
    // Set: the sound service renders the loopback itself, as much at each of its updates as the
    // update's step, and hands every render here (interleaved frames in the format above) on the
    // updating thread: a whole game heard by a test.
    std::function<void(const void* samples, int32_t frames, int32_t channels)> m_heard;
};

// Chooses the output that later opens use (a test installs its loopback before initialising).
void selectOutput(OutputKind kind, const LoopbackSettings& loopback = LoopbackSettings());
OutputKind getSelectedOutput();
const LoopbackSettings& getLoopbackSettings();

// Names of the playback outputs; the library's null and wave-file outputs are left out, the null
// one kept with Silent selected. With the loopback selected there is one ("Loopback"); with None
// there are none.
std::vector<std::string> getPlaybackDeviceNames();
std::vector<std::string> getCaptureDeviceNames();

// One open output and its mixing context: the only place the sound library's device and context
// live. At most one is open in the process; it becomes the current context while it is.
class Output {
public:
    enum class OpenResult { Ok, LayoutRefused, Failed };

    Output() = default;
    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // Opens the selected output with the layout; Ok also means it is current.
    OpenResult open(Layout layout);
    void close();
    bool isOpen() const { return m_device != nullptr; }
    bool isLoopback() const { return m_loopback; }
    int32_t getRate() const { return m_rate; }
    int32_t getChannels() const { return m_channels; }
    // The layout the device itself prefers (the loopback's configured one; stereo for devices).
    static Layout getPreferredLayout();

    // Loopback only: renders `frames` frames into `buffer` (interleaved, getChannels() samples a
    // frame) in the loopback's format. The render hook runs first, once per call. Frames rendered
    // so far give the loopback's clock.
    bool render(void* buffer, int32_t frames);
    int64_t getRenderedFrames() const { return m_renderedFrames; }
    void setRenderHook(std::function<void(int32_t frames)> hook) { m_renderHook = std::move(hook); }

    // The listener, in the engine's left-handed coordinates (x right, y up, z forward).
    void setListener(const float position[3], const float velocity[3], const float forward[3], const float up[3]);

    // The open output, for tests that render it; null when none is open.
    static Output* getOpen();

private:
    void* m_device = nullptr;
    void* m_context = nullptr;
    bool m_loopback = false;
    int32_t m_rate = 0;
    int32_t m_channels = 0;
    int64_t m_renderedFrames = 0;
    std::function<void(int32_t)> m_renderHook;
};

// Channels of a layout.
int32_t getLayoutChannels(Layout layout);

} // namespace platform::sound
