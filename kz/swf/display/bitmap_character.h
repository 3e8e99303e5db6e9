#pragma once

#include "kz/swf/display/character.h"
#include "kz/swf/render/bitmap_info.h"

namespace gameswf {

// An image shown by a clip (a file loaded into it): the bitmap at the character's origin, one
// pixel per movie pixel.
class bitmap_character : public character {
public:
    bitmap_character(root* movie, sprite_instance* parent, bitmap_ref bitmap) : character(movie, parent), m_bitmap(std::move(bitmap)) {}

    bitmap_info* get_bitmap() const { return m_bitmap.get(); }
    rect local_bounds() override
    {
        rect r;
        if (m_bitmap) {
            r.add(0, 0);
            r.add(static_cast<float>(m_bitmap.get()->get_width()) * 20.0f, static_cast<float>(m_bitmap.get()->get_height()) * 20.0f);
        }
        return r;
    }
    const char* type_name() const override { return "object"; }

private:
    bitmap_ref m_bitmap;
};

} // namespace gameswf
