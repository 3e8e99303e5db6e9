#pragma once

#include "kz/base/kzHashMap.h"
#include "kz/base/kzList.h"
#include "kz/base/kzRef.h"
#include "kz/base/kzString.h"
#include "kz/thread/kzThreadLife.h"
#include "kz/thread/kzWinMutex.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace kz::graphics {

class Texture;

// Composes the texture inputs of one material from its source images. Sources are loaded and
// prepared by jobs on the work manager (addSource); then one definition per texture input says
// which source byte, or which expression over sources, fills each of its four channels; compose
// waits for the sources and makes one texture per definition.
//
// Single-image sources (not named "reflection") are brought to a common size: that of the first
// such source that loads, in the order the sources were added, rounded up to multiples of the
// granularity. A job that needs the size waits until the sources before it have loaded or failed,
// so a material gives the same textures from run to run.
class MaterialInputBuilder {
public:
    struct Channel {
        bool m_expression = false;
        String m_text;
        int32_t m_component = -1; // -1: an empty channel
    };

    struct Definition {
        String m_name;
        Channel m_channels[4];
        uint32_t m_pixelFormat = 0;
        int32_t m_type = 2; // 2 two-dimensional, 3 volume
        int32_t m_borderWrap = 0;
    };

    // Sequences list frames 0 up to this number.
    static constexpr int32_t kMaxFrame = 1000;
    // The largest side a frame atlas may have.
    static constexpr int32_t kMaxAtlasSide = 8192;

    MaterialInputBuilder(const int32_t (&commonSize)[3], int32_t granularity);
    // Waits for the sources' jobs, then releases the sources.
    ~MaterialInputBuilder();
    MaterialInputBuilder(const MaterialInputBuilder&) = delete;
    MaterialInputBuilder& operator=(const MaterialInputBuilder&) = delete;

    // Queues the loading of one source on the work manager (service 28; at once without one, or
    // when the caller is a worker). The volume flag makes a 16 x 16 x 16 table of a strip of tiles.
    void addSource(const String& name, const String& fileName, bool volume);
    // Channel index 0 to 3 of the definition being filled (other indices are ignored); a text with
    // "[" is an expression.
    void setChannel(int32_t index, const String& text, int32_t component);
    // Completes the definition being filled and starts the next with empty channels.
    void addDefinition(const String& name, uint32_t pixelFormat, int32_t type, int32_t borderWrap);
    // Waits for every source, then takes the definitions in order and appends one texture per
    // definition (one reference each), or null for a definition that got no size (no source found
    // yet); nothing when no source loaded.
    void compose(List<Texture*>& out);

    // Loads and prepares one source and stores it (a job's work). order is the source's place
    // among the sources added; the common size is taken from the sources before it.
    void loadSource(const String& name, const String& fileName, bool volume, int32_t order);

    // Pixels of level 0 of a format-2 texture with alpha below 16 take the mean colour of their
    // 3 x 3 neighbours whose alpha is above 16 (as they were before the pass); alpha stays.
    static void fillTransparentPixels(Texture& texture);
    // Every level of a format-2 normal map: green flipped, each normal made unit length again.
    static void encodeNormals(Texture& texture);
    // The file names a source's file name stands for: itself, or for a name with '#' characters
    // the first run of consecutive frames that exist through the file manager.
    static std::vector<String> listFrames(const String& fileName);
    // The frames packed into one format-2 texture whose size is the first of the power-of-two
    // sizes tried that takes them all, with one region per frame; null when none up to
    // kMaxAtlasSide does. Frames that are null are left out.
    static Texture* packFrames(const std::vector<Texture*>& frames);

    // The loaded source of the name's hash, or null (no reference added).
    Texture* findSource(uint32_t nameHash) const;
    int32_t getSourceCount() const;
    void getCommonSize(int32_t (&size)[3]) const;
    const List<Definition>& getDefinitions() const { return m_definitions; }
    int32_t getPendingLoads() const { return m_pendingLoads.load(std::memory_order_acquire); }

private:
    // What a source tells the sources after it about the common size once it has loaded or failed
    // (decided), and that its job is done with the builder (done).
    struct SourceSlot {
        thread::ThreadLife m_decided;
        thread::ThreadLife m_done;
        bool m_setsSize = false;
        int32_t m_size[3] = {0, 0, 0};
    };

    class AddSourceJob;

    // The common size for the source at order: the size of the first source up to it that sets
    // it, waiting for each one before; rounded to the granularity when rounded is set.
    void commonSizeFor(int32_t order, bool rounded, int32_t (&size)[3]);
    void decide(int32_t order, bool setsSize, const int32_t (&size)[3]);
    SourceSlot* slotAt(int32_t order) const;
    void store(uint32_t nameHash, Texture* texture);
    // The job's last touch of the builder.
    void finishLoad(int32_t order);
    void waitForSources() const;
    Texture* loadImage(const String& fileName, bool volume) const;
    Texture* composeOne(const Definition& definition, int32_t (&size)[3], int32_t& levels);
    void writeLevel(Texture& output, const Definition& definition, int32_t level) const;

    HashMap<uint32_t, kz::Ref<Texture>> m_sources;
    List<Definition> m_definitions;
    Definition m_current;
    int32_t m_commonSize[3];
    const int32_t m_givenSize[3];
    std::atomic<int32_t> m_pendingLoads{0};
    // Guards the sources, the common size and the slot list.
    mutable thread::SpinlockWinMutex m_lock;
    int32_t m_granularity;
    // One per source added, in order; each lives as long as the builder.
    std::vector<std::unique_ptr<SourceSlot>> m_slots;
};

} // namespace kz::graphics
