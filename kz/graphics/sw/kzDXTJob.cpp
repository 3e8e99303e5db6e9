/*
 * Encodes one row of 4x4 blocks and reports it in a shared tally. A run derives the level's size
 * from the source texture and a divisor, then gathers, encodes and copies the blocks from left to
 * right, staying within the target level's byte size. The waiting thread sleeps on the tally until
 * enough rows are counted. Source and target are held by reference and must outlive the run.
 */
#include "kz/graphics/sw/kzDXTJob.h"

#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzPixelFormat.h"
#include "kz/graphics/sw/kzTextureBlocks.h"
#include "kz/graphics/sw/kzTextureDataSW.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace kz::graphics {

void DXTJob::Tally::add()
{
    m_finished.fetch_add(1, std::memory_order_acq_rel);
    m_finished.notify_all();
}

void DXTJob::Tally::waitFor(int32_t count)
{
    // The wait returns at once if the count has moved on from seen, so an add between the read and
    // the wait is not missed.
    for (int32_t seen = finished(); seen < count; seen = finished())
        m_finished.wait(seen, std::memory_order_acquire);
}

DXTJob::DXTJob(uint32_t targetFormat, const TextureLevel& sourceLevel, bool dither, const Texture& source,
               uint32_t firstRow, uint32_t divisor, TextureDataSW& target, int32_t level, std::shared_ptr<Tally> tally)
    : Job("DXTJob::DXTJob"),
      m_targetFormat(targetFormat),
      m_sourceLevel(sourceLevel),
      m_dither(dither),
      m_source(source),
      m_firstRow(firstRow),
      m_divisor(divisor),
      m_target(target),
      m_level(level),
      m_tally(std::move(tally))
{
}

int32_t DXTJob::run()
{
    const uint32_t width = uint32_t(std::max(m_source.getWidth(), 0)) / m_divisor;
    const uint32_t height = uint32_t(std::max(m_source.getHeight(), 0)) / m_divisor;
    const TextureLevel* targetLevel = m_target.getLevel(m_level);
    const uint64_t capacity = m_target.getLevelSize(m_level);
    const uint32_t blockBytes = blocks::storedBlockBytes(m_targetFormat);
    if (width != 0 && height != 0 && m_sourceLevel.m_pixels != nullptr && targetLevel != nullptr &&
        targetLevel->m_pixels != nullptr) {
        // First row 8 is block row 2, so writing starts two block rows in.
        const uint64_t rowStart = uint64_t(m_firstRow / 4) * blocks::blocksAcross(width) * blockBytes;
        for (uint32_t x = 0; x < width && rowStart < capacity; x += 4) {
            uint32_t pixels[blocks::kBlockPixels];
            blocks::gatherBlock(m_sourceLevel.m_pixels, width, height, x, m_firstRow, pixels);
            uint8_t block[blocks::kMaxBlockBytes] = {};
            blocks::encodeBlock(m_targetFormat, pixels, m_dither, block);
            const uint64_t offset = rowStart + uint64_t(x / 4) * blockBytes;
            if (offset >= capacity)
                break;
            // A level smaller than a block keeps the part of it that fits.
            const uint64_t bytes = std::min<uint64_t>(blockBytes, capacity - offset);
            // Block2 copies at most 8 bytes per block, while offsets still step by blockBytes.
            if (m_targetFormat == code(PixelFormat::Block2))
                std::memcpy(targetLevel->m_pixels + offset, block, std::min<uint64_t>(bytes, 8));
            else
                std::memcpy(targetLevel->m_pixels + offset, block, bytes);
        }
    }
    // Counted even when nothing was written, or the waiting thread would never reach its count.
    // The source and target are not touched after this.
    m_tally->add();
    return 0;
}

} // namespace kz::graphics
