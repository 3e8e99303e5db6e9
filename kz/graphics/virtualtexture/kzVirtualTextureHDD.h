#pragma once

#include "kz/thread/kzRunnable.h"
#include "kz/thread/kzThread.h"
#include "kz/thread/kzThreadLife.h"

#include <cstdint>

namespace kz::graphics::engine {

class VTLoader;

// One of the loader's worker threads: it runs its stage's steps while they find jobs and waits
// for the stage to gain one otherwise.
class VirtualTextureHDD : public kz::thread::Runnable {
public:
    // mode: VTLoader::WorkerBaked, WorkerDynamic or WorkerDecompress.
    VirtualTextureHDD(VTLoader& loader, int32_t mode);
    ~VirtualTextureHDD() override;
    VirtualTextureHDD(const VirtualTextureHDD&) = delete;
    VirtualTextureHDD& operator=(const VirtualTextureHDD&) = delete;

    // False when the system refuses a thread.
    bool start();
    // Stops and joins the thread; false when it did not end by the deadline (it then still reads
    // this object and the loader).
    bool stop();

    int32_t run() override;

private:
    VTLoader& m_loader;
    int32_t m_mode;
    kz::thread::ThreadLife m_life;
    kz::thread::ThreadRef m_thread;
};

} // namespace kz::graphics::engine
