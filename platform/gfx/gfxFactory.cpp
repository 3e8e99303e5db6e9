/*
 * Creates devices and swap chains, answers adapter and mode queries from the system's display
 * information, and keeps a swap chain's list of present observers. Both public creation functions
 * go through makeDevice, which checks the settings for a forced failure, picks a feature level,
 * then builds either a record device or an OpenGL one. On failure it leaves the caller's device
 * and swap chain references empty.
 */
#include "platform/gfx/gfx.h"
#include "platform/gfx/gl/glDevice.h"
#include "platform/gfx/record/recordDevice.h"

#include "platform/display/displayInfo.h"

#include <algorithm>

namespace gfx {

int SwapChain::addPresentObserver(PresentObserver observer)
{
    std::lock_guard<std::mutex> guard(m_observerLock);
    // Ids count up, and removing an observer does not give its id back.
    const int id = m_nextObserver++;
    m_observers.emplace_back(id, std::move(observer));
    return id;
}

void SwapChain::removePresentObserver(int id)
{
    std::lock_guard<std::mutex> guard(m_observerLock);
    std::erase_if(m_observers, [id](const auto& entry) { return entry.first == id; });
}

void SwapChain::notifyPresentObservers(Texture* buffer0)
{
    std::vector<std::pair<int, PresentObserver>> observers;
    {
        // The list is copied and the lock released before the calls: the mutex is not recursive,
        // so an observer that adds or removes observers would otherwise deadlock. An observer
        // removed after the copy can still get this one call.
        std::lock_guard<std::mutex> guard(m_observerLock);
        observers = m_observers;
    }
    for (auto& entry : observers)
        entry.second(buffer0);
}

Factory& factory()
{
    static Factory instance;
    return instance;
}

Result Factory::adapter(uint32_t index, AdapterDesc& out) const
{
    // Reset first, so that after NotFound the caller sees default values rather than stale ones.
    out = AdapterDesc();
    if (index != 0)
        return Result::NotFound;
    platform::display::DisplayInfo& info = platform::display::systemDisplayInfo();
    info.readAdapterIds(out.vendorId, out.deviceId);
    if (!info.readDedicatedVideoMemory(out.dedicatedVideoMemory))
        out.dedicatedVideoMemory = settings().videoMemoryMiB << 20;
    out.description = "adapter 0";
    return Result::Ok;
}

Result Factory::modes(uint32_t output, Format format, bool, uint32_t& count, Mode* modes) const
{
    if (output != 0) {
        count = 0;
        return Result::NotFound;
    }
    std::vector<platform::display::Mode> listed;
    if (platform::display::systemDisplayInfo().listModes(listed) == platform::display::ModeList::NotCurrentlyAvailable) {
        count = 0;
        return Result::NotCurrentlyAvailable;
    }
    if (!modes) {
        count = uint32_t(listed.size());
        return Result::Ok;
    }
    // On entry count is the room in modes, on return the number written. With 10 modes listed and
    // room for 4, the first 4 are written and the result is still Ok.
    const uint32_t n = std::min<uint32_t>(count, uint32_t(listed.size()));
    for (uint32_t i = 0; i < n; ++i)
        modes[i] = Mode{listed[i].width, listed[i].height, listed[i].refreshNumerator, listed[i].refreshDenominator, format};
    count = n;
    return Result::Ok;
}

Result Factory::associate(unsigned long, uint32_t flags)
{
    m_associationFlags = flags;
    return Result::Ok;
}

namespace {

bool kindFails(DriverKind kind, const Settings& s)
{
    switch (kind) {
    case DriverKind::Hardware: return s.failHardware;
    case DriverKind::Warp: return s.failWarp;
    case DriverKind::Reference: return s.failReference;
    }
    return true;
}

const char* kindName(DriverKind kind)
{
    static const char* const kNames[] = {"hardware", "warp", "reference"};
    return kNames[static_cast<int>(kind)];
}

// Every device here reaches level 11.0; a caller that does not offer it gets the best it offers.
bool pickLevel(const FeatureLevel* levels, uint32_t count, FeatureLevel& level)
{
    static const FeatureLevel kDefault[] = {FeatureLevel::Level11_0, FeatureLevel::Level10_1, FeatureLevel::Level10_0};
    if (!levels || count == 0) {
        levels = kDefault;
        count = 3;
    }
    // The order of the list decides, not the highest level: 10.0 followed by 11.0 yields 10.0.
    // Levels other than these three are skipped, and a list with none of them fails.
    for (uint32_t i = 0; i < count; ++i) {
        if (levels[i] == FeatureLevel::Level11_0 || levels[i] == FeatureLevel::Level10_1 ||
            levels[i] == FeatureLevel::Level10_0) {
            level = levels[i];
            return true;
        }
    }
    return false;
}

// desc must be set whenever swapChain is, since the record path dereferences it. level may already
// hold the picked value when creation fails, so use it only after Ok.
Result makeDevice(DriverKind kind, const FeatureLevel* levels, uint32_t levelCount, const SwapChainDesc* desc,
                  Ref<SwapChain>* swapChain, Ref<Device>& device, FeatureLevel& level)
{
    device.reset();
    if (swapChain)
        swapChain->reset();
    const Settings s = settings();
    if (kindFails(kind, s)) {
        log(LogLevel::Warning, "the %s driver is made to fail", kindName(kind));
        return Result::Unsupported;
    }
    if (!pickLevel(levels, levelCount, level))
        return Result::Unsupported;
    Result made;
    if (kind == DriverKind::Reference || s.recordOnly) {
        made = record::createRecordDevice(level, device);
        if (made == Result::Ok && swapChain)
            made = record::createRecordSwapChain(*device, *desc, *swapChain);
    } else {
        made = gl::createGlDevice(kind, level, desc, device, swapChain);
    }
    if (made != Result::Ok) {
        // The device may exist although its swap chain failed; dropping both keeps the caller from
        // holding half a pair.
        device.reset();
        if (swapChain)
            swapChain->reset();
        log(LogLevel::Warning, "no %s device: %s", kindName(kind), resultName(made));
        return made;
    }
    // Reports the level the device itself states, not the one requested.
    level = device->featureLevel();
    return Result::Ok;
}

} // namespace

Result createDevice(DriverKind kind, const FeatureLevel* levels, uint32_t levelCount, Ref<Device>& device,
                    FeatureLevel& level)
{
    return makeDevice(kind, levels, levelCount, nullptr, nullptr, device, level);
}

Result createDeviceAndSwapChain(DriverKind kind, const FeatureLevel* levels, uint32_t levelCount,
                                const SwapChainDesc& desc, Ref<SwapChain>& swapChain, Ref<Device>& device,
                                FeatureLevel& level)
{
    return makeDevice(kind, levels, levelCount, &desc, &swapChain, device, level);
}

} // namespace gfx
