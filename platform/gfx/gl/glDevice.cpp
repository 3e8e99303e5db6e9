/*
 * Opens an EGL display for a device, makes one root OpenGL context and then gives each thread that
 * calls in a context sharing objects with that root. GlDevice::open drives the start: the share
 * picks a display, creates the root and registers itself, then the calling thread gets its context
 * and the driver's version and sample counts are read. Contexts are recorded twice, per thread and
 * per share, so that whichever ends first, the thread or the share, can release them. A
 * lock-guarded registry of serials links the two. Writes pass between contexts through fences kept
 * in the storage of each resource.
 */
#include "platform/gfx/gl/glDevice.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

namespace gfx::gl {

namespace {

// Live devices by serial, so that a thread's exit only touches devices that still exist.
std::mutex& registryLock()
{
    static std::mutex lock;
    return lock;
}

// Holds plain pointers without a reference, so use it only under registryLock(). Each share erases
// itself at the start of its destructor.
std::map<uint64_t, GlShare*>& registry()
{
    static std::map<uint64_t, GlShare*> devices;
    return devices;
}

// The X connections handed to EGL, kept open for the process's life. EGL keeps each display it
// makes for the process's life, keyed by the native display's address: a connection opened later
// at a closed one's address would be given the old EGL display, still bound to the closed
// connection (a window device made after another one's end crashed inside the X library).
void keepHandedToEgl(::Display* x)
{
    static std::mutex lock;
    static std::vector<::Display*> kept;
    std::lock_guard<std::mutex> guard(lock);
    kept.push_back(x);
}

// Both counters start at 1, which leaves 0 free: a share with serial 0 was never registered, and
// makeCurrent() returns 0 for failure.
std::atomic<uint64_t> g_nextSerial{1};
std::atomic<uint64_t> g_nextContextId{1};

struct ThreadContext {
    uint64_t serial = 0;
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    EGLSurface surface = EGL_NO_SURFACE;
    // Names the context in fences; never reused, unlike the context's handle.
    uint64_t id = 0;
};

// The contexts this thread made; released when the thread ends.
struct ThreadContexts {
    // One entry for each share this thread has used, found by a linear search on the serial.
    std::vector<ThreadContext> list;
    ~ThreadContexts()
    {
        // Held for the whole loop: a share's destructor must take this lock to unregister, so a
        // share found here cannot finish dying before forgetContext() returns. The order is
        // registryLock() first, then m_contextsLock; taking them the other way round could
        // deadlock.
        std::lock_guard<std::mutex> guard(registryLock());
        for (const ThreadContext& c : list) {
            auto found = registry().find(c.serial);
            if (found == registry().end())
                continue;
            // EGL puts off destroying a context while it is current, so it is unbound first.
            if (eglGetCurrentContext() == c.context)
                eglMakeCurrent(c.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            found->second->forgetContext(c.context);
        }
    }
};

thread_local ThreadContexts t_contexts;

void GLAPIENTRY debugOutput(GLenum source, GLenum type, GLuint, GLenum severity, GLsizei, const GLchar* message,
                            const void*)
{
    // Compiler messages reach the log once, in the failed shader object's own line.
    // Portability remarks concern other APIs' rules, not ours.
    if (severity == GL_DEBUG_SEVERITY_NOTIFICATION || source == GL_DEBUG_SOURCE_SHADER_COMPILER ||
        type == GL_DEBUG_TYPE_PORTABILITY)
        return;
    log(type == GL_DEBUG_TYPE_ERROR ? LogLevel::Error : LogLevel::Warning, "GL: %s", message);
}

// Matches whole words in a space-separated list. Looking for "EGL_KHR_image" in
// "EGL_KHR_image_base EGL_KHR_image", the first hit is followed by '_' and rejected, and the
// search goes on to the second, which ends at the terminator. A null list, as a failed query
// returns, counts as empty.
bool hasExtension(const char* list, const char* name)
{
    if (!list)
        return false;
    const size_t n = std::strlen(name);
    for (const char* p = std::strstr(list, name); p; p = std::strstr(p + 1, name)) {
        if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == 0))
            return true;
    }
    return false;
}

EGLDisplay softwareDeviceDisplay()
{
    // Querying with no display returns the client extensions, which can be read before any display
    // exists.
    if (!hasExtension(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS), "EGL_EXT_device_enumeration"))
        return EGL_NO_DISPLAY;
    EGLDeviceEXT devices[16];
    EGLint count = 0;
    if (!eglQueryDevicesEXT(16, devices, &count))
        return EGL_NO_DISPLAY;
    // The first device that reports itself as software wins; at most 16 are looked at.
    for (EGLint i = 0; i < count; ++i) {
        if (hasExtension(eglQueryDeviceStringEXT(devices[i], EGL_EXTENSIONS), "EGL_MESA_device_software"))
            return eglGetPlatformDisplayEXT(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr);
    }
    return EGL_NO_DISPLAY;
}

} // namespace

GlShare::GlShare(DriverKind kind) : m_kind(kind)
{
    // Read once here, so the root and every later context of this share agree on whether they are
    // debug contexts.
    m_check = settings().check;
}

GlShare::~GlShare()
{
    {
        // Unregistering comes first, in a scope of its own: it waits for a thread exit already
        // using this share, and later exits no longer find it. The lock is dropped before
        // m_contextsLock is taken below.
        std::lock_guard<std::mutex> guard(registryLock());
        registry().erase(m_serial);
    }
    if (m_display != EGL_NO_DISPLAY) {
        // Only the calling thread's binding can be undone from here. Entries in other threads'
        // lists stay behind, but their serial is never reused, so those threads skip them on exit.
        for (ThreadContext& c : t_contexts.list) {
            if (c.serial == m_serial && eglGetCurrentContext() == c.context)
                eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        }
        std::erase_if(t_contexts.list, [this](const ThreadContext& c) { return c.serial == m_serial; });
        std::lock_guard<std::mutex> guard(m_contextsLock);
        // Covers the contexts of all threads, not just this one's; those of ended threads were
        // already removed by forgetContext().
        for (const ThreadSurface& c : m_contexts) {
            eglDestroyContext(m_display, c.context);
            if (c.surface != EGL_NO_SURFACE)
                eglDestroySurface(m_display, c.surface);
        }
        if (m_root != EGL_NO_CONTEXT)
            eglDestroyContext(m_display, m_root);
        // The surfaceless and device displays are one per process and shared by every device.
        if (m_ownsDisplay)
            eglTerminate(m_display);
    }
    if (m_x && m_handedToEgl)
        keepHandedToEgl(m_x);
    else if (m_x)
        XCloseDisplay(m_x);
}

// With a window, opens a private X connection and picks the EGL config that matches the window's
// visual. Without one, takes the software device for Warp, or else the surfaceless platform with
// the default display as fallback. Whatever is set before a failure stays in the members for the
// destructor to clean up.
Result GlShare::initDisplay(const WindowTarget* window)
{
    if (window && window->window) {
        m_x = XOpenDisplay(window->displayName.empty() ? nullptr : window->displayName.c_str());
        if (!m_x) {
            log(LogLevel::Error, "cannot open X display '%s'", window->displayName.c_str());
            return Result::NotCurrentlyAvailable;
        }
        const char* forced = std::getenv("LIBGL_ALWAYS_SOFTWARE");
        // Copied because setenv may invalidate the pointer getenv returned. The variable only has
        // to be set while the display is made and initialised, and is then put back, or removed if
        // it was not there.
        const std::string before = forced ? forced : "";
        if (m_kind == DriverKind::Warp)
            setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        m_display = eglGetPlatformDisplayEXT(EGL_PLATFORM_X11_KHR, m_x, nullptr);
        // Set before the outcome is known: EGL has seen the connection even if initialisation
        // fails, so it must not be closed.
        m_handedToEgl = true;
        EGLint major = 0, minor = 0;
        const bool up = m_display != EGL_NO_DISPLAY && eglInitialize(m_display, &major, &minor);
        if (m_kind == DriverKind::Warp) {
            if (forced)
                setenv("LIBGL_ALWAYS_SOFTWARE", before.c_str(), 1);
            else
                unsetenv("LIBGL_ALWAYS_SOFTWARE");
        }
        if (!up)
            return Result::Unsupported;
        m_ownsDisplay = true;
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(m_x, window->window, &attributes))
            return Result::InvalidArg;
        const EGLint wanted[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_RED_SIZE, 8,
                                 EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_NONE};
        EGLConfig configs[64];
        EGLint count = 0;
        eglChooseConfig(m_display, wanted, configs, 64, &count);
        // A window surface needs a config whose native visual is the window's own, so the first
        // match in EGL's order is taken.
        for (EGLint i = 0; i < count && !m_windowConfig; ++i) {
            EGLint visual = 0;
            eglGetConfigAttrib(m_display, configs[i], EGL_NATIVE_VISUAL_ID, &visual);
            if (VisualID(visual) == XVisualIDFromVisual(attributes.visual))
                m_windowConfig = configs[i];
        }
        if (!m_windowConfig) {
            log(LogLevel::Error, "no EGL configuration matches the window's visual");
            return Result::Unsupported;
        }
        // Contexts are made with the same config as the window surface, so that they can be made
        // current on it.
        m_config = m_windowConfig;
        return Result::Ok;
    }
    m_display = m_kind == DriverKind::Warp
                    ? softwareDeviceDisplay()
                    : eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    bool up = m_display != EGL_NO_DISPLAY && eglInitialize(m_display, &major, &minor);
    if (!up && m_kind != DriverKind::Warp) {
        // Without the surfaceless platform: the default display, on pbuffers.
        m_display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
        up = m_display != EGL_NO_DISPLAY && eglInitialize(m_display, &major, &minor);
    }
    if (!up) {
        // Cleared so that the destructor skips the EGL teardown.
        m_display = EGL_NO_DISPLAY;
        return Result::Unsupported;
    }
    return Result::Ok;
}

EGLContext GlShare::newContext()
{
    // The client API is a per-thread choice in EGL.
    eglBindAPI(EGL_OPENGL_API);
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                 EGL_CONTEXT_OPENGL_DEBUG, m_check ? EGL_TRUE : EGL_FALSE, EGL_NONE};
    // For the first call m_root is still EGL_NO_CONTEXT, so the root shares with nothing; each
    // later context joins its group.
    return eglCreateContext(m_display, m_config ? m_config : EGL_NO_CONFIG_KHR, m_root, attributes);
}

// Reads the current context, so makeCurrent() must have succeeded. Version 4.5 or 4.6 passes and
// 4.4 does not; a compatibility profile is refused whatever its version.
bool GlDevice::contextFits()
{
    GLint major = 0, minor = 0, profile = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    // Geometry shaders, transform feedback and conditional rendering are all core in 4.5.
    return (major > 4 || (major == 4 && minor >= 5)) && (profile & GL_CONTEXT_CORE_PROFILE_BIT);
}

Result GlShare::open(const WindowTarget* window)
{
    eglBindAPI(EGL_OPENGL_API);
    const Result display = initDisplay(window);
    if (display != Result::Ok)
        return display;
    if (!hasExtension(eglQueryString(m_display, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context")) {
        // Without surfaceless contexts each thread's context is made current on a small pbuffer.
        m_needsPbuffer = true;
        // A window's config is kept if there is one; otherwise any config that allows pbuffers
        // will do.
        if (!m_config) {
            const EGLint wanted[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
            EGLint count = 0;
            if (!eglChooseConfig(m_display, wanted, &m_config, 1, &count) || count == 0)
                return Result::Unsupported;
        }
    }
    m_root = newContext();
    if (m_root == EGL_NO_CONTEXT) {
        log(LogLevel::Warning, "no OpenGL 4.5 core context (EGL error 0x%x)", eglGetError());
        return Result::Unsupported;
    }
    // Registered last, so a share whose opening failed never appears in the registry and its
    // destructor's erase of serial 0 finds nothing.
    m_serial = g_nextSerial.fetch_add(1);
    std::lock_guard<std::mutex> guard(registryLock());
    registry()[m_serial] = this;
    return Result::Ok;
}

GlDevice::GlDevice(DriverKind kind, FeatureLevel level)
    : m_kind(kind), m_level(level), m_share(Ref<GlShare>::adopt(new GlShare(kind))), m_context(*this)
{
}

// The order matters: the GL queries after makeCurrent() need a current context on this thread. On
// failure the device is not usable and the caller drops it.
Result GlDevice::open(const WindowTarget* window)
{
    const Result opened = m_share->open(window);
    if (opened != Result::Ok)
        return opened;
    if (!makeCurrent())
        return Result::Unsupported;
    if (!contextFits()) {
        log(LogLevel::Warning, "the context is not OpenGL 4.5 core");
        return Result::Unsupported;
    }
    m_version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    m_renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    listSampleCounts();
    log(LogLevel::Info, "OpenGL %s on %s", m_version.c_str(), m_renderer.c_str());
    return Result::Ok;
}

uint64_t GlShare::makeCurrent()
{
    for (const ThreadContext& c : t_contexts.list) {
        if (c.serial == m_serial) {
            // Rebinding is skipped when the context is already current, as this runs before much
            // of the GL work.
            if (eglGetCurrentContext() != c.context)
                eglMakeCurrent(m_display, c.surface, c.surface, c.context);
            return c.id;
        }
    }
    EGLContext context = newContext();
    if (context == EGL_NO_CONTEXT) {
        log(LogLevel::Error, "cannot make a GL context for this thread (EGL error 0x%x)", eglGetError());
        return 0;
    }
    EGLSurface surface = EGL_NO_SURFACE;
    if (m_needsPbuffer) {
        const EGLint size[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
        surface = eglCreatePbufferSurface(m_display, m_config, size);
    }
    {
        // The share's list lets the destructor free contexts made by other threads; the thread's
        // list, below, serves lookup and thread exit.
        std::lock_guard<std::mutex> guard(m_contextsLock);
        m_contexts.push_back(ThreadSurface{context, surface});
    }
    const uint64_t id = g_nextContextId.fetch_add(1);
    t_contexts.list.push_back(ThreadContext{m_serial, m_display, context, surface, id});
    if (!eglMakeCurrent(m_display, surface, surface, context)) {
        log(LogLevel::Error, "cannot make this thread's GL context current (EGL error 0x%x)", eglGetError());
        return 0;
    }
    // Row 0 of every target is the top, and depth runs 0..1.
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    // The default alignment of 4 would pad rows: three one-byte texels would take 4 bytes. With 1
    // they take 3, as tightly packed memory needs. This is context state, so it is set once for
    // each new context.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (m_check) {
        // Synchronous output calls back on the calling thread, inside the GL call that caused the
        // message.
        glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
        glDebugMessageCallback(debugOutput, nullptr);
    }
    return id;
}

void GlShare::forgetContext(EGLContext context)
{
    std::lock_guard<std::mutex> guard(m_contextsLock);
    auto found = std::find_if(m_contexts.begin(), m_contexts.end(),
                              [context](const ThreadSurface& c) { return c.context == context; });
    if (found != m_contexts.end()) {
        eglDestroyContext(m_display, context);
        if (found->surface != EGL_NO_SURFACE)
            eglDestroySurface(m_display, found->surface);
        m_contexts.erase(found);
    }
}

// Makes the GPU, not the CPU, wait for the other context's commands. A context's own commands
// already run in order, so its own fence needs no wait.
void GlShare::awaitWrites(GlStorage& storage, uint64_t context)
{
    if (storage.fence && storage.writer != context)
        glWaitSync(storage.fence, 0, GL_TIMEOUT_IGNORED);
}

void GlShare::markWritten(GlStorage& storage, uint64_t context)
{
    // Staging resources have no GL object, so there is nothing to fence.
    if (!storage.name)
        return;
    if (storage.fence)
        glDeleteSync(storage.fence);
    storage.fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    storage.writer = context;
    // The fence must leave this context's command queue, or another context waiting on it could
    // wait forever.
    glFlush();
}

void GlShare::checkErrors(const char* call)
{
    if (!m_check)
        return;
    // Each glGetError call returns and clears one flag, so it is repeated until none is left.
    for (GLenum error = glGetError(); error != GL_NO_ERROR; error = glGetError())
        log(LogLevel::Error, "%s: GL error 0x%x", call, error);
}

void GlShare::destroyObjects(GLuint texture, GLuint buffer, GLsync fence)
{
    if (!texture && !buffer && !fence)
        return;
    // The last reference may be dropped on a thread with no context current. Any context of the
    // group will do, since textures, buffers and fences are shared.
    makeCurrent();
    if (texture)
        glDeleteTextures(1, &texture);
    if (buffer)
        glDeleteBuffers(1, &buffer);
    if (fence)
        glDeleteSync(fence);
}

void GlShare::destroyNamed(Named kind, GLuint name)
{
    if (!name)
        return;
    makeCurrent();
    if (kind == Named::Program)
        glDeleteProgram(name);
    else
        glDeleteSamplers(1, &name);
}

// Fills the table that fitSampleCount() searches. If GL lists 8, 4, 2 for a format, its entry
// becomes 1, 2, 4, 8; a format that can be neither a colour nor a depth target gets just 1.
void GlDevice::listSampleCounts()
{
    for (const FormatInfo& info : formatTable()) {
        std::vector<uint32_t> counts{1};
        if (info.renderable || info.depthStencil) {
            GLint n = 0;
            glGetInternalformativ(GL_TEXTURE_2D_MULTISAMPLE, info.glInternal, GL_NUM_SAMPLE_COUNTS, 1, &n);
            std::vector<GLint> samples(size_t(std::max(n, 0)));
            if (n > 0)
                glGetInternalformativ(GL_TEXTURE_2D_MULTISAMPLE, info.glInternal, GL_SAMPLES, n, samples.data());
            for (GLint s : samples) {
                // 1 is already in the list, so leaving it out here avoids a duplicate.
                if (s > 1)
                    counts.push_back(uint32_t(s));
            }
            std::sort(counts.begin(), counts.end());
        }
        m_sampleCounts[info.format] = counts;
    }
}

std::vector<uint32_t> GlDevice::sampleCounts(Format format)
{
    auto found = m_sampleCounts.find(format);
    return found == m_sampleCounts.end() ? std::vector<uint32_t>() : found->second;
}

uint32_t GlDevice::fitSampleCount(Format format, uint32_t wanted)
{
    const std::vector<uint32_t> counts = sampleCounts(format);
    // A format with no entry leaves the request unchanged, as does an exact match.
    if (counts.empty() || std::find(counts.begin(), counts.end(), wanted) != counts.end())
        return wanted;
    // Needs the ascending order made by listSampleCounts(). With 1, 2, 4, 8 available, a request
    // for 3 gets 4, and 16 finds nothing above and gets 8.
    auto above = std::upper_bound(counts.begin(), counts.end(), wanted);
    const uint32_t given = above != counts.end() ? *above : counts.back();
    static std::mutex lock;
    static std::set<uint32_t> told;
    std::lock_guard<std::mutex> guard(lock);
    // Warns once per requested count for the whole process, whatever the format or device.
    if (told.insert(wanted).second)
        log(LogLevel::Warning, "%u samples are not available; textures get %u", wanted, given);
    return given;
}

// A null desc opens a device without a window; desc must be set when swapChain is, since it is
// dereferenced. The outputs are assigned only after the steps they depend on succeed, so a failure
// leaves both untouched.
Result createGlDevice(DriverKind kind, FeatureLevel level, const SwapChainDesc* desc, Ref<Device>& device,
                      Ref<SwapChain>* swapChain)
{
    Ref<GlDevice> made = Ref<GlDevice>::adopt(new GlDevice(kind, level));
    const Result opened = made->open(desc ? &desc->output : nullptr);
    if (opened != Result::Ok)
        return opened;
    if (swapChain) {
        Ref<GlSwapChain> chain = Ref<GlSwapChain>::adopt(new GlSwapChain(*made, *desc));
        const Result ready = chain->open();
        if (ready != Result::Ok)
            return ready;
        *swapChain = chain;
    }
    device = made;
    return Result::Ok;
}

} // namespace gfx::gl
