/*
 * Keeps the host's render handler and glyph provider in two atomic pointers, without owning them;
 * the release store and acquire load let a thread that reads a pointer also see the object's
 * earlier setup.
 */
#include "kz/swf/render/render_handler.h"

#include <atomic>

namespace gameswf {

namespace {
std::atomic<render_handler*> g_render_handler{nullptr};
std::atomic<glyph_provider*> g_glyph_provider{nullptr};
} // namespace

void set_render_handler(render_handler* handler)
{
    g_render_handler.store(handler, std::memory_order_release);
}

render_handler* get_render_handler()
{
    return g_render_handler.load(std::memory_order_acquire);
}

void set_glyph_provider(glyph_provider* provider)
{
    g_glyph_provider.store(provider, std::memory_order_release);
}

glyph_provider* get_glyph_provider()
{
    return g_glyph_provider.load(std::memory_order_acquire);
}

} // namespace gameswf
