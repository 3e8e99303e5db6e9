// The terrain stamp collection on arbitrary text: the DB loader reads it as the track does, then
// every lookup runs over it: each decal id it holds and a few it does not, categories, section
// categories, uv-tile flags, the stamp list of every category id and the category lists of both
// sections.

#include "Source/gameplay/managers/tStampCollection.h"
#include "Source/gameplay/trackfile/tTrackDataFile.h"
#include "kz/base/kzDBLoader.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzDBValue.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzMemoryStream.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using trackdata::firstElement;
using trackdata::nextElement;

volatile size_t g_sink = 0;

void checkId(const StampCollection& collection, uint32_t id)
{
    const kz::DBNode* stamp = collection.findStamp(id);
    const kz::DBValue* found = stamp != nullptr ? stamp->findValue(kz::HashKey("id")) : nullptr;
    if (stamp != nullptr && (found == nullptr || found->getUInt() != id))
        __builtin_trap();
    g_sink = g_sink + size_t(collection.getStampCategory(id)) + size_t(collection.getStampSectionCategory(id)) +
             collection.getColorUVTile(id) + collection.getHeightUVTile(id);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kz::MemoryStream in(const_cast<uint8_t*>(data), static_cast<int>(size), kz::BaseStream::FLAG_NOT_OWNER);
    kz::DBLoader loader;
    const StampCollection collection{std::unique_ptr<kz::DBNode>(loader.load(&in))};
    for (const uint32_t unknown : {0u, StampCollection::kFallbackStamp, 0xFFFFFFFFu})
        checkId(collection, unknown);
    std::vector<int32_t> categories;
    for (const bool height : {false, true}) {
        std::vector<kz::String> names;
        if (height)
            collection.listHeightCategories(categories, names);
        else
            collection.listDecalCategories(categories, names);
        for (const kz::String& name : names)
            g_sink = g_sink + name.getLength();
    }
    for (const int32_t category : categories) {
        std::vector<uint32_t> ids;
        collection.listStamps(category, ids);
        for (const uint32_t id : ids) {
            checkId(collection, id);
            // A listed stamp belongs to some category.
            if (collection.getStampCategory(id) == -1 && category != -1)
                __builtin_trap();
        }
    }
    return 0;
}
