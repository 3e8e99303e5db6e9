/*
 * Reads the tree of sounds the user can choose from and answers questions about it. Below the root
 * element stand the categories, below them the sounds, and below each sound its parameters. The
 * list methods give ids and labels for one kind, looping or not; findSound turns an id back into a
 * node, which the static readers and buildEventPath then take. The nodes belong to the
 * collection's tree and must not be used after it is gone.
 */
#include "Source/gameplay/managers/tAudioCollection.h"

#include "Source/gameplay/trackfile/tTrackDataFile.h"
#include "kz/base/kzHashKey.h"

#include <string>

namespace {

using trackdata::firstElement;
using trackdata::nextElement;

// Parameters the sound system feeds itself; never offered to the user and never stored.
constexpr const char* kReservedParameters[] = {
    "SC_PARAM_(DISTANCE)", "SC_PARAM_(EVENT ANGLE)", "SC_PARAM_FUNCTION",
    "SC_PARAM_PARAM00",    "SC_PARAM_PARAM01",       "SC_PARAM_(LISTENER ANGLE)",
};

// A parameter without a name yields an empty string, which equals none of the reserved names, so
// it counts as an ordinary one.
bool isReserved(const kz::DBNode* parameter)
{
    const kz::String name = AudioCollection::text(parameter, "name");
    for (const char* reserved : kReservedParameters)
        if (name.equals(reserved))
            return true;
    return false;
}

// A sound without a loop value counts for neither kind, so a category of such sounds is not
// offered at all.
bool holdsKind(const kz::DBNode* category, bool looping)
{
    for (const kz::DBNode* sound = firstElement(category); sound != nullptr; sound = nextElement(sound)) {
        const kz::DBValue* loop = AudioCollection::value(sound, "loop");
        if (loop != nullptr && loop->getUInt() == (looping ? 1u : 0u))
            return true;
    }
    return false;
}

} // namespace

AudioCollection::AudioCollection(std::unique_ptr<kz::DBNode> tree) : m_tree(std::move(tree))
{
    // Reads through m_tree because the constructor's argument has already been moved from and is
    // empty.
    m_rootPath = text(firstElement(m_tree.get()), "path");
}

AudioCollection AudioCollection::load()
{
    return AudioCollection(trackdata::loadFile(kz::String(kFileName)));
}

// Accepts a null node, which lets the other readers pass on a missing node or parent without a
// test of their own.
const kz::DBValue* AudioCollection::value(const kz::DBNode* node, const char* key)
{
    return node != nullptr ? node->findValue(kz::HashKey(key)) : nullptr;
}

// A missing key and a present but empty value both come back as an empty string; use value to tell
// them apart.
kz::String AudioCollection::text(const kz::DBNode* node, const char* key)
{
    const kz::DBValue* found = value(node, key);
    return found != nullptr ? kz::String(found->toString()) : kz::String();
}

const kz::DBNode* AudioCollection::findSound(uint32_t id) const
{
    for (const kz::DBNode* category = firstElement(firstElement(m_tree.get())); category != nullptr;
         category = nextElement(category)) {
        // A category without a path cannot form an event path, so its sounds are never found.
        if (value(category, "path") == nullptr)
            continue;
        for (const kz::DBNode* sound = firstElement(category); sound != nullptr; sound = nextElement(sound)) {
            const kz::DBValue* soundId = value(sound, "id");
            if (soundId != nullptr && soundId->getUInt() == id)
                return sound;
        }
    }
    return nullptr;
}

// Joins the paths of root, category and sound with slashes: "a", "b" and "c" give "a/b/c". A null
// sound gives an empty string.
kz::String AudioCollection::buildEventPath(const kz::DBNode* sound) const
{
    if (sound == nullptr)
        return kz::String();
    kz::String path = m_rootPath;
    path += "/";
    path += text(sound->getParent(), "path");
    path += "/";
    path += text(sound, "path");
    return path;
}

void AudioCollection::listCategories(bool looping, kz::DynamicArray<Listed>& categories) const
{
    for (const kz::DBNode* category = firstElement(firstElement(m_tree.get())); category != nullptr;
         category = nextElement(category)) {
        const kz::String name = text(category, "name");
        const kz::DBValue* id = value(category, "id");
        // A category needs a name, an id and at least one sound of the wanted kind, so that
        // choosing it does not lead to an empty list.
        if (name.getLength() > 0 && id != nullptr && holdsKind(category, looping))
            categories.pushBack(Listed{id->getUInt(), name, true});
    }
}

void AudioCollection::listSounds(uint32_t categoryId, bool looping, kz::DynamicArray<Listed>& sounds) const
{
    const kz::DBNode* category = firstElement(firstElement(m_tree.get()));
    while (category != nullptr) {
        const kz::DBValue* id = value(category, "id");
        if (id != nullptr && id->getUInt() == categoryId)
            break;
        category = nextElement(category);
    }
    // If no category had the id, category is null here and the list stays empty.
    for (const kz::DBNode* sound = firstElement(category); sound != nullptr; sound = nextElement(sound)) {
        const kz::DBValue* id = value(sound, "id");
        const kz::DBValue* loop = value(sound, "loop");
        if (id == nullptr || loop == nullptr || loop->getUInt() == (looping ? 0u : 1u))
            continue;
        // An empty name would be a line without a label: it counts as none.
        const kz::String name = text(sound, "name");
        // The last field tells whether the label is a real name; a nameless sound with id 12 is
        // listed as "12" with false.
        if (name.getLength() > 0)
            sounds.pushBack(Listed{id->getUInt(), name, true});
        else
            sounds.pushBack(Listed{id->getUInt(), kz::String(std::to_string(id->getUInt()).c_str()), false});
    }
}

// Returns 0 for a null node or a missing id, so 0 cannot be told from a stored id of 0.
uint32_t AudioCollection::soundId(const kz::DBNode* sound)
{
    const kz::DBValue* id = value(sound, "id");
    return id != nullptr ? id->getUInt() : 0u;
}

// The id is read the same way from any node, so soundId also serves for the parent category.
uint32_t AudioCollection::categoryId(const kz::DBNode* sound)
{
    return soundId(sound != nullptr ? sound->getParent() : nullptr);
}

bool AudioCollection::isLooping(const kz::DBNode* sound)
{
    const kz::DBValue* loop = value(sound, "loop");
    return loop != nullptr && loop->getUInt() != 0;
}

bool AudioCollection::hasKeyOff(const kz::DBNode* sound)
{
    const kz::DBValue* keyOff = value(sound, "keyOff");
    return keyOff != nullptr && keyOff->getBool();
}

int32_t AudioCollection::childCount(const kz::DBNode* sound)
{
    int32_t count = 0;
    for (const kz::DBNode* child = firstElement(sound); child != nullptr; child = nextElement(child))
        ++count;
    return count;
}

// Leaves out the reserved parameters, unlike childCount; valid indices for parameter run from 0 to
// this count less one.
int32_t AudioCollection::parameterCount(const kz::DBNode* sound)
{
    int32_t count = 0;
    for (const kz::DBNode* child = firstElement(sound); child != nullptr; child = nextElement(child))
        count += isReserved(child) ? 0 : 1;
    return count;
}

const kz::DBNode* AudioCollection::parameter(const kz::DBNode* sound, int32_t index)
{
    if (index < 0)
        return nullptr;
    for (const kz::DBNode* child = firstElement(sound); child != nullptr; child = nextElement(child)) {
        if (isReserved(child))
            continue;
        // The index falls only on parameters that are not reserved. With children reserved, A, B
        // and index 1, the first is skipped, A lowers the index to 0 and B is returned.
        if (index-- == 0)
            return child;
    }
    return nullptr;
}
