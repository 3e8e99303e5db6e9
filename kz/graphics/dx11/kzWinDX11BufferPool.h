#pragma once

// Runs on OpenGL 4.5 over EGL (platform/gfx); named after the interface it stands in for.

#include "platform/gfx/gfx.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>

namespace kz::thread {
class Mutex;
}

namespace kz::graphics {

// Dynamic device buffers kept by power-of-two size class, so that buffers of meshes made and
// dropped while tracks load are taken again instead of made again. One pool serves index buffers,
// one vertex buffers.
class WinDX11BufferPool {
public:
    static constexpr int32_t kClassCount = 32;
    static constexpr int32_t kNotPooled = -1;

    struct Acquired {
        gfx::Ref<gfx::Buffer> buffer;
        // kNotPooled for a buffer of 2^31 units or more, made to size and never kept.
        int32_t poolClass = kNotPooled;
        bool created = false;
    };

    // tag names the kind in the log lines ("FB", "VB"); unitBytes is 2 for indices, 1 for bytes.
    WinDX11BufferPool(const char* tag, const char* countFunction, uint32_t unitBytes, uint32_t bindFlag);
    ~WinDX11BufferPool();
    WinDX11BufferPool(const WinDX11BufferPool&) = delete;
    WinDX11BufferPool& operator=(const WinDX11BufferPool&) = delete;

    static WinDX11BufferPool& indices();
    static WinDX11BufferPool& vertices();

    // floor(log2(n)) + 1; a request of 0 units takes class 1.
    static int32_t classOf(uint64_t units);
    // A buffer of the class of n units (of n units when too large to pool), from the pool when it
    // holds one, filled with n units of data when data is given. Null buffer without a device.
    Acquired acquire(gfx::Device* device, uint64_t units, const void* data);
    // Back to its class; a buffer not pooled is released, an oversize one with a log line.
    void release(gfx::Ref<gfx::Buffer> buffer, int32_t poolClass);
    // Adds count empty buffers of the class (not counted as created).
    void addSpares(gfx::Device* device, int32_t poolClass, uint32_t count);
    // Counts a buffer made outside the classes (stream output, staging) as created.
    void countCreation();
    // Logs each class's size and releases every buffer held.
    void clearCache();
    // Releases every buffer held, without a word.
    void releaseHeld();
    // The device the buffers belong to is going away: releases every buffer held, and buffers given
    // back from now on are released at once (they would outlive the device's thread contexts) until
    // a buffer is taken from a device again.
    void releaseForDeviceEnd();

    // Maps a buffer on the renderer's context: kind 1 without overwrite, 2 read and write, any other
    // kind write with discard; null when it cannot.
    static void* mapBuffer(gfx::Buffer* buffer, int32_t kind);
    static void unmapBuffer(gfx::Buffer* buffer);

    uint32_t heldCount(int32_t poolClass);
    uint32_t getCreated() const { return m_created.load(std::memory_order_relaxed); }
    uint32_t getReused() const { return m_reused.load(std::memory_order_relaxed); }

private:
    gfx::Ref<gfx::Buffer> create(gfx::Device* device, uint64_t units);
    void fill(gfx::Device* device, gfx::Buffer* buffer, const void* data, uint64_t units);

    const char* m_tag;
    const char* m_countFunction;
    uint32_t m_unitBytes;
    uint32_t m_bindFlag;
    std::unique_ptr<thread::Mutex> m_lock;
    std::list<gfx::Ref<gfx::Buffer>> m_classes[kClassCount];
    // Whether buffers given back are held (under m_lock): false from the device's end until the next
    // buffer taken from a device.
    bool m_holding = true;
    std::atomic<uint32_t> m_created{0};
    std::atomic<uint32_t> m_reused{0};
};

} // namespace kz::graphics
