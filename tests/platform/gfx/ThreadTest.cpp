/*
 * Exercises a device, its immediate context and a swap chain from more than one thread, with one
 * thread at work at a time. Each test hands steps to a std::thread and joins it before the next
 * step starts, so the joins order the calls and make results captured by reference visible to the
 * test thread. The fixture makes a device for each test, and the suite is instantiated for the
 * Record and Gl backends.
 */
#include "GfxTestSupport.h"

#include <thread>

using namespace gfx;
using gfxtest::Backend;

namespace {

class Threads : public testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so the bodies dereference device
        // unchecked.
        device = gfxtest::makeDevice(GetParam());
        ASSERT_TRUE(device);
    }
    Ref<Device> device;
};

TEST_P(Threads, TextureMadeOnAWorkerIsReadBackOnAnotherThread)
{
    std::vector<uint8_t> texels(32 * 32 * 4);
    // The bytes run 5, 18, 31, 44 and, 13 being odd, repeat after 256 bytes, which is two rows of
    // 128; an image shifted by one row would differ.
    for (size_t i = 0; i < texels.size(); ++i)
        texels[i] = uint8_t(i * 13 + 5);
    Ref<Texture> made;
    std::thread worker([&] {
        TextureDesc desc;
        desc.width = desc.height = 32;
        desc.format = Format::R8G8B8A8_UNORM;
        desc.usage = Usage::Immutable;
        desc.bindFlags = Bind::ShaderResource;
        SubresourceData data{texels.data(), 32 * 4, 0};
        EXPECT_EQ(device->createTexture(desc, &data, made), Result::Ok);
    });
    worker.join();
    ASSERT_TRUE(made);
    std::vector<uint8_t> seen;
    std::thread reader([&] { seen = gfxtest::readBack(*device, made.get(), 0); });
    reader.join();
    EXPECT_EQ(seen, texels);
}

TEST_P(Threads, BufferMappedOnALoadingThreadIsCopiedOnTheRenderThread)
{
    BufferDesc desc;
    desc.byteWidth = 1024;
    desc.usage = Usage::Dynamic;
    desc.bindFlags = Bind::VertexBuffer;
    desc.cpuAccess = CpuAccess::Write;
    Ref<Buffer> dynamic;
    ASSERT_EQ(device->createBuffer(desc, nullptr, dynamic), Result::Ok);
    std::thread loader([&] {
        MappedSubresource mapped;
        ASSERT_EQ(device->immediateContext()->map(dynamic.get(), 0, MapKind::WriteDiscard, mapped), Result::Ok);
        for (uint32_t i = 0; i < 1024; ++i)
            static_cast<uint8_t*>(mapped.data)[i] = uint8_t(i * 3);
        device->immediateContext()->unmap(dynamic.get(), 0);
    });
    loader.join();
    std::vector<uint8_t> seen;
    std::thread render([&] {
        Context& context = *device->immediateContext();
        // The dynamic buffer has CPU write access alone, so its bytes are copied to a staging
        // buffer that can be mapped for reading.
        BufferDesc stagingDesc;
        stagingDesc.byteWidth = 1024;
        stagingDesc.usage = Usage::Staging;
        stagingDesc.cpuAccess = CpuAccess::Read;
        Ref<Buffer> staging;
        ASSERT_EQ(device->createBuffer(stagingDesc, nullptr, staging), Result::Ok);
        context.copy(staging.get(), dynamic.get());
        MappedSubresource mapped;
        ASSERT_EQ(context.map(staging.get(), 0, MapKind::Read, mapped), Result::Ok);
        seen.assign(static_cast<uint8_t*>(mapped.data), static_cast<uint8_t*>(mapped.data) + 1024);
        context.unmap(staging.get(), 0);
    });
    render.join();
    // A failed ASSERT in the render lambda leaves just the lambda, with seen still empty; this
    // check keeps the loop from indexing it.
    ASSERT_EQ(seen.size(), 1024u);
    for (uint32_t i = 0; i < 1024; ++i)
        ASSERT_EQ(seen[i], uint8_t(i * 3)) << i;
}

TEST_P(Threads, PresentsFromTwoThreadsInTurnReachTheObservers)
{
    static const FeatureLevel kLevels[] = {FeatureLevel::Level11_0};
    SwapChainDesc desc;
    desc.width = 32;
    desc.height = 16;
    Ref<SwapChain> chain;
    Ref<Device> owner;
    FeatureLevel level;
    ASSERT_EQ(createDeviceAndSwapChain(GetParam() == Backend::Record ? DriverKind::Reference : DriverKind::Hardware,
                                       kLevels, 1, desc, chain, owner, level),
              Result::Ok);
    std::mutex lock;
    std::vector<std::thread::id> seen;
    const int id = chain->addPresentObserver([&](Texture* buffer0) {
        EXPECT_EQ(buffer0->desc().width, 32u);
        std::lock_guard<std::mutex> guard(lock);
        seen.push_back(std::this_thread::get_id());
    });
    std::thread::id ids[2];
    for (int turn = 0; turn < 4; ++turn) {
        // turn is captured by value; everything else is shared by reference, which the join below
        // allows.
        std::thread presenter([&, turn] {
            ids[turn % 2] = std::this_thread::get_id();
            Ref<Texture> buffer0;
            ASSERT_EQ(chain->buffer(0, buffer0), Result::Ok);
            Ref<TargetView> view;
            ASSERT_EQ(owner->createTargetView(buffer0.get(), nullptr, view), Result::Ok);
            const float colour[4] = {float(turn) / 4, 0, 0, 1};
            owner->immediateContext()->clearTarget(view.get(), colour);
            EXPECT_EQ(chain->present(turn % 2, false), Result::Ok);
            EXPECT_EQ(chain->present(0, true), Result::Ok);
        });
        presenter.join();
    }
    chain->removePresentObserver(id);
    EXPECT_EQ(chain->present(0, false), Result::Ok);
    // Each turn makes one real and one test present, the latter with true as second argument. Test
    // presents and the present after the removal are not observed, so nine calls leave four
    // entries.
    EXPECT_EQ(seen.size(), 4u);
}

INSTANTIATE_TEST_SUITE_P(Devices, Threads, testing::Values(Backend::Record, Backend::Gl), gfxtest::backendName);

} // namespace
