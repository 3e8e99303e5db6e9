/*
 * Runs one loader stage on its own thread, from start through the step loop in run to stop. The
 * mode chosen at construction selects the thread's name, its priority and the stage it works on.
 */
#include "kz/graphics/virtualtexture/kzVirtualTextureHDD.h"

#include "kz/base/kzLogSink.h"
#include "kz/graphics/virtualtexture/kzVTLoader.h"

namespace kz::graphics::engine {

namespace {

constexpr const char* kNames[VTLoader::kWorkerCount] = {"VTBAKED", "VTDYNAMIC", "VTDECOMPRESS"};
// Engine priorities of the platform's above-normal and below-normal levels.
constexpr int32_t kAboveNormal = 170;
constexpr int32_t kBelowNormal = 85;

} // namespace

VirtualTextureHDD::VirtualTextureHDD(VTLoader& loader, int32_t mode) : m_loader(loader), m_mode(mode) {}

VirtualTextureHDD::~VirtualTextureHDD()
{
    stop();
}

bool VirtualTextureHDD::start()
{
    if (m_thread)
        return true;
    // A stop request left from an earlier run would end the new thread's loop at once.
    m_life.clearStop();
    m_thread = kz::thread::startOwnedThread(this, kz::String(kNames[m_mode]));
    if (!m_thread) {
        KZ_LOG_ERROR("%s not started\n", kNames[m_mode]);
        return false;
    }
    m_thread->setPriority(m_mode == VTLoader::WorkerBaked ? kAboveNormal : kBelowNormal);
    return true;
}

bool VirtualTextureHDD::stop()
{
    if (!m_thread)
        return true;
    // The callback wakes a worker sleeping in waitForWork, so that it sees the request. On failure
    // m_thread stays set and stop can be called again.
    if (!m_life.stop(m_thread, [this] { m_loader.wakeWorker(m_mode); }))
        return false;
    m_thread.reset();
    return true;
}

int32_t VirtualTextureHDD::run()
{
    while (!m_life.isStopRequested()) {
        if (!m_loader.runStep(m_mode))
            m_loader.waitForWork(m_mode);
    }
    return 0;
}

} // namespace kz::graphics::engine
