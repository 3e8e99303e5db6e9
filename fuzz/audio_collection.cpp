// The audio collection on arbitrary text: the DB loader reads it as the track does, then every
// lookup runs over it: each sound id it holds and a few it does not, the event paths, both kinds of
// category and sound list, and every user parameter of every sound with indices past the end.
// Seeds: data/audiocollection.xml.

#include "Source/gameplay/managers/tAudioCollection.h"
#include "Source/gameplay/trackfile/tTrackDataFile.h"
#include "kz/base/kzDBLoader.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzMemoryStream.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

using trackdata::firstElement;
using trackdata::nextElement;

// A use of a text, so that the lookups are not dropped.
volatile size_t g_sink = 0;

void use(const kz::String& text)
{
    g_sink = g_sink + text.getLength();
}

void checkSound(const AudioCollection& collection, const kz::DBNode* sound)
{
    const uint32_t id = AudioCollection::soundId(sound);
    const kz::DBNode* found = collection.findSound(id);
    // The lookup finds a sound of that id (the first of several that share it).
    if (found != nullptr && AudioCollection::soundId(found) != id)
        __builtin_trap();
    use(collection.buildEventPath(sound));
    g_sink = g_sink + AudioCollection::categoryId(sound) + AudioCollection::isLooping(sound) +
             AudioCollection::hasKeyOff(sound) + static_cast<size_t>(AudioCollection::childCount(sound));
    const int32_t count = AudioCollection::parameterCount(sound);
    if (count > AudioCollection::childCount(sound))
        __builtin_trap();
    for (int32_t i = -1; i <= count + 1; ++i) {
        const kz::DBNode* parameter = AudioCollection::parameter(sound, i);
        if ((parameter != nullptr) != (i >= 0 && i < count))
            __builtin_trap();
        for (const char* key : {"name", "value", "rangemin", "rangemax", "defaultValue"})
            use(AudioCollection::text(parameter, key));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kz::MemoryStream in(const_cast<uint8_t*>(data), static_cast<int>(size), kz::BaseStream::FLAG_NOT_OWNER);
    kz::DBLoader loader;
    const AudioCollection collection{std::unique_ptr<kz::DBNode>(loader.load(&in))};
    use(collection.getRootPath());
    for (const uint32_t unknown : {0u, 0x9BDA0FCEu, 0xFFFFFFFFu})
        use(collection.buildEventPath(collection.findSound(unknown)));
    for (const bool looping : {false, true}) {
        kz::DynamicArray<AudioCollection::Listed> categories;
        collection.listCategories(looping, categories);
        for (int32_t i = 0; i < categories.getCount(); ++i) {
            kz::DynamicArray<AudioCollection::Listed> sounds;
            collection.listSounds(categories[i].id, looping, sounds);
            for (int32_t s = 0; s < sounds.getCount(); ++s) {
                // Every listed sound has a label: its name or its id.
                if (sounds[s].label.getLength() == 0)
                    __builtin_trap();
                checkSound(collection, collection.findSound(sounds[s].id));
            }
        }
    }
    // Every sound element, under categories with and without a path.
    const kz::DBNode* top = firstElement(collection.getTree());
    for (const kz::DBNode* category = firstElement(top); category != nullptr; category = nextElement(category))
        for (const kz::DBNode* sound = firstElement(category); sound != nullptr; sound = nextElement(sound))
            checkSound(collection, sound);
    return 0;
}
