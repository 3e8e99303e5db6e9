/*
 * Checks what a swap chain puts on show, first by reading buffer 0 back on the Record and Gl
 * backends, then by presenting into a real window on an X server the test starts itself. Both
 * paint the upper half red and the lower half blue, so a flipped image is told from a right one.
 * The window test goes on to unmap, remap and resize the window, and waits for the matching X
 * event after each request before it looks at the result.
 */
#include "GfxTestSupport.h"

#include "platform/window/winTestServer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

using namespace gfx;
using gfxtest::Backend;

namespace {

// Fills a rectangle of a texture with a colour through a cleared source texture and a region copy.
void paint(Device& device, Texture* destination, uint32_t y, uint32_t height, const float colour[4])
{
    // The source is as wide as the destination and height rows tall, so the copy lays a full band
    // from row y: y 24 and height 24 cover rows 24 to 47. A failed ASSERT returns from paint
    // alone, and the caller goes on.
    TextureDesc desc;
    desc.width = destination->desc().width;
    desc.height = height;
    desc.format = destination->desc().format;
    desc.bindFlags = Bind::RenderTarget | Bind::ShaderResource;
    Ref<Texture> source;
    ASSERT_EQ(device.createTexture(desc, nullptr, source), Result::Ok);
    Ref<TargetView> view;
    ASSERT_EQ(device.createTargetView(source.get(), nullptr, view), Result::Ok);
    device.immediateContext()->clearTarget(view.get(), colour);
    device.immediateContext()->copyRegion(destination, 0, 0, y, 0, source.get(), 0, nullptr);
}

const float kRed[4] = {1, 0, 0, 1};
const float kBlue[4] = {0, 0, 1, 1};

class BackBuffer : public testing::TestWithParam<Backend> {};

TEST_P(BackBuffer, IsACopySource)
{
    SwapChainDesc desc;
    desc.width = 64;
    desc.height = 48;
    Ref<SwapChain> chain;
    Ref<Device> device;
    FeatureLevel level;
    const DriverKind kind = GetParam() == Backend::Record ? DriverKind::Reference : DriverKind::Hardware;
    ASSERT_EQ(createDeviceAndSwapChain(kind, nullptr, 0, desc, chain, device, level), Result::Ok);
    Ref<Texture> buffer0;
    ASSERT_EQ(chain->buffer(0, buffer0), Result::Ok);
    paint(*device, buffer0.get(), 0, 24, kRed);
    paint(*device, buffer0.get(), 24, 24, kBlue);
    const std::vector<uint8_t> texels = gfxtest::readBack(*device, buffer0.get(), 0);
    ASSERT_EQ(texels.size(), 64u * 48 * 4);
    EXPECT_EQ(texels[0], 255);
    EXPECT_EQ(texels[2], 0);
    // The last texel starts at byte (47 * 64 + 63) * 4 = 12284; its blue byte is at offset 2 and
    // must be full.
    EXPECT_EQ(texels[(47 * 64 + 63) * 4 + 2], 255);
    EXPECT_EQ(texels[(47 * 64 + 63) * 4 + 0], 0);
    // What the observers see is buffer 0 before it is shown.
    std::vector<uint8_t> observed;
    chain->addPresentObserver([&](Texture* shown) { observed = gfxtest::readBack(*device, shown, 0); });
    EXPECT_EQ(chain->present(0, false), Result::Ok);
    EXPECT_EQ(observed, texels);
}

INSTANTIATE_TEST_SUITE_P(Devices, BackBuffer, testing::Values(Backend::Record, Backend::Gl), gfxtest::backendName);

// Takes structure events of the window off the queue until one of the wanted type comes, dropping
// the others. There is no timeout, so the window must have StructureNotifyMask selected and the
// event must be one that a request already made will cause.
void waitForEvent(::Display* x, Window window, int type)
{
    XEvent event;
    do
        XWindowEvent(x, window, StructureNotifyMask, &event);
    while (event.type != type);
}

TEST(X11Present, WindowShowsBufferZeroTheRightWayUpAndOccludesWhenUnmapped)
{
    // A headless device first keeps the driver loaded past the window's display, so that what the
    // driver keeps is reported under its own name (and suppressed) instead of an unloaded module.
    Ref<Device> headless = gfxtest::makeDevice(Backend::Gl);
    platform::window::TestXServer server;
    std::string error;
    ASSERT_TRUE(server.start(500, 30, 10000, error)) << error;
    ::Display* x = XOpenDisplay(server.displayName().c_str());
    ASSERT_NE(x, nullptr);
    const Window window = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 64, 48, 0, 0, 0);
    // Selected before the window is mapped, or the MapNotify waited for below would not be sent to
    // this client.
    XSelectInput(x, window, StructureNotifyMask);
    XMapWindow(x, window);
    waitForEvent(x, window, MapNotify);

    SwapChainDesc desc;
    desc.output.displayName = server.displayName();
    desc.output.window = window;
    Ref<SwapChain> chain;
    Ref<Device> device;
    FeatureLevel level;
    const gfxtest::OpenGlSettings openGl;
    ASSERT_EQ(createDeviceAndSwapChain(DriverKind::Hardware, nullptr, 0, desc, chain, device, level), Result::Ok);
    // A size of 0 takes the window's.
    EXPECT_EQ(chain->desc().width, 64u);
    EXPECT_EQ(chain->desc().height, 48u);
    Ref<Texture> buffer0;
    ASSERT_EQ(chain->buffer(0, buffer0), Result::Ok);
    paint(*device, buffer0.get(), 0, 24, kRed);
    paint(*device, buffer0.get(), 24, 24, kBlue);
    buffer0.reset();
    // Presents from two threads in turn: the window's surface is bound by one thread at a time.
    Result fromOther = Result::Failed;
    std::thread other([&] { fromOther = chain->present(0, false); });
    other.join();
    EXPECT_EQ(fromOther, Result::Ok);
    ASSERT_EQ(chain->present(0, false), Result::Ok);
    XSync(x, False);

    XImage* image = XGetImage(x, window, 0, 0, 64, 48, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    std::vector<uint8_t> rgb(64 * 48 * 3);
    for (int py = 0; py < 48; ++py) {
        for (int px = 0; px < 64; ++px) {
            const unsigned long pixel = XGetPixel(image, px, py);
            uint8_t* out = &rgb[(size_t(py) * 64 + px) * 3];
            // The shifts fit a visual with red in bits 16 to 23, green in 8 to 15 and blue in 0 to
            // 7; 0xFF0000 becomes 255, 0, 0.
            out[0] = uint8_t((pixel & image->red_mask) >> 16);
            out[1] = uint8_t((pixel & image->green_mask) >> 8);
            out[2] = uint8_t(pixel & image->blue_mask);
            const bool top = py < 24;
            // Rows 0 to 23 must be red and 24 to 47 blue, each channel within 1 of its full or
            // zero value.
            ASSERT_GE(out[top ? 0 : 2], 254) << px << "," << py;
            ASSERT_LE(out[top ? 2 : 0], 1) << px << "," << py;
            ASSERT_LE(out[1], 1) << px << "," << py;
        }
    }
    XDestroyImage(image);
    const std::string path = gfxtest::outputPath("x11_present.png");
    EXPECT_TRUE(gfxtest::writePng(path, 64, 48, rgb)) << path;

    // Unmapped: present shows nothing and says so, and test presents follow until it is back.
    XUnmapWindow(x, window);
    waitForEvent(x, window, UnmapNotify);
    EXPECT_EQ(chain->present(0, false), Result::Occluded);
    EXPECT_EQ(chain->present(0, true), Result::Occluded);
    XMapWindow(x, window);
    waitForEvent(x, window, MapNotify);
    EXPECT_EQ(chain->present(0, true), Result::Ok);
    EXPECT_EQ(chain->present(1, false), Result::Ok);

    // resizeTarget acts on the window.
    Mode mode;
    // Differs from the window's 64 by 48, so an unchanged window fails the checks.
    mode.width = 80;
    mode.height = 60;
    EXPECT_EQ(chain->resizeTarget(mode), Result::Ok);
    waitForEvent(x, window, ConfigureNotify);
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(x, window, &attributes));
    EXPECT_EQ(attributes.width, 80);
    EXPECT_EQ(attributes.height, 60);

    // Released by hand, because as locals both would outlive the window and the display connection
    // closed below.
    chain.reset();
    device.reset();
    XDestroyWindow(x, window);
    XCloseDisplay(x);
}

} // namespace
