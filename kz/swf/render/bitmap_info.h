#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace gameswf {

// A decoded image the kit hands to the render handler.
struct image_rgb {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels; // rows of width * 3 bytes, top row first
};
struct image_rgba {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels; // rows of width * 4 bytes, top row first
};

// A bitmap of the render handler, shared by the characters that show it. Counted: the last
// drop_ref destroys it. Made only by the handler's create_bitmap_info_* operations.
class bitmap_info {
public:
    bitmap_info(const bitmap_info&) = delete;
    bitmap_info& operator=(const bitmap_info&) = delete;

    void add_ref() { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void drop_ref()
    {
        if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    virtual int get_width() const = 0;
    virtual int get_height() const = 0;

protected:
    bitmap_info() = default;
    virtual ~bitmap_info() = default;

private:
    std::atomic<int> m_refs{1};
};

// Holds one count on a bitmap.
class bitmap_ref {
public:
    bitmap_ref() = default;
    // Takes over the count `adopted` came with.
    explicit bitmap_ref(bitmap_info* adopted) : m_bitmap(adopted) {}
    bitmap_ref(const bitmap_ref& other) : m_bitmap(other.m_bitmap)
    {
        if (m_bitmap != nullptr)
            m_bitmap->add_ref();
    }
    bitmap_ref& operator=(bitmap_ref other)
    {
        std::swap(m_bitmap, other.m_bitmap);
        return *this;
    }
    ~bitmap_ref()
    {
        if (m_bitmap != nullptr)
            m_bitmap->drop_ref();
    }
    bitmap_info* get() const { return m_bitmap; }
    explicit operator bool() const { return m_bitmap != nullptr; }

private:
    bitmap_info* m_bitmap = nullptr;
};

} // namespace gameswf
