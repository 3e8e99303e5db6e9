/*
 * Checks the registry that keeps display, renderer and texture factories in numbered slots and
 * forwards creation requests to them. Fake factories record the arguments they receive and return
 * the address of a static token, so a test can tell which one answered. Their destructors add to
 * one shared counter, which is how deletion by destroyAll is measured. Ownership differs by test:
 * the first registers stack objects and does not call destroyAll, the second registers heap
 * objects and leaves their deletion to it.
 */
#include "kz/base/kzFactoryRegistry.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using namespace kz::graphics;

// The products are never used here, only compared, so distinct addresses stand in for them.
char s_displayToken;
char s_rendererToken;
char s_textureDataToken;

// The stack fakes of the first test also count here as they go out of scope, so a test has to
// reset this just before the step it measures.
int s_destroyed = 0;

// Zero defaults stand for "no call yet", which lets a test see that a factory was left alone.
struct DisplayCall {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int pixelFormat = 0;
    bool fullscreen = false;
};

class FakeDisplayFactory : public DisplayFactory {
public:
    ~FakeDisplayFactory() override { ++s_destroyed; }
    // createDisplay is expected to reach createWithWindow. Returning null here makes a call routed
    // to this method show up as a missing token.
    Display* createForWindow(std::uint32_t, std::uint32_t, std::uintptr_t, int) override { return nullptr; }
    Display* createWithWindow(std::uint32_t width, std::uint32_t height, int pixelFormat, bool fullscreen) override
    {
        m_last = {width, height, pixelFormat, fullscreen};
        // Good for comparing addresses only: there is a single char behind this pointer, not a
        // Display.
        return reinterpret_cast<Display*>(&s_displayToken);
    }
    DisplayCall m_last;
};

class FakeRendererFactory : public RendererFactory {
public:
    ~FakeRendererFactory() override { ++s_destroyed; }
    Renderer* create(int argument) override
    {
        m_lastArgument = argument;
        return reinterpret_cast<Renderer*>(&s_rendererToken);
    }
    int m_lastArgument = 0;
};

class FakeTextureDataFactoryFactory : public TextureDataFactoryFactory {
public:
    ~FakeTextureDataFactoryFactory() override { ++s_destroyed; }
    TextureDataFactory* create(TextureDataLoadCallbackHandler* handler) override
    {
        m_lastHandler = handler;
        return reinterpret_cast<TextureDataFactory*>(&s_textureDataToken);
    }
    TextureDataLoadCallbackHandler* m_lastHandler = nullptr;
};

} // namespace

TEST(FactoryRegistry, RegistrationTakesFreeSlotsZeroToTwoOnly)
{
    FactoryRegistry registry;
    FakeDisplayFactory first;
    FakeDisplayFactory second;
    FakeRendererFactory renderer;
    FakeTextureDataFactoryFactory textures;

    struct Case {
        const char* what;
        bool (*attempt)(FactoryRegistry&, void*, std::uint32_t);
        void* factory;
        std::uint32_t index;
        bool accepted;
    };
    // The void pointer was made from a FakeDisplayFactory pointer, so it must be cast back to
    // exactly that type before it is converted to the base. Having no captures, the lambda
    // converts to the plain function pointer that Case stores.
    auto display = [](FactoryRegistry& r, void* f, std::uint32_t i) {
        return r.registerDisplayFactory(static_cast<DisplayFactory*>(static_cast<FakeDisplayFactory*>(f)), i);
    };
    auto rendererKind = [](FactoryRegistry& r, void* f, std::uint32_t i) {
        return r.registerRendererFactory(static_cast<FakeRendererFactory*>(f), i);
    };
    auto textureKind = [](FactoryRegistry& r, void* f, std::uint32_t i) {
        return r.registerTextureDataFactoryFactory(static_cast<FakeTextureDataFactoryFactory*>(f), i);
    };
    // The rows run in order on one registry and depend on each other: slot 0 must be filled before
    // the second display is refused there, and that refused object can still enter slot 2 later.
    // Renderer 0 succeeds although display 0 is taken, because each kind has its own slots.
    const Case cases[] = {
        {"display 0", display, &first, 0, true},
        {"second display 0", display, &second, 0, false},
        {"display 3", display, &second, 3, false},
        {"display far out", display, &second, 0xFFFFFFFFu, false},
        {"display 2", display, &second, 2, true},
        {"renderer 3", rendererKind, &renderer, 3, false},
        {"renderer 0", rendererKind, &renderer, 0, true},
        {"texture 3", textureKind, &textures, 3, false},
        {"texture 1", textureKind, &textures, 1, true},
        {"texture 1 again", textureKind, &textures, 1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.attempt(registry, c.factory, c.index), c.accepted) << c.what;

    // The refused second display did not replace the first in slot 0.
    registry.createDisplay(0, 1280, 720, 2, true);
    EXPECT_EQ(first.m_last.width, 1280u);
    EXPECT_EQ(second.m_last.width, 0u);
    // These factories live on the stack: the registry must not delete them.
}

TEST(FactoryRegistry, CreationGoesToTheSlotsFactoryWithItsArguments)
{
    FactoryRegistry registry;
    auto* display = new FakeDisplayFactory;
    auto* renderer = new FakeRendererFactory;
    auto* software = new FakeTextureDataFactoryFactory;
    ASSERT_TRUE(registry.registerDisplayFactory(display, 0));
    ASSERT_TRUE(registry.registerRendererFactory(renderer, 0));
    // Slot 1 instead of 0, so that a lookup ignoring the index would fail below.
    ASSERT_TRUE(registry.registerTextureDataFactoryFactory(software, 1));

    EXPECT_EQ(registry.createDisplay(0, 1920, 1080, 2, true), reinterpret_cast<Display*>(&s_displayToken));
    EXPECT_EQ(display->m_last.width, 1920u);
    EXPECT_EQ(display->m_last.height, 1080u);
    EXPECT_EQ(display->m_last.pixelFormat, 2);
    EXPECT_TRUE(display->m_last.fullscreen);

    EXPECT_EQ(registry.createRenderer(0, 2), reinterpret_cast<Renderer*>(&s_rendererToken));
    EXPECT_EQ(renderer->m_lastArgument, 2);

    // Any distinct address serves as the handler, since the fake stores it without using it.
    auto* cache = reinterpret_cast<TextureDataLoadCallbackHandler*>(&s_displayToken);
    EXPECT_EQ(registry.createTextureDataFactory(1, cache), reinterpret_cast<TextureDataFactory*>(&s_textureDataToken));
    EXPECT_EQ(software->m_lastHandler, cache);

    // Empty slots and indexes out of range create nothing.
    EXPECT_EQ(registry.createDisplay(1, 1, 1, 2, false), nullptr);
    EXPECT_EQ(registry.createDisplay(3, 1, 1, 2, false), nullptr);
    EXPECT_EQ(registry.createRenderer(2, 2), nullptr);
    EXPECT_EQ(registry.createRenderer(0xFFFFFFFFu, 2), nullptr);
    EXPECT_EQ(registry.createTextureDataFactory(0, cache), nullptr);
    EXPECT_EQ(registry.createTextureDataFactory(7, cache), nullptr);

    s_destroyed = 0;
    registry.destroyAll();
    // One deletion for each registered factory. The pointers display, renderer and software dangle
    // from here on.
    EXPECT_EQ(s_destroyed, 3);

    // Every slot is empty again and can take a new factory.
    EXPECT_EQ(registry.createDisplay(0, 1, 1, 2, false), nullptr);
    EXPECT_EQ(registry.createRenderer(0, 2), nullptr);
    EXPECT_EQ(registry.createTextureDataFactory(1, cache), nullptr);
    EXPECT_TRUE(registry.registerDisplayFactory(new FakeDisplayFactory, 0));
    registry.destroyAll();
    EXPECT_EQ(s_destroyed, 4);
    // The count staying at 4 shows that the slots were emptied after deletion; a pointer left
    // behind would be deleted twice.
    registry.destroyAll();
    EXPECT_EQ(s_destroyed, 4);
}
