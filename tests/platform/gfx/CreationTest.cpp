/*
 * Checks how graphics devices and swap chains are created and what they report: the fallback
 * between driver kinds, the record device and its counters, the factory's answers, the environment
 * settings and the log. Creation is steered by global settings, so the fixture saves them before
 * each of its tests and puts them back afterwards. A test copies the saved settings, changes the
 * copy and sets it before it creates a device. The record device is recognised by recordStats()
 * not being null.
 */
#include "GfxTestSupport.h"

#include "platform/gfx/gfxDeviceName.h"

#include <chrono>
#include <cstdlib>

using namespace gfx;

namespace {

// Settings changed for one test and put back afterwards.
class CreationTest : public testing::Test {
protected:
    void SetUp() override { saved = settings(); }
    void TearDown() override { setSettings(saved); }
    Settings saved;
};

// The renderer's start-up: each driver kind in turn, the first that gives a device wins.
Result firstDevice(Ref<Device>& device, Ref<SwapChain>& chain, DriverKind& kind)
{
    // Listed from highest to lowest. The check further down expects the first entry from whichever
    // kind succeeds.
    static const FeatureLevel kLevels[] = {FeatureLevel::Level11_0, FeatureLevel::Level10_1, FeatureLevel::Level10_0};
    SwapChainDesc desc;
    desc.width = 64;
    desc.height = 48;
    // If no kind works, the caller gets the result of the last one tried and its kind argument
    // stays untouched.
    Result result = Result::Failed;
    for (DriverKind k : {DriverKind::Hardware, DriverKind::Warp, DriverKind::Reference}) {
        FeatureLevel level;
        result = createDeviceAndSwapChain(k, kLevels, 3, desc, chain, device, level);
        if (result == Result::Ok) {
            kind = k;
            EXPECT_EQ(level, FeatureLevel::Level11_0);
            return result;
        }
    }
    return result;
}

TEST_F(CreationTest, FailingDriverKindsFallBackInOrder)
{
    struct Case {
        const char* fail;
        bool ok;
        DriverKind kind;
    };
    // The kind in the last row is only a filler, because the loop moves on before comparing it
    // when no device is expected.
    const Case cases[] = {
        {"", true, DriverKind::Hardware},
        {"hardware", true, DriverKind::Warp},
        {"hardware,warp", true, DriverKind::Reference},
        {"hardware,warp,reference", false, DriverKind::Reference},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fail);
        Settings s = saved;
        // Recording has to be off, since with it on each kind would give the record device and the
        // fallback could not be seen.
        s.recordOnly = false;
        s.failHardware = std::strstr(c.fail, "hardware") != nullptr;
        s.failWarp = std::strstr(c.fail, "warp") != nullptr;
        s.failReference = std::strstr(c.fail, "reference") != nullptr;
        setSettings(s);
        Ref<Device> device;
        Ref<SwapChain> chain;
        DriverKind kind = DriverKind::Hardware;
        const Result result = firstDevice(device, chain, kind);
        EXPECT_EQ(result == Result::Ok, c.ok);
        EXPECT_EQ(bool(device), c.ok);
        EXPECT_EQ(bool(chain), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(device->driverKind(), c.kind);
        // Only the record device counts.
        EXPECT_EQ(device->recordStats() != nullptr, c.kind == DriverKind::Reference);
    }
}

// Whether the processor draws: by the GL renderer's name (the software rasterisers' names), and
// for the machine's own device by its driver kind and name together; the record device draws
// nothing and is none.
TEST_F(CreationTest, ASoftwareRasteriserIsToldFromTheDevice)
{
    struct Case {
        const char* renderer;
        bool software;
    };
    // The two graphics card names also contain LLVM or Mesa, so those words alone must not count
    // as a sign of software drawing.
    const Case cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Mesa swrast", true},
        {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)", false},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isSoftwareRendererName(c.renderer), c.software) << c.renderer;

    Settings s = saved;
    s.recordOnly = true;
    setSettings(s);
    Ref<Device> record;
    FeatureLevel level;
    const FeatureLevel levels[] = {FeatureLevel::Level11_0};
    // Warp is asked for on purpose: going by the kind alone would suggest drawing on the
    // processor, yet the record device has to answer no.
    ASSERT_EQ(createDevice(DriverKind::Warp, levels, 1, record, level), Result::Ok);
    EXPECT_FALSE(drawsOnTheProcessor(*record)) << "the record device";

    s.recordOnly = false;
    setSettings(s);
    Ref<Device> device;
    // The machine may have no such device, so the comparison is made only when creation succeeds.
    // The expected value comes from the device's own name.
    if (createDevice(DriverKind::Hardware, levels, 1, device, level) == Result::Ok)
        EXPECT_EQ(drawsOnTheProcessor(*device), isSoftwareRendererName(deviceName(*device))) << deviceName(*device);
    Ref<Device> warp;
    if (createDevice(DriverKind::Warp, levels, 1, warp, level) == Result::Ok)
        EXPECT_TRUE(drawsOnTheProcessor(*warp)) << deviceName(*warp);
}

TEST_F(CreationTest, RecordSettingSelectsTheRecordDeviceForEveryKind)
{
    Settings s = saved;
    s.recordOnly = true;
    // Cleared so that a failure switched on in the saved settings cannot get in the way of the
    // check.
    s.failHardware = s.failWarp = s.failReference = false;
    setSettings(s);
    Ref<Device> device;
    FeatureLevel level;
    const FeatureLevel levels[] = {FeatureLevel::Level10_1};
    ASSERT_EQ(createDevice(DriverKind::Hardware, levels, 1, device, level), Result::Ok);
    EXPECT_NE(device->recordStats(), nullptr);
    // Only Level10_1 was offered, so the device has to report that and not a higher level of its
    // own.
    EXPECT_EQ(level, FeatureLevel::Level10_1);
}

TEST_F(CreationTest, RecordDeviceCountsAScriptedSequence)
{
    Ref<Device> device;
    FeatureLevel level;
    ASSERT_EQ(createDevice(DriverKind::Reference, nullptr, 0, device, level), Result::Ok);
    Context& context = *device->immediateContext();
    TextureDesc desc;
    desc.width = desc.height = 8;
    desc.format = Format::R8G8B8A8_UNORM;
    // Both uses are named because a target view and a shader view are made of this texture below.
    desc.bindFlags = Bind::RenderTarget | Bind::ShaderResource;
    Ref<Texture> target, copyOf;
    ASSERT_EQ(device->createTexture(desc, nullptr, target), Result::Ok);
    ASSERT_EQ(device->createTexture(desc, nullptr, copyOf), Result::Ok);
    Ref<TargetView> view;
    ASSERT_EQ(device->createTargetView(target.get(), nullptr, view), Result::Ok);
    Ref<ShaderView> sampled;
    ASSERT_EQ(device->createShaderView(target.get(), nullptr, sampled), Result::Ok);
    TargetView* views[1] = {view.get()};
    context.setTargets(1, views, nullptr);
    const float colour[4] = {1, 1, 1, 1};
    context.clearTarget(view.get(), colour);
    context.clearTarget(view.get(), colour);
    context.copy(copyOf.get(), target.get());
    // 9 is one past the texture's width of 8, which is enough to make the copy below invalid.
    const Box outside{0, 0, 0, 9, 8, 1};
    context.copyRegion(copyOf.get(), 0, 0, 0, 0, target.get(), 0, &outside);
    MappedSubresource mapped;
    // The texture was not described as readable by the processor, so mapping it has to fail.
    EXPECT_NE(context.map(target.get(), 0, MapKind::Read, mapped), Result::Ok);

    // Refused calls are counted twice, once under their own name and once as refused: the region
    // copy and the map each show 1, and together they make the 2 below.
    const RecordStats& stats = *device->recordStats();
    EXPECT_EQ(stats.createTexture, 2u);
    EXPECT_EQ(stats.createTargetView, 1u);
    EXPECT_EQ(stats.createShaderView, 1u);
    EXPECT_EQ(stats.setTargets, 1u);
    EXPECT_EQ(stats.clearTarget, 2u);
    EXPECT_EQ(stats.copy, 1u);
    EXPECT_EQ(stats.copyRegion, 1u);
    EXPECT_EQ(stats.map, 1u);
    // The region copy out of range and the map without CPU access.
    EXPECT_EQ(stats.refused, 2u);
    EXPECT_EQ(stats.present, 0u);
}

TEST_F(CreationTest, FactoryAnswersFromTheDisplayLayer)
{
    AdapterDesc adapter;
    // Only adapter 0 exists, so asking for the next one is how a caller finds the end of the list.
    EXPECT_EQ(factory().adapter(1, adapter), Result::NotFound);
    Settings s = saved;
    // Gives the factory a figure to fall back on, so the memory size below cannot be zero even
    // where the driver reports none.
    s.videoMemoryMiB = 512;
    setSettings(s);
    ASSERT_EQ(factory().adapter(0, adapter), Result::Ok);
    // The machine's own figure when it reports one, else the setting.
    EXPECT_GT(adapter.dedicatedVideoMemory, 0u);

    uint32_t count = 0;
    // With no list passed, the call only fills in the count. A machine without a display may
    // answer that modes are not available, and the count must then be 0.
    const Result listed = factory().modes(0, Format::R8G8B8A8_UNORM, false, count, nullptr);
    if (listed == Result::NotCurrentlyAvailable) {
        EXPECT_EQ(count, 0u);
    } else {
        ASSERT_EQ(listed, Result::Ok);
        // One entry more than needed, so that the check on filled shows the real number coming
        // back and not just the capacity that was passed in.
        std::vector<Mode> modes(count + 1);
        uint32_t filled = count + 1;
        ASSERT_EQ(factory().modes(0, Format::R8G8B8A8_UNORM, false, filled, modes.data()), Result::Ok);
        EXPECT_EQ(filled, count);
    }
    EXPECT_EQ(factory().associate(0x1234, 3), Result::Ok);
    EXPECT_EQ(factory().associationFlags(), 3u);
}

TEST_F(CreationTest, SwapChainBuffersResizeOnlyWhenNobodyHoldsThem)
{
    // Both kinds go through the same steps, so the record device has to keep the same rules as the
    // one that draws.
    for (DriverKind kind : {DriverKind::Reference, DriverKind::Hardware}) {
        SwapChainDesc desc;
        desc.width = 64;
        desc.height = 48;
        Ref<SwapChain> chain;
        Ref<Device> device;
        FeatureLevel level;
        ASSERT_EQ(createDeviceAndSwapChain(kind, nullptr, 0, desc, chain, device, level), Result::Ok);
        Ref<Texture> held;
        ASSERT_EQ(chain->buffer(0, held), Result::Ok);
        // The chain hands out buffer 0 only. The buffer is then fetched again, so that held refers
        // to it whatever the failed call did to the reference.
        EXPECT_NE(chain->buffer(1, held), Result::Ok);
        ASSERT_EQ(chain->buffer(0, held), Result::Ok);
        // The reference in held is what blocks the resize. The same call succeeds once the
        // reference is given up.
        EXPECT_EQ(chain->resizeBuffers(2, 128, 96, Format::R8G8B8A8_UNORM), Result::InvalidCall);
        held.reset();
        EXPECT_EQ(chain->resizeBuffers(2, 128, 96, Format::R8G8B8A8_UNORM), Result::Ok);
        EXPECT_EQ(chain->desc().width, 128u);
        // A buffer fetched after the resize has to carry the new size as well, not just the
        // chain's description.
        ASSERT_EQ(chain->buffer(0, held), Result::Ok);
        EXPECT_EQ(held->desc().height, 96u);
        // An interval of 2 is refused here, while the present test at the end uses 1.
        EXPECT_EQ(chain->present(2, false), Result::InvalidArg);
        EXPECT_EQ(chain->setFullscreen(true), Result::Ok);
        EXPECT_TRUE(chain->fullscreen());
    }
}

} // namespace

namespace {

TEST(GfxSettings, EnvironmentNamesBackendFailuresMemoryAndChecks)
{
    struct Case {
        const char* gfx;
        const char* fail;
        const char* memory;
        const char* check;
        bool record, hardware, warp, reference;
        uint64_t mib;
        bool checked;
    };
    // "12x" is not a plain number and gives 0, the check is on for "1" but not for "yes", and a
    // backend name that is not known leaves recording off. Failure names may be listed together,
    // separated by commas.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, nullptr, false, false, false, false, 0, false},
        {"record", "warp", "2048", "1", true, false, true, false, 2048, true},
        {"gl", "hardware,reference", "12x", "0", false, true, false, true, 0, false},
        {"vulkan", "", "", "yes", false, false, false, false, 0, false},
    };
    // Null removes the variable, which is a different case from setting it to an empty text as the
    // last row does.
    auto put = [](const char* name, const char* value) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    };
    const char* const kNames[] = {"ZORVAN_GFX", "ZORVAN_GFX_FAIL", "ZORVAN_GFX_VIDEO_MEMORY_MIB", "ZORVAN_GFX_CHECK"};
    // The values are copied, because the text behind getenv may change when the variables are set.
    // Names that were not set are left out of the list.
    std::vector<std::pair<const char*, std::string>> saved;
    for (const char* name : kNames) {
        if (const char* value = std::getenv(name))
            saved.emplace_back(name, value);
    }
    for (const Case& c : cases) {
        put("ZORVAN_GFX", c.gfx);
        put("ZORVAN_GFX_FAIL", c.fail);
        put("ZORVAN_GFX_VIDEO_MEMORY_MIB", c.memory);
        put("ZORVAN_GFX_CHECK", c.check);
        const Settings s = settingsFromEnvironment();
        EXPECT_EQ(s.recordOnly, c.record) << c.gfx;
        EXPECT_EQ(s.failHardware, c.hardware) << c.fail;
        EXPECT_EQ(s.failWarp, c.warp) << c.fail;
        EXPECT_EQ(s.failReference, c.reference) << c.fail;
        EXPECT_EQ(s.videoMemoryMiB, c.mib) << c.memory;
        EXPECT_EQ(s.check, c.checked) << c.check;
    }
    // All names are removed first and only the saved ones put back, so a variable that was unset
    // before the test is unset again.
    for (const char* name : kNames)
        unsetenv(name);
    for (const auto& entry : saved)
        setenv(entry.first, entry.second.c_str(), 1);
}

TEST(GfxLog, RefusalsReachTheSinkThatStartUpSets)
{
    std::vector<std::string> lines;
    // Info lines are dropped, so the count below covers only warnings and worse. The sink refers
    // to the local list of lines and must not outlive it.
    setLogSink([&](LogLevel level, const std::string& line) {
        if (level != LogLevel::Info)
            lines.push_back(line);
    });
    Ref<Device> device;
    FeatureLevel level;
    ASSERT_EQ(createDevice(DriverKind::Reference, nullptr, 0, device, level), Result::Ok);
    BufferDesc desc;
    desc.byteWidth = 16;
    // The other fields keep their defaults, and dynamic usage together with those is what has to
    // be refused.
    desc.usage = Usage::Dynamic;
    Ref<Buffer> buffer;
    EXPECT_NE(device->createBuffer(desc, nullptr, buffer), Result::Ok);
    // Removed before the lines are checked and before the list goes out of scope, so a later
    // message cannot reach a dead list.
    setLogSink(nullptr);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("dynamic usage"), std::string::npos) << lines[0];
}

TEST(GfxPresent, IntervalOneReturnsOnTheNextTick)
{
    SwapChainDesc desc;
    desc.width = 16;
    desc.height = 16;
    Ref<SwapChain> chain;
    Ref<Device> device;
    FeatureLevel level;
    // A named object, so what it sets up lasts until the end of the test. A temporary would be
    // gone before the device is created.
    const gfxtest::OpenGlSettings openGl;
    ASSERT_EQ(createDeviceAndSwapChain(DriverKind::Hardware, nullptr, 0, desc, chain, device, level), Result::Ok);
    using Clock = std::chrono::steady_clock;
    // This first present is not timed. It brings the start of the measurement close to a tick.
    ASSERT_EQ(chain->present(1, false), Result::Ok);
    // Only a lower limit is checked afterwards, so a slow machine cannot fail the test, and a
    // steady clock is not moved by changes to the system time.
    const auto start = Clock::now();
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(chain->present(1, false), Result::Ok);
    // Each present returns on a later tick of 1/60 s than the one before, so three of them span
    // more than two whole ticks however late the first one returned.
    EXPECT_GT(Clock::now() - start, std::chrono::microseconds(2 * 16666));
}

} // namespace
