#pragma once

#include "kz/base/kzString.h"
#include "kz/graphics/kzTextureAtlas.h"
#include "kz/thread/kzJob.h"

#include <memory>

namespace kz::graphics {

// Loads one atlas entry's image on a worker. The entry is marked load-pending from construction
// until its pixels are in; the job gives its reference back before it counts itself done, so an
// owner that has waited for the loads holds the only references to its entries.
class TextureAtlas::Loader : public thread::Job {
public:
    Loader(std::shared_ptr<LoadCounters> counters, const char* name, Texture* texture);
    ~Loader() override;

    int32_t run() override;
    void onDone() override { delete this; }

private:
    std::shared_ptr<LoadCounters> m_counters;
    String m_name;
    Texture* m_texture;
};

} // namespace kz::graphics
