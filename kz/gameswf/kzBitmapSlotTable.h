#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kz/base/kzRef.h"

namespace kz::thread {
class Mutex;
}

namespace kz::graphics {
class Texture;
}

namespace kz {

// The one table of the menu bitmaps' textures: a bitmap keeps an index into it, so that the
// displaying thread and the threads that load movies meet in one place under one recursive lock.
// An entry is free, reserved (a bitmap is building its texture) or holds a reference of a texture
// with the movie definition that was current when it was stored. A glyph's texture is held both
// by its entry and by the glyph atlas.
class BitmapSlotTable {
public:
    // Where glyph coverage bitmaps go: the render handler's glyph atlas.
    class GlyphAtlas {
    public:
        virtual ~GlyphAtlas() = default;
        // The atlas takes a reference of its own.
        virtual void queueGlyph(graphics::Texture* texture) = 0;
        // True when the atlas held the texture (and released its reference).
        virtual bool removeGlyph(graphics::Texture* texture) = 0;
    };

    static BitmapSlotTable& instance();

    BitmapSlotTable();
    ~BitmapSlotTable();
    BitmapSlotTable(const BitmapSlotTable&) = delete;
    BitmapSlotTable& operator=(const BitmapSlotTable&) = delete;

    thread::Mutex* lock() const { return m_lock; }

    // The lowest free index, else a new one at the end; the entry is reserved.
    int reserve();
    // Stores the texture tagged with the current movie; null leaves the entry reserved.
    void store(int slot, Ref<graphics::Texture> texture);
    // The texture in the slot, taken out of it (the entry stays reserved); null when there is none.
    Ref<graphics::Texture> take(int slot);
    // The texture in the slot, or null (free, reserved or out of range).
    graphics::Texture* texture(int slot) const;
    const void* owner(int slot) const;
    bool isReserved(int slot) const;
    // The entry becomes free and releases its texture.
    void clear(int slot);
    // Takes every texture still held out of the glyph atlas and releases it, and frees every entry
    // (the render handler's end); the table's generation moves on, so that a bitmap of an earlier
    // one leaves the reused entries alone.
    void releaseAll();
    uint32_t generation() const { return m_generation; }
    size_t size() const;

    // The movie definition being constructed or loaded; stored textures carry it as their owner.
    void setCurrentMovie(const void* movie) { m_currentMovie = movie; }
    const void* currentMovie() const { return m_currentMovie; }

    void setGlyphAtlas(GlyphAtlas* atlas) { m_glyphAtlas = atlas; }
    GlyphAtlas* glyphAtlas() const { return m_glyphAtlas; }

private:
    struct Entry {
        Ref<graphics::Texture> texture;
        bool reserved = false;
        const void* owner = nullptr;
    };
    const Entry* entry(int slot) const;

    thread::Mutex* m_lock;
    std::vector<Entry> m_entries;
    const void* m_currentMovie = nullptr;
    GlyphAtlas* m_glyphAtlas = nullptr;
    uint32_t m_generation = 0;
};

} // namespace kz
