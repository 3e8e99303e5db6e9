#pragma once

#include "kz/base/kzRef.h"
#include "kz/graphics/engine/kzWorldFrameJoins.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace kz::graphics {
class Material;
}

namespace kz::thread {
class Mutex;
}

namespace kz::graphics::engine {

class VirtualTexturePageRequestRenderer;
class VirtualTextureHDD;
class VTBlockRenderer;
class VTLoader;
class VTSystem;

// The virtual texture service (service 44): a 2^18-texel square texture in pages of 128 × 128
// texels, of which only the pages the camera needs are loaded. The Render thread's frame step
// uploads what the loader finished and hands it the frame's page requests; the "VTLoader" thread
// turns them into jobs for the "VTBAKED", "VTDYNAMIC" and "VTDECOMPRESS" threads.
class VirtualTexture : public kz::graphics::FrameVirtualTexture {
public:
    static constexpr int32_t kUploadsPrepared = 16;

    // Starts the four threads.
    VirtualTexture();
    // Stops and joins the four threads; what a thread left running still reads is kept.
    ~VirtualTexture() override;
    VirtualTexture(const VirtualTexture&) = delete;
    VirtualTexture& operator=(const VirtualTexture&) = delete;

    // Render thread, once a frame: waits for the loader pass, uploads finished pages, reads the
    // newest request texture and starts the next pass. Returns the pages uploaded.
    uint32_t update();
    // Render thread, once a frame: every request renderer draws its pass.
    void renderRequests();
    // Appends the renderer unless it is listed. The caller keeps it.
    void addRequestRenderer(VirtualTexturePageRequestRenderer* renderer);
    // Takes the renderer off the list; its owner calls this before deleting it, so that no later
    // renderRequests reaches it.
    void removeRequestRenderer(VirtualTexturePageRequestRenderer* renderer);
    bool hasRequestRenderer(const VirtualTexturePageRequestRenderer* renderer) const;

    // One loader pass starts / the next finishes (the track runs 32 passes while it resets).
    void signalLoader();
    void waitLoader();
    // No job of the loader is in use.
    bool isLoaderIdle() const;

    // Set by the terrain's block manager; the request pass renders with it.
    void setDetailFocus(float x, float y);
    void getPendingDetailFocus(float& x, float& y) const;
    // The focus the current request read-back was rendered with.
    void getDetailFocus(float& x, float& y) const;

    // The terrain's detail materials (any thread): the reference held moves to the new material.
    // Each frame's update hands their first textures to the pages composed from the ground.
    void setDetailMaterialA(kz::graphics::Material* material);
    void setDetailMaterialB(kz::graphics::Material* material);
    kz::graphics::Material* getDetailMaterialA() const { return m_detailMaterialA.get(); }
    kz::graphics::Material* getDetailMaterialB() const { return m_detailMaterialB.get(); }

    // The loader runs only while one is set. The caller keeps it.
    void setBlockRenderer(VTBlockRenderer* renderer);
    // The game's block renderer, kept by the virtual texture from now on (deleted after its threads
    // have ended) and set. When one is kept already it stays in use, since the loader may be reading
    // it, and the new one is deleted. Returns the one in use.
    VTBlockRenderer* keepBlockRenderer(std::unique_ptr<VTBlockRenderer> renderer);
    // Opens the page files of world w.
    void openWorld(uint32_t world);
    // The next loader pass evicts every page of the cache (after a world change).
    void reloadAll();

    VTSystem& getSystem() { return *m_system; }

    // What the deferred frame binds (Render thread).
    kz::graphics::Texture* getFrameIndirectionTexture() const override;
    kz::graphics::Texture* getFramePhysicalTexture(uint32_t layer) const override;
    void getFrameDetailFocus(float& x, float& y) const override { getDetailFocus(x, y); }
    VTLoader& getLoader();

    // The terrain's detail-material hooks and the deferred frame's finder reach the registered
    // service: installed right after it registers, removed before it goes.
    static void installTerrainHooks();
    static void removeTerrainHooks();

private:
    void readRequests(VirtualTexturePageRequestRenderer& renderer);
    void replaceMaterial(kz::Ref<kz::graphics::Material>& held, kz::graphics::Material* material);
    // Render thread: the detail materials' first textures to the page cache.
    void passDetailTextures();

    // The request renderers, added and removed by the track on the main thread or its start-up job
    // while the Render row's late work renders their requests: under the lock.
    mutable std::mutex m_requestRenderersLock;
    std::vector<VirtualTexturePageRequestRenderer*> m_requestRenderers;
    // Declared before the threads' owners, so it goes after them.
    std::unique_ptr<VTBlockRenderer> m_keptBlockRenderer;
    std::unique_ptr<VTSystem> m_system;
    std::unique_ptr<VirtualTextureHDD> m_workers[3];
    std::atomic<uint64_t> m_pendingFocus{0};
    // Guards the two detail materials, set from the terrain's thread and read by the Render thread.
    std::unique_ptr<kz::thread::Mutex> m_materialLock;
    kz::Ref<kz::graphics::Material> m_detailMaterialB;
    kz::Ref<kz::graphics::Material> m_detailMaterialA;
};

} // namespace kz::graphics::engine
