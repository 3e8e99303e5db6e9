#pragma once

#include "kz/base/kzString.h"
#include "kz/graphics/kzTextureAtlas.h"
#include "kz/thread/kzJob.h"

#include <memory>

namespace kz::graphics {

// Loads one atlas entry's image on a worker. The entry is marked load-pending from construction
// until its pixels are in. The job holds no reference while the atlas holds the entry: an atlas
// letting go of an entry's last reference while its load runs cuts it loose and leaves that
// reference to the job, which gives it back when the load ends.
class TextureAtlas::Loader : public thread::Job {
public:
    Loader(std::shared_ptr<LoadCounters> counters, const char* name, Texture* texture);
    ~Loader() override;

    int32_t run() override;
    void onDone() override { delete this; }

private:
    void endEntryLoad();

    std::shared_ptr<LoadCounters> m_counters;
    String m_name;
    Texture* m_texture; // view
};

} // namespace kz::graphics
