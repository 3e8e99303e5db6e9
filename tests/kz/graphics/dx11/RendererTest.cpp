/*
 * Exercises the renderer's life from choosing a driver to presenting and resizing. Device creation
 * is steered in two ways: gfx settings make chosen drivers fail, or scriptedCreate takes the place
 * of the creation function and follows a list of prepared outcomes. The outcome is read from the
 * configuration, the swap chain, the device's counters and the captured log. Settings and scripts
 * have to be in place before makeRenderer, because the drivers are tried while the renderer is
 * being made.
 */
#include "tests/kz/graphics/dx11/BackEndFixture.h"

#include "kz/graphics/kzTexture.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using gfx::DriverKind;
using gfx::FeatureLevel;
using gfx::Result;
using kz::graphics::WinDX11Renderer;

// Adds no set-up of its own: unlike a fixture that makes the renderer up front, each test here
// first arranges the conditions and then calls makeRenderer itself.
class RendererTest : public zvtest::BackEndFixture {};

// One combination of failing drivers. The text in failing only labels the trace, the three flags
// do the work, and driver is not looked at in a row where ready is false.
struct FallbackCase {
    const char* failing;
    bool failHardware, failWarp, failReference;
    bool ready;
    DriverKind driver;
};

// Hardware, then WARP, then the reference driver: the first that gives a device is kept, the
// configuration learns its feature level and the adapter's memory, and the window association is
// made; none giving one leaves the renderer without a device and says why.
TEST_F(RendererTest, DriversAreTriedInTurnUntilOneGivesADevice)
{
    // The row with WARP and the reference driver failing still ends on hardware, which shows that
    // later drivers have no say once an earlier one has worked.
    const FallbackCase cases[] = {
        {"none", false, false, false, true, DriverKind::Hardware},
        {"hardware", true, false, false, true, DriverKind::Warp},
        {"hardware,warp", true, true, false, true, DriverKind::Reference},
        {"warp,reference", false, true, true, true, DriverKind::Hardware},
        {"all", true, true, true, false, DriverKind::Hardware},
    };
    for (const FallbackCase& c : cases) {
        SCOPED_TRACE(c.failing);
        gfx::Settings settings;
        settings.recordOnly = true;
        settings.failHardware = c.failHardware;
        settings.failWarp = c.failWarp;
        settings.failReference = c.failReference;
        settings.videoMemoryMiB = 512;
        gfx::setSettings(settings);
        // The machine's own figure where it reports one.
        gfx::AdapterDesc adapter;
        ASSERT_EQ(gfx::factory().adapter(0, adapter), Result::Ok);
        // The expected figure is read from the adapter rather than assumed to be the 512 set
        // above. Shifting by 20 turns bytes into MiB: 536870912 bytes give 512.
        const uint32_t memoryMiB = uint32_t(adapter.dedicatedVideoMemory >> 20);
        // Both values are cleared for each row, so a result left by the row before cannot pass for
        // this one's.
        m_config->m_featureLevel = 0;
        m_config->m_videoMemoryMB = 0;
        // Wipes the recorded window association, so the flags checked later must come from this
        // row's renderer.
        gfx::factory().associate(0, 0);

        zvtest::LogCapture log;
        WinDX11Renderer& renderer = makeRenderer();
        const std::string text = log.finish();
        EXPECT_EQ(renderer.isReady(), c.ready);
        // The failed renderer is still an object that can be asked, but it has no swap chain and
        // leaves the configuration at 0. The message must name all three attempts.
        if (!c.ready) {
            EXPECT_EQ(renderer.getSwapChain(), nullptr);
            EXPECT_EQ(m_config->m_featureLevel, 0);
            EXPECT_NE(text.find("No graphics device could be made (hardware: "), std::string::npos) << text;
            EXPECT_NE(text.find("WARP: "), std::string::npos) << text;
            EXPECT_NE(text.find("reference: "), std::string::npos) << text;
            continue;
        }
        EXPECT_EQ(renderer.getDriverKind(), c.driver);
        EXPECT_EQ(renderer.getFeatureLevel(), FeatureLevel::Level11_0);
        // The configuration holds a small code, not the level itself: 10.0 is 1, 10.1 is 2 and
        // 11.0 is 3.
        EXPECT_EQ(m_config->m_featureLevel, 3);
        EXPECT_EQ(m_config->m_videoMemoryMB, memoryMiB);
        EXPECT_EQ(gfx::factory().associationFlags(), WinDX11Renderer::kWindowAssociation);
        EXPECT_NE(text.find("Graphics device: "), std::string::npos) << text;
        EXPECT_NE(text.find("feature level 11.0, " + std::to_string(memoryMiB) + " MiB"), std::string::npos) << text;
        // The swap chain takes the display's back buffer: 800 x 600, RGBA, 2 buffers, windowed.
        const gfx::SwapChainDesc desc = renderer.getSwapChain()->desc();
        EXPECT_EQ(desc.width, 800u);
        EXPECT_EQ(desc.height, 600u);
        EXPECT_EQ(desc.format, gfx::Format::R8G8B8A8_UNORM);
        EXPECT_EQ(desc.bufferCount, 2u);
        EXPECT_TRUE(desc.windowed);
        EXPECT_EQ(desc.flags, WinDX11Renderer::kSwapChainAllowModeSwitch);
    }
}

// What each attempt obtained, written into the configuration after it.
struct Attempt {
    Result result;
    // Read only when result is Ok; in a failing attempt its value has no effect.
    FeatureLevel level;
};
// The script lives at file scope because scriptedCreate is a plain function with no argument to
// carry it. The pointer borrows the current case's array, so it is valid only while that table
// exists.
const Attempt* s_attempts = nullptr;
// Serves as the position in the script and, once the renderer is made, as the number of attempts
// that took place. Reset it together with s_attempts and s_codesSeen for each case.
int s_attemptIndex = 0;
std::vector<int32_t> s_codesSeen;

// Stands in for the real creation function. It notes the configuration's code, takes the next
// scripted outcome, and either returns the failure untouched or creates a real recording device
// limited to the scripted level.
Result scriptedCreate(DriverKind kind, const FeatureLevel* levels, uint32_t levelCount, const gfx::SwapChainDesc& desc,
                      gfx::Ref<gfx::SwapChain>& swapChain, gfx::Ref<gfx::Device>& device, FeatureLevel& level)
{
    // Taken before the attempt runs, so each entry shows what the earlier attempts left behind.
    s_codesSeen.push_back(kz::graphics::GraphicConfig::getInstance()->m_featureLevel);
    // The index is not checked, so a script needs an entry for each attempt the renderer makes.
    const Attempt& attempt = s_attempts[s_attemptIndex++];
    if (attempt.result != Result::Ok)
        return attempt.result;
    // The record device offered only the attempt's level and below.
    uint32_t first = 0;
    // Drops the levels listed ahead of the wanted one. With a list of 11.0, 10.1, 10.0 and a
    // wanted 10.1, first stops at 1 and two levels are passed on; a level not in the list leaves a
    // count of 0.
    while (first < levelCount && levels[first] != attempt.level)
        ++first;
    return gfx::createDeviceAndSwapChain(kind, levels + first, levelCount - first, desc, swapChain, device, level);
}

TEST_F(RendererTest, TheFeatureLevelCodeIsWrittenAfterEveryAttempt)
{
    struct Case {
        const char* name;
        Attempt attempts[3];
        int attemptsMade;
        int32_t finalCode;
        // One entry per expected attempt, holding the code found just before it, so comparing the
        // vectors checks the number of attempts as well.
        std::vector<int32_t> codesBefore;
    };
    // In the WARP row the hardware attempt fails and the code is still 0 when WARP is tried, hence
    // {0, 0}; only the success then turns it into 1.
    const Case cases[] = {
        {"10.1 at once", {{Result::Ok, FeatureLevel::Level10_1}}, 1, 2, {0}},
        {"10.0 on WARP",
         {{Result::Unsupported, FeatureLevel::Level11_0}, {Result::Ok, FeatureLevel::Level10_0}},
         2,
         1,
         {0, 0}},
        {"11.0 on the reference driver",
         {{Result::Failed, FeatureLevel::Level11_0},
          {Result::Unsupported, FeatureLevel::Level11_0},
          {Result::Ok, FeatureLevel::Level11_0}},
         3,
         3,
         {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_config->m_featureLevel = 0;
        s_attempts = c.attempts;
        s_attemptIndex = 0;
        s_codesSeen.clear();
        WinDX11Renderer& renderer = makeRenderer(scriptedCreate);
        EXPECT_TRUE(renderer.isReady());
        EXPECT_EQ(s_attemptIndex, c.attemptsMade);
        EXPECT_EQ(s_codesSeen, c.codesBefore);
        EXPECT_EQ(m_config->m_featureLevel, c.finalCode);
    }
    // A level outside the three known ones maps to 0, the same value that stands for no device.
    EXPECT_EQ(WinDX11Renderer::featureLevelCode(FeatureLevel(0x9300)), 0);
}

// A restore at zero is lost, not owed: "rrm" ends at 1, where a plain sum would give -1.
TEST_F(RendererTest, MinimisedCountNeedsOneRestorePerMinimiseAndNeverGoesNegative)
{
    struct Case {
        const char* steps; // m minimise, r restore
        int32_t count;
    };
    const Case cases[] = {
        {"", 0}, {"r", 0}, {"rrr", 0}, {"m", 1}, {"mr", 0}, {"mm", 2}, {"mmr", 1}, {"mmrr", 0}, {"rrm", 1}, {"mrrm", 1},
    };
    WinDX11Renderer& renderer = makeRenderer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        // All rows share one renderer, so the count left by the previous row is worked off first.
        while (renderer.getMinimizedCount() > 0)
            renderer.adjustMinimized(false);
        for (const char* step = c.steps; *step != 0; ++step)
            renderer.adjustMinimized(*step == 'm');
        EXPECT_EQ(renderer.getMinimizedCount(), c.count);
    }
}

TEST_F(RendererTest, AnOccludedPresentMakesTheNextOnesTestOnlyUntilOneSucceeds)
{
    WinDX11Renderer& renderer = makeRenderer();
    // The results are handed out one per present. The second is a real present that reports
    // occlusion, so the third to fifth only test; Failed does not end that state, but the fifth's
    // Ok does. The sixth is real again, the seventh meets occlusion, and the eighth tests and
    // succeeds.
    m_swapLog.presentResults = {Result::Ok,     Result::Occluded, Result::Occluded, Result::Failed,
                                Result::Ok,     Result::Ok,       Result::Occluded, Result::Ok};
    for (int i = 0; i < 8; ++i)
        renderer.present(false);
    const std::vector<bool> expected = {false, false, true, true, true, false, false, true};
    EXPECT_EQ(m_swapLog.testOnly, expected);
    EXPECT_FALSE(renderer.isOccluded());

    // A minimised window only tests, whatever the results.
    m_swapLog.testOnly.clear();
    renderer.adjustMinimized(true);
    // The argument true does not matter here: being minimised alone forces a test, and the restore
    // before the next call lifts it at once.
    renderer.present(true);
    renderer.adjustMinimized(false);
    renderer.present(true);
    EXPECT_EQ(m_swapLog.testOnly, (std::vector<bool>{true, false}));
}

TEST_F(RendererTest, ResizingBuffersRecreatesTheViewsOnlyForANewSizeAndBindsThem)
{
    WinDX11Renderer& renderer = makeRenderer();
    const gfx::RecordStats* stats = renderer.getDevice()->recordStats();
    ASSERT_NE(stats, nullptr);
    gfx::Context* context = renderer.getContext();
    EXPECT_EQ(context->target(0), renderer.getBackBufferView());
    EXPECT_EQ(context->depthTarget(), renderer.getMainDepthView());
    // Made with the device: 64 predicates and 16 dynamic line buffers of 4 MiB.
    EXPECT_EQ(stats->createPredicate, WinDX11Renderer::kPredicateCount);
    EXPECT_NE(renderer.getPredicate(63), nullptr);
    for (uint32_t i = 0; i < WinDX11Renderer::kDebugLineBuffers; ++i) {
        const gfx::BufferDesc& lines = renderer.getDebugLineBuffer(i)->desc();
        EXPECT_EQ(lines.byteWidth, WinDX11Renderer::kDebugLineBufferBytes);
        EXPECT_EQ(lines.usage, gfx::Usage::Dynamic);
        EXPECT_EQ(lines.bindFlags, gfx::Bind::VertexBuffer);
        EXPECT_EQ(lines.cpuAccess, gfx::CpuAccess::Write);
    }

    // Copied by value, because stats points at counters that go on changing.
    const gfx::RecordStats before = *stats;
    // This is the size the buffers already have, so nothing may be created and the targets may not
    // even be bound again.
    renderer.resizeBuffers(800, 600);
    EXPECT_EQ(stats->createTexture, before.createTexture);
    EXPECT_EQ(stats->createTargetView, before.createTargetView);
    EXPECT_EQ(stats->createDepthView, before.createDepthView);
    EXPECT_EQ(stats->setTargets, before.setTargets);

    renderer.resizeBuffers(640, 480);
    EXPECT_EQ(renderer.getBackBufferWidth(), 640u);
    EXPECT_EQ(renderer.getBackBufferHeight(), 480u);
    EXPECT_EQ(stats->createTargetView, before.createTargetView + 1);
    EXPECT_EQ(stats->createDepthView, before.createDepthView + 1);
    // The swap chain's new buffer and the new depth texture.
    EXPECT_EQ(stats->createTexture, before.createTexture + 2);
    auto* buffer = static_cast<gfx::Texture*>(renderer.getBackBufferView()->resource());
    EXPECT_EQ(buffer->desc().width, 640u);
    EXPECT_EQ(buffer->desc().height, 480u);
    EXPECT_EQ(renderer.getDepthTexture()->desc().width, 640u);
    EXPECT_EQ(renderer.getDepthTexture()->desc().height, 480u);
    EXPECT_EQ(renderer.getDepthTexture()->desc().format, gfx::Format::D24_UNORM_S8_UINT);
    EXPECT_EQ(context->target(0), renderer.getBackBufferView());
    EXPECT_EQ(context->depthTarget(), renderer.getMainDepthView());
    // Asks the swap chain for its present buffer 0 and compares identity, since a view left on the
    // old buffer would be a view of the wrong texture even if its size matched.
    gfx::Ref<gfx::Texture> current;
    ASSERT_EQ(renderer.getSwapChain()->buffer(0, current), Result::Ok);
    EXPECT_EQ(current.get(), buffer);
}

TEST_F(RendererTest, WithoutADisplayThereIsNoDevice)
{
    m_display.reset();
    // The display has to leave the service registry too, so that the renderer finds none when it
    // looks there.
    kz::unregisterService(kz::ServiceDisplay);
    zvtest::LogCapture log;
    EXPECT_FALSE(makeRenderer().isReady());
    EXPECT_NE(log.finish().find("No display to render into"), std::string::npos);
}

} // namespace
