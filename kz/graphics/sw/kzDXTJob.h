#pragma once

#include "kz/graphics/kzTextureLevel.h"
#include "kz/thread/kzJob.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace kz::graphics {

class Texture;
class TextureDataSW;

// Compresses one row of 4x4 blocks of one level of a format-2 texture into a block-format texture,
// on a worker of the work manager; deletes itself when done.
class DXTJob : public thread::Job {
public:
    // The block rows finished so far, shared by the jobs of one compression and the thread waiting
    // for them, so that it outlives whichever lets go of it last.
    class Tally {
    public:
        void add();
        // Returns once `count` block rows have been added.
        void waitFor(int32_t count);
        int32_t finished() const { return m_finished.load(std::memory_order_acquire); }

    private:
        std::atomic<int32_t> m_finished{0};
    };

    // The source holds format-2 pixels; the target is its block-format copy of the same size.
    // Rows and columns past a level that is not a multiple of 4 repeat its last row and column, and
    // only the bytes the target level holds are written.
    DXTJob(uint32_t targetFormat, const TextureLevel& sourceLevel, bool dither, const Texture& source,
           uint32_t firstRow, uint32_t divisor, TextureDataSW& target, int32_t level, std::shared_ptr<Tally> tally);

    int32_t run() override;
    void onDone() override { delete this; }

private:
    uint32_t m_targetFormat;
    TextureLevel m_sourceLevel;
    bool m_dither;
    const Texture& m_source;
    uint32_t m_firstRow;
    uint32_t m_divisor;
    TextureDataSW& m_target;
    int32_t m_level;
    std::shared_ptr<Tally> m_tally;
};

} // namespace kz::graphics
