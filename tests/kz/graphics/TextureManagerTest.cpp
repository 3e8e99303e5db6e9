/*
 * Exercises the texture manager: lookup by name, the list of live textures, loading and unloading
 * through the cache, and the lifetime rules between textures, holders and manager. A texture
 * obtained from the manager carries a reference that the test must release; the manager's list and
 * name map hold none of their own, so the last release destroys the texture and takes it out of
 * both. Data arrives separately, when it is requested with waitForData or, in synchronous mode, by
 * getTexture. The later tests pin down the races between a last release and a new request for the
 * same name.
 */
#include "kz/base/kzHashKey.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureCacheImpl.h"
#include "kz/graphics/kzTextureData.h"
#include "kz/graphics/kzTextureManagerImpl.h"

#include "tests/support/TextureServices.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using kz::graphics::Texture;
using kz::graphics::TextureCacheImpl;
using kz::graphics::TextureManagerImpl;

namespace texturemanager {

// Releases what a test got, whatever way it ends.
struct HeldTextures {
    // One entry per reference and not per texture: a texture obtained twice is listed twice and
    // released twice.
    std::vector<Texture*> textures;
    // Records the reference and returns the same pointer, so it can wrap a get or create call in
    // place. Null passes through unrecorded.
    Texture* operator()(Texture* texture)
    {
        if (texture != nullptr)
            textures.push_back(texture);
        return texture;
    }
    ~HeldTextures()
    {
        for (Texture* texture : textures)
            texture->release();
    }
};

std::vector<std::string> loadedNames(const TextureManagerImpl& manager)
{
    std::vector<std::string> names;
    for (const Texture* texture : static_cast<TextureCacheImpl*>(manager.getCache())->getLoadedList())
        names.emplace_back(texture->getName().getData());
    return names;
}

class TextureManagerTest : public testing::Test {
protected:
    // Members are destroyed in reverse order, so the manager goes before the services it was built
    // on. A HeldTextures inside a test body goes earlier still, while the manager is alive.
    zvtest::TextureServices m_services;
    TextureManagerImpl m_manager{0};
};

} // namespace texturemanager

using texturemanager::HeldTextures;
using texturemanager::TextureManagerTest;

TEST_F(TextureManagerTest, NamesAreFoundByTheirNormalisedHash)
{
    HeldTextures held;
    Texture* first = held(m_manager.getTexture("Textures\\Wall.PNG", 0, false));
    ASSERT_NE(first, nullptr);
    // Slashes and letter case do not count in the lookup, so this finds the first texture and adds
    // a second reference to it.
    Texture* second = held(m_manager.getTexture("textures/wall.png", 0, false));
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->getReferenceCount(), 2);
    // The texture keeps the spelling of the request that made it; the normalised form is used for
    // the key alone.
    EXPECT_STREQ(first->getName().getData(), "Textures\\Wall.PNG");
    EXPECT_EQ(first->getKey(), kz::hashString("textures/wall.png"));
    EXPECT_EQ(first->getManager(), &m_manager);
    EXPECT_EQ(first->getLoadHandler(),
              static_cast<kz::graphics::TextureDataLoadCallbackHandler*>(
                  static_cast<TextureCacheImpl*>(m_manager.getCache())));
    EXPECT_EQ(m_manager.getTextureCount(), 1);
}

TEST_F(TextureManagerTest, AliasesRewriteNamesUntilRemoved)
{
    HeldTextures held;
    m_manager.addNameAlias("_hi", "_lo");
    Texture* aliased = held(m_manager.getTexture("rock_hi.tex", 0, false));
    ASSERT_NE(aliased, nullptr);
    // The alias is applied before the lookup, so the texture is made under the rewritten name and
    // a direct request for that name finds it.
    EXPECT_STREQ(aliased->getName().getData(), "rock_lo.tex");
    EXPECT_EQ(held(m_manager.getTexture("rock_lo.tex", 0, false)), aliased);

    m_manager.removeNameAlias("_hi");
    Texture* plain = held(m_manager.getTexture("rock_hi.tex", 0, false));
    EXPECT_NE(plain, aliased);
    EXPECT_STREQ(plain->getName().getData(), "rock_hi.tex");

    // Pairs apply in the order added, each to the result of the ones before.
    m_manager.addNameAlias("a", "b");
    m_manager.addNameAlias("b", "c");
    // "ab" becomes "bb" by the first pair, and the second pair then turns both letters into "cc".
    EXPECT_STREQ(m_manager.applyNameAliases("ab").getData(), "cc");
    m_manager.clearNameAliases();
    EXPECT_STREQ(m_manager.applyNameAliases("ab").getData(), "ab");
}

TEST_F(TextureManagerTest, CreatedTexturesAreListedButNotNamed)
{
    HeldTextures held;
    Texture* made = held(m_manager.createTexture(64, 32, 2, kz::graphics::TextureStorageCpu, 0x4000));
    Texture* volume = held(m_manager.createTextureOfType(3, 8, 8, 4, 2, kz::graphics::TextureStorageCpu, 0));
    EXPECT_EQ(made->getReferenceCount(), 1);
    EXPECT_EQ(made->getType(), kz::graphics::TextureType2D);
    EXPECT_EQ(volume->getDepth(), 4);
    EXPECT_EQ(made->getKey(), 0u);
    // The empty name hashes to 0 like the created textures' keys: a new texture all the same.
    Texture* byEmptyName = held(m_manager.getTexture("", 0, false));
    // A key of 0 cannot be taken as proof of a match, or the empty name would return one of the
    // created textures.
    EXPECT_NE(byEmptyName, made);

    std::vector<Texture*> listed;
    // The nodes may be walked only between lock and unlock, so the pointers are copied out and
    // compared afterwards. The list is in order of creation.
    for (auto* node = m_manager.lockTextureList(); node != nullptr; node = node->m_next)
        listed.push_back(node->m_value);
    m_manager.unlockTextureList();
    EXPECT_EQ(listed, (std::vector<Texture*>{made, volume, byEmptyName}));
}

TEST_F(TextureManagerTest, ImageInformationSizesTheTextureAndAMissingImageGivesNone)
{
    HeldTextures held;
    m_services.writeTex("grass.tex", 8, 4);
    Texture* grass = held(m_manager.getTexture(m_services.path("grass.tex").c_str(), 0x10, true));
    ASSERT_NE(grass, nullptr);
    EXPECT_EQ(grass->getWidth(), 8);
    EXPECT_EQ(grass->getHeight(), 4);
    EXPECT_EQ(grass->getFormat(), 2u);
    EXPECT_EQ(grass->getFlags(), 0x10u);
    // Asking for image information reads size and format but loads no pixels.
    EXPECT_EQ(grass->getData(), nullptr);

    // A failed information request must leave no half-made texture behind, so the count stays at
    // 1.
    EXPECT_EQ(m_manager.getTexture(m_services.path("missing.tex").c_str(), 0, true), nullptr);
    EXPECT_EQ(m_manager.getTextureCount(), 1);
}

// One load per texture however often it is asked for; the loaded list keeps the order of the
// latest requests, least recent first.
TEST_F(TextureManagerTest, RequestsLoadOnceAndOrderTheLoadedList)
{
    HeldTextures held;
    std::vector<Texture*> textures;
    for (const char* name : {"a.tex", "b.tex", "c.tex"}) {
        m_services.writeTex(name, 4, 4);
        textures.push_back(held(m_manager.getTexture(m_services.path(name).c_str(), 0, true)));
    }
    for (Texture* texture : textures)
        texture->waitForData(true);
    EXPECT_EQ(m_services.m_backEnd.m_createData, 3);
    // With the data already there, a request makes no new load but still moves the texture to the
    // end of the loaded list.
    textures[0]->waitForData(true);
    textures[0]->waitForData(false);
    EXPECT_EQ(m_services.m_backEnd.m_createData, 3);
    ASSERT_NE(textures[0]->getData(), nullptr);

    const std::string folder = m_services.path("");
    // The first loop left a, b, c; asking for a again gives b, c, a, and the request for b below
    // gives c, a, b.
    std::vector<std::string> expected = {folder + "b.tex", folder + "c.tex", folder + "a.tex"};
    EXPECT_EQ(texturemanager::loadedNames(m_manager), expected);
    textures[1]->waitForData(false);
    expected = {folder + "c.tex", folder + "a.tex", folder + "b.tex"};
    EXPECT_EQ(texturemanager::loadedNames(m_manager), expected);
}

TEST_F(TextureManagerTest, UnloadAllDropsEveryTexturesDataAndLoadsAgainOnRequest)
{
    HeldTextures held;
    m_services.writeTex("a.tex", 5, 5);
    Texture* file = held(m_manager.getTexture(m_services.path("a.tex").c_str(), 0, true));
    Texture* made = held(m_manager.createTexture(4, 4, 2, kz::graphics::TextureStorageCpu, 0));
    file->waitForData(true);
    made->waitForData(true);
    ASSERT_NE(file->getData(), nullptr);
    ASSERT_NE(made->getData(), nullptr);
    // 5 x 5 pixels of 4 bytes.
    EXPECT_EQ(m_manager.getCache()->getUsedBytes(), 100);
    m_manager.getCache()->setBudget(300);
    // 100 bytes used under a budget of 300 is reported as 0 and not as -200; with a budget of 60
    // the excess is 100 - 60 = 40.
    EXPECT_EQ(m_manager.getCache()->getOverBudget(), 0);
    m_manager.getCache()->setBudget(60);
    EXPECT_EQ(m_manager.getCache()->getOverBudget(), 40);

    m_manager.unloadAll();
    EXPECT_EQ(file->getData(), nullptr);
    EXPECT_EQ(made->getData(), nullptr);
    EXPECT_EQ(file->getCacheNode(), nullptr);
    EXPECT_TRUE(texturemanager::loadedNames(m_manager).empty());
    EXPECT_EQ(m_manager.getCache()->getUsedBytes(), 0);

    const int loadsBefore = m_services.m_backEnd.m_createData;
    m_manager.requestAll();
    // Both textures load again, the created one as well as the one from a file.
    EXPECT_EQ(m_services.m_backEnd.m_createData, loadsBefore + 2);
    EXPECT_NE(file->getData(), nullptr);
}

TEST_F(TextureManagerTest, SynchronousLoadingLoadsOnTheRequest)
{
    HeldTextures held;
    m_services.writeTex("now.tex", 4, 4);
    // From here on getTexture itself loads the data, so the test needs no waitForData.
    m_manager.setSynchronousLoading(true);
    Texture* texture = held(m_manager.getTexture(m_services.path("now.tex").c_str(), 0, true));
    ASSERT_NE(texture, nullptr);
    EXPECT_NE(texture->getData(), nullptr);
    EXPECT_FALSE(texture->isLoadPending());
}

// Until the renderer registers a factory, textures are made and listed without data.
TEST(TextureManagerWithoutBackEnd, TexturesStayWithoutData)
{
    // Covers two ways of having no factory: a registry with none registered, and no registry at
    // all.
    for (bool withTable : {true, false}) {
        zvtest::TextureServices services(false);
        // Done before the manager is constructed, so that the manager never sees a registry in
        // this round.
        if (!withTable)
            kz::unregisterService(kz::ServiceFactoryRegistry);
        TextureManagerImpl manager(0);
        EXPECT_EQ(manager.getFactory(), nullptr);
        HeldTextures held;
        Texture* named = held(manager.getTexture("sky.tex", 0, false));
        Texture* made = held(manager.createTexture(4, 4, 2, kz::graphics::TextureStorageCpu, 0));
        ASSERT_NE(named, nullptr);
        // With nothing to load the data, even a waiting request has to return at once and leave no
        // load pending.
        named->waitForData(true);
        made->waitForData(true);
        EXPECT_EQ(named->getData(), nullptr);
        EXPECT_EQ(made->getData(), nullptr);
        EXPECT_FALSE(named->isLoadPending());
        EXPECT_EQ(manager.getTextureCount(), 2);
        // With information the back end would have to read the file: there is none to ask.
        EXPECT_EQ(manager.getTexture("sky2.tex", 0, true), nullptr);
    }
}

// A texture destroyed by a holder leaves the manager; its name entry goes only while it holds
// that texture, whatever was written into the texture's key.
TEST_F(TextureManagerTest, DestructionForgetsOnlyItsOwnNameEntry)
{
    // Raw pointers instead of HeldTextures, because the test depends on when each reference is
    // released.
    Texture* first = m_manager.getTexture("first.tex", 0, false);
    Texture* second = m_manager.getTexture("second.tex", 0, false);
    // As an atlas does, which keeps region numbers there.
    first->setKey(second->getKey());
    // The changed key now leads to second's entry. Removing by key alone would drop it, and the
    // next request for "second.tex" would make a duplicate; the entry has to be compared with the
    // dying texture first.
    first->release();
    EXPECT_EQ(m_manager.getTextureCount(), 1);
    Texture* again = m_manager.getTexture("second.tex", 0, false);
    EXPECT_EQ(again, second);
    again->release();
    second->release();
    EXPECT_EQ(m_manager.getTextureCount(), 0);
}

// Textures that outlive the manager keep working without it.
TEST(TextureManagerLifetime, HeldTexturesOutliveTheManager)
{
    zvtest::TextureServices services;
    services.writeTex("late.tex", 4, 4);
    auto* manager = new TextureManagerImpl(0);
    Texture* loaded = manager->getTexture(services.path("late.tex").c_str(), 0, true);
    Texture* unloaded = manager->getTexture("never.tex", 0, false);
    loaded->waitForData(true);
    ASSERT_NE(loaded->getData(), nullptr);
    // Deleting the manager detaches the textures that are still held and does not destroy them.
    delete manager;

    for (Texture* texture : {loaded, unloaded}) {
        EXPECT_EQ(texture->getManager(), nullptr);
        EXPECT_EQ(texture->getLoadHandler(), nullptr);
        EXPECT_EQ(texture->getCacheNode(), nullptr);
        // The count is still the holder's single reference, so the manager neither kept one nor
        // released the holder's.
        EXPECT_EQ(texture->getReferenceCount(), 1);
        // With no load handler left this must return at once: the loaded texture keeps its data
        // and the other one stays empty.
        texture->waitForData(true);
    }
    EXPECT_NE(loaded->getData(), nullptr);
    EXPECT_EQ(unloaded->getData(), nullptr);
    loaded->release();
    unloaded->release();
}

// Threads asking for and dropping one name at once: every texture handed out is alive, and once
// they are done neither the list nor the name map keeps anything.
TEST_F(TextureManagerTest, ThreadsGettingAndReleasingOneName)
{
    // Holds the threads back until all four are started, so that their loops overlap as much as
    // possible.
    std::atomic<bool> go{false};
    std::atomic<int> wrongNames{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            while (!go.load())
                go.wait(false);
            for (int i = 0; i < 3000; ++i) {
                Texture* texture = m_manager.getTexture("Shared\\Name.tex", 0, false);
                // A null result counts as wrong too. The threads only add to an atomic counter,
                // and the main thread checks it after joining them.
                if (texture == nullptr || !(texture->getName() == "Shared\\Name.tex"))
                    ++wrongNames;
                if (texture != nullptr)
                    texture->release();
            }
        });
    }
    go = true;
    go.notify_all();
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrongNames, 0);
    EXPECT_EQ(m_manager.getTextureCount(), 0);
    // This spelling has the same normalised hash as the threads' name. Getting it back as written,
    // with a single reference, shows that a new texture was made and no old entry was reused.
    Texture* fresh = m_manager.getTexture("shared/name.tex", 0, false);
    EXPECT_EQ(fresh->getReferenceCount(), 1);
    EXPECT_STREQ(fresh->getName().getData(), "shared/name.tex");
    fresh->release();
}

// A texture whose last reference is gone but whose destruction waits for the manager is neither
// handed out again nor deleted a second time by the eviction.
TEST_F(TextureManagerTest, TextureBeingDestroyedIsSkipped)
{
    HeldTextures held;
    Texture* kept = held(m_manager.getTexture("kept.tex", 0, false));
    Texture* dying = m_manager.getTexture("dying.tex", 0, false);

    // Holding the list lock stops the other thread's release between dropping the count to 0 and
    // removing the texture, which is the moment under test.
    m_manager.lockTextureList();
    std::thread releaser([dying] { dying->release(); });
    // Once the count reads 0 the releaser is inside its destruction. Reading it here is valid
    // because the texture cannot be deleted before the list is unlocked.
    while (dying->getReferenceCount() != 0)
        std::this_thread::yield();

    // This call and the getTexture below run while this thread still holds the list lock, so the
    // manager must allow the holder to enter again. The eviction has to leave both textures alone:
    // kept is referenced, and dying already has a thread destroying it.
    m_manager.evictUnreferenced(0);
    // Found by name while its destruction waits: a new texture in its place.
    Texture* replacement = held(m_manager.getTexture("dying.tex", 0, false));
    EXPECT_NE(replacement, dying);
    EXPECT_EQ(replacement->getReferenceCount(), 1);
    // Must come before the join, since the releaser waits for this lock and joining first would
    // deadlock. After this, dying may be freed and must not be used.
    m_manager.unlockTextureList();
    releaser.join();

    EXPECT_EQ(kept->getReferenceCount(), 1);
    // Left are kept and replacement; dying has removed itself.
    EXPECT_EQ(m_manager.getTextureCount(), 2);
    Texture* again = held(m_manager.getTexture("dying.tex", 0, false));
    // When dying finished, the name entry already belonged to its replacement, so its removal had
    // to leave that entry in place.
    EXPECT_EQ(again, replacement);
}

// Many names: the map grows, and every name still finds its own texture.
TEST_F(TextureManagerTest, ManyNamesEachFindTheirTexture)
{
    HeldTextures held;
    std::vector<std::string> names;
    std::vector<Texture*> textures;
    for (int i = 0; i < 300; ++i) {
        names.push_back("Textures\\Objects\\object" + std::to_string(i) + "_diffuse.tex");
        textures.push_back(held(m_manager.getTexture(names.back().c_str(), 0, false)));
    }
    for (size_t i = 0; i < names.size(); ++i) {
        // Adds a reference to a texture that is already held, so it is given back right after the
        // comparison.
        Texture* again = m_manager.getTexture(names[i].c_str(), 0, false);
        ASSERT_EQ(again, textures[i]) << names[i];
        again->release();
    }
    EXPECT_EQ(m_manager.getTextureCount(), 300);

    // Released and asked for again: the map kept nothing of the first round.
    for (Texture* texture : held.textures)
        texture->release();
    // The references are gone, and without this the destructor of held would release the same
    // pointers a second time.
    held.textures.clear();
    EXPECT_EQ(m_manager.getTextureCount(), 0);
    for (const std::string& name : names) {
        Texture* fresh = held(m_manager.getTexture(name.c_str(), 0, false));
        // A count of 1 means the texture was made anew; a leftover entry in the map could have led
        // to a destroyed one.
        ASSERT_EQ(fresh->getReferenceCount(), 1) << name;
    }
}
