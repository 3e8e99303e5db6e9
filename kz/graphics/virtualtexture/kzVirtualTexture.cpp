/*
 * Joins the render frame to background page loading. Each update waits for the last loader pass,
 * uploads its pages, refreshes the indirection, gathers the request texels of the listed renderers
 * into one shared buffer and then starts the next pass, so waitDone and postStart bracket the work
 * between two passes. The renderer list, the detail materials and the pending focus can change
 * from other threads, so the first two have a mutex each and the focus is one atomic word.
 */
#include "kz/graphics/virtualtexture/kzVirtualTexture.h"

#include "kz/base/kzLogSink.h"
#include "kz/graphics/engine/kzVirtualTexturePageRequestRenderer.h"
#include "kz/graphics/engine/terrain/kzTerrainObject.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzRenderer.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureData.h"
#include "kz/graphics/virtualtexture/kzVTBlockRenderer.h"
#include "kz/graphics/virtualtexture/kzVTSystem.h"
#include "kz/graphics/virtualtexture/kzVirtualTextureHDD.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/thread/kzMutex.h"
#include "kz/thread/kzThreadLife.h"

#include <algorithm>
#include <cstring>

namespace kz::graphics::engine {

namespace {

// Puts both floats into one 64-bit word, x in the low half, so that a single atomic store
// publishes the pair and a reader cannot get x from one update and y from another. For x = 1.0 and
// y = 0.0 the result is 0x000000003F800000.
uint64_t packFocus(float x, float y)
{
    uint32_t bits[2];
    std::memcpy(&bits[0], &x, 4);
    std::memcpy(&bits[1], &y, 4);
    return uint64_t(bits[0]) | uint64_t(bits[1]) << 32;
}

void unpackFocus(uint64_t packed, float& x, float& y)
{
    const uint32_t bits[2] = {uint32_t(packed), uint32_t(packed >> 32)};
    std::memcpy(&x, &bits[0], 4);
    std::memcpy(&y, &bits[1], 4);
}

VirtualTexture* registeredService()
{
    return kz::getService<VirtualTexture>();
}

// The hooks are plain functions without an object, so each call looks the service up again and
// does nothing while none is registered.
void detailMaterialA(kz::graphics::Material* material)
{
    if (VirtualTexture* texture = registeredService())
        texture->setDetailMaterialA(material);
}

void detailMaterialB(kz::graphics::Material* material)
{
    if (VirtualTexture* texture = registeredService())
        texture->setDetailMaterialB(material);
}

kz::graphics::FrameVirtualTexture* registeredFrameTexture()
{
    return registeredService();
}

} // namespace

VirtualTexture::VirtualTexture()
    : m_system(std::make_unique<VTSystem>()),
      m_materialLock(kz::thread::Mutex::create(kz::thread::Mutex::TypeNormal))
{
    if (!m_system->startThread())
        KZ_LOG_ERROR("VTLoader not started: no virtual texture pages are loaded\n");
    // The mode is both the slot in m_workers and the stage the worker runs. The workers hold a
    // reference to the loader inside m_system, which therefore has to exist first.
    for (int32_t mode = 0; mode < VTLoader::kWorkerCount; ++mode) {
        m_workers[mode] = std::make_unique<VirtualTextureHDD>(m_system->getLoader(), mode);
        m_workers[mode]->start();
    }
}

VirtualTexture::~VirtualTexture()
{
    replaceMaterial(m_detailMaterialA, nullptr);
    replaceMaterial(m_detailMaterialB, nullptr);
    bool ended = m_system->stopThread();
    // stop() stands left of && so that it runs for each worker, even after an earlier thread
    // missed its deadline.
    for (std::unique_ptr<VirtualTextureHDD>& worker : m_workers)
        ended = worker->stop() && ended;
    if (!ended) {
        // A thread past its deadline still reads the loader and its own runnable.
        kz::thread::ThreadLife::keepAlive(m_system.release());
        // One late thread is enough to keep all of these objects: release() takes them from their
        // unique_ptrs, whose destructors would otherwise delete what that thread still reads. The
        // kept block renderer goes along because the loader uses it.
        for (std::unique_ptr<VirtualTextureHDD>& worker : m_workers)
            kz::thread::ThreadLife::keepAlive(worker.release());
        kz::thread::ThreadLife::keepAlive(m_keptBlockRenderer.release());
    }
}

VTLoader& VirtualTexture::getLoader()
{
    return m_system->getLoader();
}

uint32_t VirtualTexture::update()
{
    // The request buffer and its count are rewritten below, so the pass that was handed them has
    // to be over first.
    m_system->waitDone();
    if (auto* renderer = kz::getService<kz::graphics::Renderer>())
        renderer->prepareUploads(kUploadsPrepared);
    // Comes before renderLoadedPages so that pages composed in this frame use the current detail
    // textures.
    passDetailTextures();
    const uint32_t uploaded = m_system->getLoader().renderLoadedPages();
    m_system->updateIndirection();
    // Each renderer appends behind the count left by the one before, so the count restarts once
    // per frame, outside the loop.
    m_system->setRequestCount(0);
    {
        std::lock_guard<std::mutex> hold(m_requestRenderersLock);
        for (VirtualTexturePageRequestRenderer* renderer : m_requestRenderers)
            readRequests(*renderer);
    }
    // Posted last, when the requests of all renderers are in the buffer. The waitDone of the next
    // update pairs with it.
    m_system->postStart();
    return uploaded;
}

void VirtualTexture::readRequests(VirtualTexturePageRequestRenderer& renderer)
{
    float focus[2] = {0.0f, 0.0f};
    kz::graphics::Texture* texture = renderer.fetchRequests(focus);
    if (texture == nullptr)
        return;
    // Latched before the pixels are fetched, so the focus is passed on even when the texture data
    // cannot be locked.
    m_system->latchDetailFocus(focus[0], focus[1]);
    kz::graphics::TextureData* data = texture->getData();
    if (data == nullptr)
        return;
    uint32_t pitch = 0;
    const uint8_t* pixels = data->lockLevel(0, &pitch, kz::graphics::TextureData::kLockRead);
    if (pixels == nullptr)
        return;
    pitch &= ~3u;
    // A row never reads past the pitch the back end reported.
    const uint32_t width = std::min(uint32_t(std::max(texture->getWidth(), 0)), pitch / 4);
    // A negative height becomes 0 here; cast straight to unsigned it would turn into billions of
    // rows.
    const uint32_t height = uint32_t(std::max(texture->getHeight(), 0));
    std::vector<uint32_t>& buffer = m_system->getRequestBuffer();
    uint32_t count = m_system->getRequestCount();
    // The buffer grows but is not shrunk here, so entries past the request count are leftovers.
    // With a count of 100 and a 4 × 2 texture it needs 108 entries, fills 100 to 107 and leaves
    // the count at 108.
    if (buffer.size() < size_t(count) + size_t(width) * height)
        buffer.resize(size_t(count) + size_t(width) * height);
    for (uint32_t row = 0; row < height; ++row) {
        const uint8_t* source = pixels + size_t(row) * pitch;
        for (uint32_t x = 0; x < width; ++x, ++count) {
            const uint8_t* texel = source + size_t(x) * 4;
            // The first byte lands in the lowest bits whatever the byte order of the host: bytes
            // 1, 2, 3, 4 give 0x04030201.
            buffer[count] = uint32_t(texel[0]) | uint32_t(texel[1]) << 8 | uint32_t(texel[2]) << 16 |
                uint32_t(texel[3]) << 24;
        }
    }
    data->unlockLevel(0);
    m_system->setRequestCount(count);
}

void VirtualTexture::renderRequests()
{
    // Held for the whole pass. The mutex is not recursive, so a renderer must not add or remove
    // renderers from inside renderRequests.
    std::lock_guard<std::mutex> hold(m_requestRenderersLock);
    for (VirtualTexturePageRequestRenderer* renderer : m_requestRenderers)
        renderer->renderRequests();
}

void VirtualTexture::addRequestRenderer(VirtualTexturePageRequestRenderer* renderer)
{
    std::lock_guard<std::mutex> hold(m_requestRenderersLock);
    // A renderer listed twice would draw its pass twice and have its requests read twice in a
    // frame.
    if (renderer != nullptr && std::find(m_requestRenderers.begin(), m_requestRenderers.end(), renderer) ==
            m_requestRenderers.end())
        m_requestRenderers.push_back(renderer);
}

void VirtualTexture::removeRequestRenderer(VirtualTexturePageRequestRenderer* renderer)
{
    // Waits for a request pass in progress on the Render row: the caller may delete the renderer
    // once this returns.
    std::lock_guard<std::mutex> hold(m_requestRenderersLock);
    m_requestRenderers.erase(std::remove(m_requestRenderers.begin(), m_requestRenderers.end(), renderer),
                             m_requestRenderers.end());
}

bool VirtualTexture::hasRequestRenderer(const VirtualTexturePageRequestRenderer* renderer) const
{
    std::lock_guard<std::mutex> hold(m_requestRenderersLock);
    return std::find(m_requestRenderers.begin(), m_requestRenderers.end(), renderer) != m_requestRenderers.end();
}

kz::graphics::Texture* VirtualTexture::getFrameIndirectionTexture() const
{
    return m_system->getPageCache().getIndirectionTexture();
}

kz::graphics::Texture* VirtualTexture::getFramePhysicalTexture(uint32_t layer) const
{
    return m_system->getPageCache().getPhysicalTexture(layer);
}

void VirtualTexture::signalLoader()
{
    m_system->postStart();
}

void VirtualTexture::waitLoader()
{
    m_system->waitDone();
}

bool VirtualTexture::isLoaderIdle() const
{
    return m_system->getLoader().isIdle();
}

void VirtualTexture::setDetailFocus(float x, float y)
{
    // The terrain block manager's update gives level 0's snapped position divided by 4096 here
    // once the blocks are placed.
    m_pendingFocus.store(packFocus(x, y));
}

// Gives the value set last, which can be newer than the one getDetailFocus returns: that one
// belongs to the requests already read back.
void VirtualTexture::getPendingDetailFocus(float& x, float& y) const
{
    unpackFocus(m_pendingFocus.load(), x, y);
}

void VirtualTexture::getDetailFocus(float& x, float& y) const
{
    m_system->getDetailFocus(x, y);
}

void VirtualTexture::replaceMaterial(kz::Ref<kz::graphics::Material>& held, kz::graphics::Material* material)
{
    // The old reference is dropped and the new one stored under the lock, so passDetailTextures
    // cannot meet a half-changed pointer.
    kz::thread::LockGuard hold(m_materialLock.get());
    held = kz::Ref<kz::graphics::Material>(material);
}

void VirtualTexture::passDetailTextures()
{
    kz::thread::LockGuard hold(m_materialLock.get());
    // A missing material passes null on instead of skipping the call below.
    kz::graphics::Texture* a = m_detailMaterialA != nullptr ? m_detailMaterialA->getTexture(0) : nullptr;
    kz::graphics::Texture* b = m_detailMaterialB != nullptr ? m_detailMaterialB->getTexture(0) : nullptr;
    m_system->getPageCache().setDetailTextures(a, b);
}

void VirtualTexture::setDetailMaterialA(kz::graphics::Material* material)
{
    replaceMaterial(m_detailMaterialA, material);
}

void VirtualTexture::setDetailMaterialB(kz::graphics::Material* material)
{
    replaceMaterial(m_detailMaterialB, material);
}

void VirtualTexture::setBlockRenderer(VTBlockRenderer* renderer)
{
    m_system->setBlockRenderer(renderer);
}

VTBlockRenderer* VirtualTexture::keepBlockRenderer(std::unique_ptr<VTBlockRenderer> renderer)
{
    // The first renderer wins: after a call with A, a call with B returns A, and B is deleted with
    // the parameter. A null argument changes nothing.
    if (m_keptBlockRenderer == nullptr && renderer != nullptr) {
        m_keptBlockRenderer = std::move(renderer);
        setBlockRenderer(m_keptBlockRenderer.get());
    }
    return m_keptBlockRenderer.get();
}

void VirtualTexture::openWorld(uint32_t world)
{
    m_system->getLoader().open(world);
}

void VirtualTexture::reloadAll()
{
    m_system->getPageCache().reloadAll();
}

void VirtualTexture::installTerrainHooks()
{
    // The whole hook table is read, changed and written back, so the hooks not named here keep
    // their values.
    TerrainHooks hooks = getTerrainHooks();
    hooks.setDetailMaterialA = detailMaterialA;
    hooks.setDetailMaterialB = detailMaterialB;
    setTerrainHooks(hooks);
    kz::graphics::setFrameVirtualTextureFinder(registeredFrameTexture);
}

void VirtualTexture::removeTerrainHooks()
{
    TerrainHooks hooks = getTerrainHooks();
    hooks.setDetailMaterialA = nullptr;
    hooks.setDetailMaterialB = nullptr;
    setTerrainHooks(hooks);
    kz::graphics::setFrameVirtualTextureFinder(nullptr);
}

} // namespace kz::graphics::engine
