/*
 * Turns each source image of a material into a prepared texture, one job per source. A job runs
 * loadSource, which announces through decide whether and with what size the source sets the common
 * size, then asks commonSizeFor for that size, and ends in finishLoad. Waits run only from a
 * source to its own slot and those before it, so they cannot form a circle. m_lock guards the slot
 * list, the source map and the common size, while the fields inside a slot are handed over by its
 * m_decided signal.
 */
#include "kz/graphics/engine/kzMaterialInputBuilder.h"

#include "kz/base/kzHashKey.h"
#include "kz/base/kzRef.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/kzImageLoaderManager.h"
#include "kz/graphics/kzRectangleFitter.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/sw/kzLevelAccess.h"
#include "kz/graphics/sw/kzTextureConverter.h"
#include "kz/graphics/sw/kzTextureDataSW.h"
#include "kz/graphics/sw/kzTextureResampling.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/thread/kzJob.h"
#include "kz/thread/kzWorkManager.h"

#include <cmath>
#include <cstring>
#include <string>

namespace kz::graphics {

using namespace level_access;

namespace {

// Format 2 is handled here as four bytes per pixel with alpha in the fourth.
constexpr uint32_t kMaterialSourcePixelBytes = 4;
// Alpha below this is transparent; above it a pixel lends its colour. Exactly this is neither.
constexpr uint8_t kMaterialSourceAlphaEdge = 16;
// The strip of tiles a volume table is made of: 8 x 2 tiles of 16 x 16 pixels.
constexpr int32_t kMaterialSourceStripWidth = 128;
constexpr int32_t kMaterialSourceStripHeight = 32;

// A format-2 copy of the texture (a new reference), or null.
Texture* materialSourceFormat2(Texture& texture)
{
    TextureConverter converter;
    return converter.convert(texture, 2, converter.getDither());
}

// Level 0's pixels of a format-2 texture when they are all there, else null.
uint8_t* materialSourceLevelPixels(const Texture& texture, int32_t level, uint32_t width, uint32_t height)
{
    uint8_t* pixels = pixelsOfLevel(texture, level);
    // The size test stands in for bounds checks in the callers, which index up to width x height
    // pixels without looking again.
    if (pixels == nullptr || pixelBits(texture) != 8 * kMaterialSourcePixelBytes ||
        bytesOfLevel(texture, level) < uint64_t(width) * height * kMaterialSourcePixelBytes)
        return nullptr;
    return pixels;
}

// Replaces the pattern by the frame number, padded with zeros to the pattern's length:
// "fire##.png" gives "fire07.png" for frame 7. A longer number is kept whole, so frame 100 gives
// "fire100.png".
std::string materialSourceFrameName(const std::string& fileName, const std::string& pattern, int32_t frame)
{
    std::string number = std::to_string(frame);
    if (number.size() < pattern.size())
        number.insert(0, pattern.size() - number.size(), '0');
    std::string name = fileName;
    for (size_t at = name.find(pattern); at != std::string::npos; at = name.find(pattern, at + number.size()))
        name.replace(at, pattern.size(), number);
    return name;
}

} // namespace

// Loads one source on a worker; the earlier sources run first, so that a source waiting for the
// common size never waits for one that has not started.
class MaterialInputBuilder::AddSourceJob : public thread::Job {
public:
    AddSourceJob(MaterialInputBuilder& builder, const String& name, const String& fileName, bool volume, int32_t order)
        : Job("AddSourceJob::AddSourceJob"), m_name(name), m_fileName(fileName), m_builder(builder),
          m_volume(volume), m_order(order)
    {
    }

    int32_t run() override
    {
        m_builder.loadSource(m_name, m_fileName, m_volume, m_order);
        // Must stay the last use of m_builder: once m_done is signalled, a destructor waiting for
        // it may go on.
        m_builder.finishLoad(m_order);
        return 0;
    }
    // The job frees itself, which is why addSource keeps no pointer to it.
    void onDone() override { delete this; }
    // Falls as the order grows, 0 for the first source and -3 for the fourth, to put earlier
    // sources ahead.
    int32_t getPriority() override { return -m_order; }

private:
    String m_name;
    String m_fileName;
    MaterialInputBuilder& m_builder;
    bool m_volume;
    int32_t m_order;
};

void MaterialInputBuilder::addSource(const String& name, const String& fileName, bool volume)
{
    int32_t order = 0;
    {
        // The order is read and the slot added under one hold of the lock, so that the order is
        // the slot's index even when several threads add sources.
        thread::LockGuard hold(&m_lock);
        order = int32_t(m_slots.size());
        m_slots.push_back(std::make_unique<SourceSlot>());
    }
    // Counted before the submit, because the job may run to its end inside that call and count
    // itself down.
    m_pendingLoads.fetch_add(1, std::memory_order_acq_rel);
    // A pool without workers would never run the job: it then runs here.
    auto* workers = getService<thread::WorkManager>();
    if (workers != nullptr && workers->getWorkerCount() == 0)
        workers = nullptr;
    thread::WorkManager::submit(workers, new AddSourceJob(*this, name, fileName, volume, order), false);
}

MaterialInputBuilder::SourceSlot* MaterialInputBuilder::slotAt(int32_t order) const
{
    // The lock covers the lookup only, as addSource may be growing the vector. The slot itself
    // keeps its address, since the vector holds pointers.
    thread::LockGuard hold(&m_lock);
    return m_slots[size_t(order)].get();
}

void MaterialInputBuilder::finishLoad(int32_t order)
{
    SourceSlot* slot = slotAt(order);
    // Lowered before the signal, so whoever has waited for m_done finds this load no longer
    // counted.
    m_pendingLoads.fetch_sub(1, std::memory_order_acq_rel);
    slot->m_done.requestStop();
}

void MaterialInputBuilder::waitForSources() const
{
    // The count is a snapshot: sources added later are not waited for. The lock is released before
    // the waiting, because the jobs need it to store their texture and finish.
    size_t count = 0;
    {
        thread::LockGuard hold(&m_lock);
        count = m_slots.size();
    }
    for (size_t i = 0; i < count; ++i)
        slotAt(int32_t(i))->m_done.waitForStop();
}

void MaterialInputBuilder::decide(int32_t order, bool setsSize, const int32_t (&size)[3])
{
    SourceSlot* slot = slotAt(order);
    // Written without the lock. Readers look at these fields only after m_decided, so the signal
    // has to come after the last write.
    slot->m_setsSize = setsSize;
    for (int i = 0; i < 3; ++i)
        slot->m_size[i] = size[i];
    slot->m_decided.requestStop();
}

void MaterialInputBuilder::commonSizeFor(int32_t order, bool rounded, int32_t (&size)[3])
{
    int32_t found[3] = {m_givenSize[0], m_givenSize[1], m_givenSize[2]};
    // A given size with any side other than zero is used directly, and no source is waited for.
    if (found[0] == 0 && found[1] == 0 && found[2] == 0) {
        // The loop includes the caller's own slot, so decide must have run for it or the wait
        // would not end. If no source up to it sets a size, the result stays 0, 0, 0.
        for (int32_t i = 0; i <= order; ++i) {
            SourceSlot* slot = slotAt(i);
            slot->m_decided.waitForStop();
            if (slot->m_setsSize) {
                for (int k = 0; k < 3; ++k)
                    found[k] = slot->m_size[k];
                break;
            }
        }
    }
    if (rounded) {
        // Rounds up: with a granularity of 64, 100 becomes (100 + 63) / 64 * 64 = 128, while 128
        // and 0 stay as they are.
        for (int32_t& value : found)
            value = (value + m_granularity - 1) / m_granularity * m_granularity;
    }
    thread::LockGuard hold(&m_lock);
    for (int k = 0; k < 3; ++k)
        size[k] = m_commonSize[k] = found[k];
}

// Takes over the caller's reference to the texture; a texture already held under the same hash is
// replaced, not kept beside it.
void MaterialInputBuilder::store(uint32_t nameHash, Texture* texture)
{
    // The replaced source is given back once the lock is let go.
    kz::Ref<Texture> replaced;
    {
        thread::LockGuard hold(&m_lock);
        if (kz::Ref<Texture>* held = m_sources.find(nameHash)) {
            replaced = std::move(*held);
            *held = kz::Ref<Texture>::adopt(texture);
        } else {
            m_sources.insert(nameHash, kz::Ref<Texture>::adopt(texture));
        }
    }
}

std::vector<String> MaterialInputBuilder::listFrames(const String& fileName)
{
    const std::string name = fileName.getData();
    const size_t first = name.find('#');
    // A plain name is returned without a look at the disk; a missing file shows only when it is
    // loaded.
    if (first == std::string::npos)
        return {fileName};
    const std::string pattern(name.rfind('#') - first + 1, '#');
    std::vector<String> frames;
    // Missing frames at the start are skipped, and the first gap after a found frame ends the
    // list: with frames 3, 4 and 6 present the result is 3 and 4.
    for (int32_t frame = 0; frame <= kMaxFrame; ++frame) {
        const String candidate(materialSourceFrameName(name, pattern, frame).c_str());
        if (file::g_fileManager != nullptr && file::g_fileManager->fileExists(candidate, false))
            frames.push_back(candidate);
        else if (!frames.empty())
            break;
    }
    return frames;
}

Texture* MaterialInputBuilder::packFrames(const std::vector<Texture*>& frames)
{
    std::vector<Texture*> present;
    for (Texture* frame : frames)
        if (frame != nullptr)
            present.push_back(frame);
    std::vector<RectangleFitter::FitterRect> cells(present.size());
    int32_t width = 0, height = 0;
    // Each (W, H) once: the first M that admits it, in the order M, then H, then W.
    for (int32_t side = 128, tried = 0; side <= kMaxAtlasSide && width == 0; tried = side, side += 64) {
        for (int32_t h = 64; h <= side && width == 0; h *= 2) {
            for (int32_t w = 64; w <= side && width == 0; w *= 2) {
                // Sizes that fit inside the previous bound were tried before. Bound 128 tries 64 x
                // 64, 128 x 64, 64 x 128 and 128 x 128, bound 192 adds nothing, and bound 256
                // tries just the sizes with a side of 256.
                if (w <= tried && h <= tried)
                    continue;
                // Each size needs a fresh fitter, since a failed try has already used up space in
                // the last one.
                RectangleFitter fitter(w, h);
                bool all = true;
                // With no frames present nothing can fail, so the first size is taken and the
                // atlas is 64 x 64 without regions.
                for (size_t i = 0; i < present.size() && all; ++i) {
                    // Reset for each try, because fit writes the place it found into the cell.
                    cells[i] = RectangleFitter::FitterRect(0, 0, present[i]->getWidth(), present[i]->getHeight());
                    all = fitter.fit(&cells[i], false);
                }
                if (all)
                    width = w, height = h;
            }
        }
    }
    if (width == 0)
        return nullptr;
    auto* atlas = new Texture(TextureStorageCpu, "", width, height, 2, nullptr, 0, 1);
    TextureDataSW::attachLevels(*atlas);
    atlas->setRegionCount(uint32_t(present.size()));
    uint8_t* pixels = materialSourceLevelPixels(*atlas, 0, uint32_t(width), uint32_t(height));
    for (size_t i = 0; i < present.size(); ++i) {
        const int32_t x = cells[i].m_x, y = cells[i].m_y;
        const int32_t w = present[i]->getWidth(), h = present[i]->getHeight();
        if (int32_t(i) < atlas->getRegions().getCount())
            atlas->getRegions()[int32_t(i)] =
                TextureRegion{uint16_t(x), uint16_t(y), 0, 0, uint16_t(w), uint16_t(h), uint8_t(i), 0};
        // A frame that cannot be converted still has its region, but no pixels are copied for it.
        const Ref<Texture> copy = Ref<Texture>::adopt(w > 0 && h > 0 ? materialSourceFormat2(*present[i]) : nullptr);
        const uint8_t* rows = copy != nullptr ? materialSourceLevelPixels(*copy, 0, uint32_t(w), uint32_t(h)) : nullptr;
        if (pixels != nullptr && rows != nullptr) {
            // Rows are copied one at a time, as a frame's rows are w pixels long and the atlas's
            // rows are width pixels long.
            for (int32_t r = 0; r < h; ++r)
                std::memcpy(pixels + (size_t(y + r) * size_t(width) + size_t(x)) * kMaterialSourcePixelBytes,
                            rows + size_t(r) * size_t(w) * kMaterialSourcePixelBytes,
                            size_t(w) * kMaterialSourcePixelBytes);
        }
    }
    return atlas;
}

Texture* MaterialInputBuilder::loadImage(const String& fileName, bool volume) const
{
    auto* loaders = getService<ImageLoaderManager>();
    Ref<Texture> image = Ref<Texture>::adopt(loaders != nullptr ? loaders->loadImage(fileName.getData()) : nullptr);
    if (image == nullptr || !volume)
        return image.detach();
    const Ref<Texture> strip = Ref<Texture>::adopt(materialSourceFormat2(*image));
    image.reset();
    if (strip == nullptr)
        return nullptr;
    // The strip must hold all sixteen tiles.
    const int32_t width = strip->getWidth(), height = strip->getHeight();
    const uint8_t* pixels = width >= kMaterialSourceStripWidth && height >= kMaterialSourceStripHeight
                                ? materialSourceLevelPixels(*strip, 0, uint32_t(width), uint32_t(height))
                                : nullptr;
    return pixels != nullptr ? createVolumeTextureFromTiles(pixels, width, kMaterialSourcePixelBytes) : nullptr;
}

void MaterialInputBuilder::loadSource(const String& name, const String& fileName, bool volume, int32_t order)
{
    const std::vector<String> files = listFrames(fileName);
    // A '#' name that matches exactly one frame also counts as a single image and is not packed.
    const bool single = files.size() == 1;
    Ref<Texture> loaded;
    if (single) {
        loaded = Ref<Texture>::adopt(loadImage(files[0], volume));
    } else {
        // frames owns the references while packFrames works on the bare pointers in views.
        std::vector<Ref<Texture>> frames;
        std::vector<Texture*> views;
        for (const String& file : files) {
            frames.push_back(Ref<Texture>::adopt(loadImage(file, false)));
            views.push_back(frames.back().get());
        }
        loaded = Ref<Texture>::adopt(packFrames(views));
    }
    const bool reflection = name == "reflection";
    const int32_t ownSize[3] = {loaded != nullptr ? loaded->getWidth() : 0, loaded != nullptr ? loaded->getHeight() : 0,
                                loaded != nullptr ? loaded->getDepth() : 0};
    // A failed load has to pass here too, because later sources wait for this signal. It also has
    // to precede commonSizeFor, which waits for this very slot.
    decide(order, single && loaded != nullptr && !reflection, ownSize);
    if (loaded == nullptr)
        return;

    Ref<Texture> prepared = Ref<Texture>::adopt(materialSourceFormat2(*loaded));
    loaded.reset();
    if (prepared == nullptr)
        return;
    if (prepared->getType() == 2) {
        fillTransparentPixels(*prepared);
        // Packed frames are not resized: their regions are given in pixels of the atlas. A
        // reflection goes through the resize with its own size as the target.
        if (single) {
            int32_t target[3] = {prepared->getWidth(), prepared->getHeight(), 1};
            if (!reflection)
                commonSizeFor(order, true, target);
            prepared = Ref<Texture>::adopt(resizeTexture(*prepared, target[0], target[1]));
            if (prepared == nullptr)
                return;
        }
        // Built after the transparent pixels are filled, so that smaller levels are made from the
        // filled colours.
        prepared = Ref<Texture>::adopt(buildMipChain(*prepared));
        if (prepared == nullptr)
            return;
    }
    // Comes after the mip chain, since averaging normals shortens them and encodeNormals makes
    // each level's unit length again.
    if (name == "normal")
        encodeNormals(*prepared);
    prepared->setName(name.getData());
    store(HashKey(name).getHash(), prepared.detach());
}

void MaterialInputBuilder::fillTransparentPixels(Texture& texture)
{
    const uint32_t width = sideOfLevel(texture.getWidth(), 0);
    const uint32_t height = sideOfLevel(texture.getHeight(), 0);
    uint8_t* pixels = materialSourceLevelPixels(texture, 0, width, height);
    if (pixels == nullptr)
        return;
    // Lenders are read from this copy, so a colour just filled in does not spread on to the next
    // pixel.
    const std::vector<uint8_t> before(pixels, pixels + size_t(width) * height * kMaterialSourcePixelBytes);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* pixel = pixels + (size_t(y) * width + x) * kMaterialSourcePixelBytes;
            if (pixel[3] >= kMaterialSourceAlphaEdge)
                continue;
            uint32_t sum[3] = {0, 0, 0}, count = 0;
            // The block is clipped at the edges, so a corner pixel looks at four positions. The
            // pixel itself is among them but cannot lend, its alpha being below the edge.
            for (uint32_t ny = y > 0 ? y - 1 : 0; ny <= y + 1 && ny < height; ++ny) {
                for (uint32_t nx = x > 0 ? x - 1 : 0; nx <= x + 1 && nx < width; ++nx) {
                    const uint8_t* lender = &before[(size_t(ny) * width + nx) * kMaterialSourcePixelBytes];
                    if (lender[3] <= kMaterialSourceAlphaEdge)
                        continue;
                    for (int c = 0; c < 3; ++c)
                        sum[c] += lender[c];
                    ++count;
                }
            }
            // Without a lender the pixel keeps its colour, which also avoids a division by zero.
            if (count == 0)
                continue;
            // The mean is cut, not rounded: reds of 100 and 201 give 301 / 2 = 150.
            for (int c = 0; c < 3; ++c)
                pixel[c] = uint8_t(sum[c] / count);
        }
    }
}

void MaterialInputBuilder::encodeNormals(Texture& texture)
{
    for (int32_t level = 0; level < levelsOf(texture); ++level) {
        const uint32_t width = sideOfLevel(texture.getWidth(), level);
        const uint32_t height = sideOfLevel(texture.getHeight(), level);
        uint8_t* pixels = materialSourceLevelPixels(texture, level, width, height);
        if (pixels == nullptr)
            continue;
        for (size_t i = 0; i < size_t(width) * height; ++i) {
            uint8_t* pixel = pixels + i * kMaterialSourcePixelBytes;
            float v[3] = {float(pixel[0]) - 127.5f, -(float(pixel[1]) - 127.5f), float(pixel[2]) - 127.5f};
            // No byte equals 127.5, so each component is at least 0.5 away from zero and the
            // length cannot be 0.
            const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            // Maps -1 to 1 back to 0 to 255, cutting the fraction: the pixel (0, 0, 255) becomes
            // (53, 201, 201).
            for (int c = 0; c < 3; ++c)
                pixel[c] = uint8_t(int32_t((v[c] / length * 0.5f + 0.5f) * 255.0f));
        }
    }
}

} // namespace kz::graphics
