/*
 * Shows a single back-buffer texture in an X11 window through EGL. After construction, open must
 * succeed before anything is presented, because it creates the window surface and the buffer.
 * present then tests whether the window is hidden, runs the observers, blits the buffer in show
 * and waits for the next tick if asked. Without an X display there is no surface: drawing is
 * skipped, while observers and pacing still work. The context lock guards the description, the
 * buffer and the full-screen flag once the chain is open, and is released during waits.
 */
#include "platform/gfx/gl/glDevice.h"
#include "platform/gfx/record/recordDevice.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <thread>

namespace gfx::gl {

GlSwapChain::GlSwapChain(GlDevice& device, const SwapChainDesc& desc) : m_device(&device), m_desc(desc) {}

GlSwapChain::~GlSwapChain()
{
    // There is no surface when the device has no X display or when open failed before making one.
    if (m_surface != EGL_NO_SURFACE) {
        std::lock_guard<std::recursive_mutex> guard(m_device->context().lock());
        eglDestroySurface(m_device->share().display(), m_surface);
    }
}

Result GlSwapChain::open()
{
    uint32_t width = 0, height = 0;
    ::Display* x = m_device->share().xDisplay();
    if (x) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(x, m_desc.output.window, &attributes))
            return Result::InvalidArg;
        width = uint32_t(attributes.width);
        height = uint32_t(attributes.height);
    }
    // Runs before the surface is made, so a refused description leaves nothing to undo. Without a
    // display the window size passed in is 0 by 0.
    const Result checked = record::checkSwapChainDesc(m_desc, width, height);
    if (checked != Result::Ok)
        return checked;
    if (x) {
        m_surface = eglCreateWindowSurface(m_device->share().display(), m_device->share().windowConfig(), m_desc.output.window, nullptr);
        if (m_surface == EGL_NO_SURFACE) {
            log(LogLevel::Error, "cannot make a surface on window 0x%lx (EGL error 0x%x)", m_desc.output.window,
                eglGetError());
            return Result::Failed;
        }
        // occluded depends on the visibility events selected here. The call replaces the event
        // mask this connection had on the window, so a type dropped from it stops arriving.
        XSelectInput(x, m_desc.output.window, VisibilityChangeMask | StructureNotifyMask);
        XFlush(x);
    }
    return m_device->createTexture(record::backBufferDesc(m_desc.width, m_desc.height, m_desc.format), nullptr,
                                   m_buffer);
}

bool GlSwapChain::occluded()
{
    ::Display* x = m_device->share().xDisplay();
    if (!x)
        return false;
    // Empties the connection's whole event queue without blocking. The last visibility state wins,
    // and events of other types are discarded.
    while (XPending(x)) {
        XEvent event;
        XNextEvent(x, &event);
        if (event.type == VisibilityNotify)
            m_visibility = event.xvisibility.state;
    }
    XWindowAttributes attributes;
    // A window whose attributes cannot be read counts as hidden.
    if (!XGetWindowAttributes(x, m_desc.output.window, &attributes))
        return true;
    // IsViewable also fails when an ancestor of the window is unmapped.
    return attributes.map_state != IsViewable || m_visibility == VisibilityFullyObscured;
}

void GlSwapChain::waitForTick()
{
    using namespace std::chrono;
    constexpr auto kTick = nanoseconds(1000000000 / 60);
    const auto now = steady_clock::now().time_since_epoch();
    // Rounds up to the next multiple of kTick since the clock's epoch, so waits fall on a fixed
    // grid and do not drift with the caller's work. With a tick of 16666666 ns, a time of 40000000
    // ns gives 40000000 / 16666666 = 2, and the sleep ends at 3 ticks, 49999998 ns. A time exactly
    // on a tick waits one full tick.
    std::this_thread::sleep_until(steady_clock::time_point((now / kTick + 1) * kTick));
}

// Expects the context lock to be held and the context to be current. It binds the same context to
// the window surface for the blit, then restores the earlier draw surface.
void GlSwapChain::show(uint64_t context)
{
    auto* buffer = static_cast<GlTexture*>(m_buffer.get());
    m_device->awaitWrites(buffer->gl, context);
    const EGLDisplay display = m_device->share().display();
    const EGLContext current = eglGetCurrentContext();
    const EGLSurface previous = eglGetCurrentSurface(EGL_DRAW);
    if (!eglMakeCurrent(display, m_surface, m_surface, current)) {
        log(LogLevel::Error, "cannot draw into the window (EGL error 0x%x)", eglGetError());
        return;
    }
    EGLint width = 0, height = 0;
    // Asked on each present, because the window can change size without the buffer being resized.
    eglQuerySurface(display, m_surface, EGL_WIDTH, &width);
    eglQuerySurface(display, m_surface, EGL_HEIGHT, &height);
    const GLuint read = m_device->attachmentFramebuffer(*buffer, 0, 0, false);
    if (read) {
        // The scissor test would clip the blit and GL_FRAMEBUFFER_SRGB could convert its colours,
        // so both are turned off. These direct GL calls bypass the context object, hence
        // forgetState afterwards.
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_FRAMEBUFFER_SRGB);
        glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        m_device->context().forgetState();
        // Row 0 of the buffer is the top; the window's framebuffer counts rows from the bottom.
        const bool scaled = uint32_t(width) != m_desc.width || uint32_t(height) != m_desc.height;
        // The destination's y range runs from height down to 0, which turns the image over during
        // the copy. Framebuffer 0 is the window surface bound above. Equal sizes copy texel for
        // texel; a 1280x720 buffer in a 1920x1080 window is stretched with linear filtering.
        glBlitNamedFramebuffer(read, 0, 0, 0, GLint(m_desc.width), GLint(m_desc.height), 0, height, width, 0,
                               GL_COLOR_BUFFER_BIT, scaled ? GL_LINEAR : GL_NEAREST);
        glDeleteFramebuffers(1, &read);
    }
    // The swap must not wait for the display, since the lock is held here and waitForTick does the
    // pacing later. The interval applies to the currently bound surface, so it is set after
    // eglMakeCurrent.
    eglSwapInterval(display, 0);
    eglSwapBuffers(display, m_surface);
    // The image reaches the server before present returns, as a later read of the window expects.
    XSync(m_device->share().xDisplay(), False);
    eglMakeCurrent(display, previous, previous, current);
    m_device->checkErrors("present");
}

Result GlSwapChain::present(uint32_t interval, bool testOnly)
{
    if (interval > 1)
        return Result::InvalidArg;
    bool hidden = false;
    {
        // Held only for the test, so other threads can use the context while this one sleeps
        // below.
        std::lock_guard<std::recursive_mutex> guard(m_device->context().lock());
        hidden = occluded();
    }
    // A window that shows nothing keeps the pace of one that does, rather than spinning its caller.
    if (hidden || testOnly) {
        if (interval == 1)
            waitForTick();
        // A test-only call ends here as well: it reports visibility and keeps the pace, but
        // neither runs observers nor draws.
        return hidden ? Result::Occluded : Result::Ok;
    }
    // Observers may use the context themselves, so they run outside its lock.
    notifyPresentObservers(m_buffer.get());
    {
        std::lock_guard<std::recursive_mutex> guard(m_device->context().lock());
        const uint64_t context = m_device->makeCurrent();
        if (m_surface != EGL_NO_SURFACE)
            show(context);
    }
    if (interval == 1)
        waitForTick();
    return Result::Ok;
}

Result GlSwapChain::buffer(uint32_t index, Ref<Texture>& out)
{
    std::lock_guard<std::recursive_mutex> guard(m_device->context().lock());
    out.reset();
    // There is one texture whatever bufferCount says, so 0 is the sole valid index. The reference
    // handed out makes resizeBuffers refuse until it is released.
    if (index != 0)
        return Result::InvalidArg;
    out = m_buffer;
    return Result::Ok;
}

SwapChainDesc GlSwapChain::desc() const
{
    std::lock_guard<std::recursive_mutex> guard(m_device->context().lock());
    return m_desc;
}

Result GlSwapChain::resizeBuffers(uint32_t count, uint32_t width, uint32_t height, Format format)
{
    std::lock_guard<std::recursive_mutex> guard(m_device->context().lock());
    // Changes are made on a copy, so a refusal or a failed allocation leaves the current
    // description intact. A count of 0 and Format::Unknown mean "keep the present value".
    SwapChainDesc next = m_desc;
    next.bufferCount = count ? count : m_desc.bufferCount;
    next.width = width;
    next.height = height;
    next.format = format == Format::Unknown ? m_desc.format : format;
    // The present buffer size stands in for the window size when there is no display or the query
    // fails.
    uint32_t windowWidth = m_desc.width, windowHeight = m_desc.height;
    if (::Display* x = m_device->share().xDisplay()) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(x, m_desc.output.window, &attributes)) {
            windowWidth = uint32_t(attributes.width);
            windowHeight = uint32_t(attributes.height);
        }
    }
    if (record::checkSwapChainDesc(next, windowWidth, windowHeight) != Result::Ok)
        return Result::InvalidArg;
    // The buffers may only be replaced when nobody else holds them.
    if (m_buffer && m_buffer->refCount() > 1) {
        log(LogLevel::Warning, "refused: resizing buffers that are still referenced");
        return Result::InvalidCall;
    }
    // The new texture is created before the old one is let go, so on failure the chain still has a
    // usable buffer.
    Ref<Texture> replacement;
    const Result made = m_device->createTexture(record::backBufferDesc(next.width, next.height, next.format), nullptr,
                                                replacement);
    if (made != Result::Ok)
        return made;
    m_buffer = replacement;
    m_desc = next;
    return Result::Ok;
}

Result GlSwapChain::resizeTarget(const Mode& mode)
{
    std::lock_guard<std::recursive_mutex> guard(m_device->context().lock());
    if (!mode.width || !mode.height)
        return Result::InvalidArg;
    if (::Display* x = m_device->share().xDisplay()) {
        // Resizes only the window. The buffer keeps its size, and show scales it until
        // resizeBuffers is called.
        XResizeWindow(x, m_desc.output.window, mode.width, mode.height);
        XFlush(x);
    }
    return Result::Ok;
}

Result GlSwapChain::setFullscreen(bool fullscreen)
{
    std::lock_guard<std::recursive_mutex> guard(m_device->context().lock());
    if (::Display* x = m_device->share().xDisplay()) {
        // Full screen is the window manager's full-screen state; the image is scaled, no mode changes.
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = m_desc.output.window;
        event.xclient.message_type = XInternAtom(x, "_NET_WM_STATE", False);
        event.xclient.format = 32;
        // In the _NET_WM_STATE message, 1 adds the state and 0 removes it; l[2] stays 0 because no
        // second state is changed, and l[3] = 1 marks the sender as an ordinary application.
        event.xclient.data.l[0] = fullscreen ? 1 : 0;
        event.xclient.data.l[1] = long(XInternAtom(x, "_NET_WM_STATE_FULLSCREEN", False));
        event.xclient.data.l[3] = 1;
        // Sent to the root window with the substructure masks, which is where a window manager
        // listens for such requests.
        XSendEvent(x, DefaultRootWindow(x), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        XFlush(x);
    }
    // Records what was requested; no reply from the window manager is awaited.
    m_fullscreen = fullscreen;
    return Result::Ok;
}

bool GlSwapChain::fullscreen() const
{
    std::lock_guard<std::recursive_mutex> guard(m_device->context().lock());
    return m_fullscreen;
}

} // namespace gfx::gl
