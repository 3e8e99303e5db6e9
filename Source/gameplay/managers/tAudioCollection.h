#pragma once

#include "kz/base/kzDBNode.h"
#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzString.h"

#include <cstdint>
#include <memory>

// The sounds a track may place, read from "audiocollection.xml": the top element names the root
// path, its children are categories, theirs are sounds, and a sound's children are its event
// parameters. Elements are found by position, their values by key. Without a file the collection
// is empty and every lookup finds nothing.
class AudioCollection {
public:
    static constexpr const char* kFileName = "audiocollection.xml";

    AudioCollection() = default;
    // Takes over a tree the DB loader read (null for an empty collection).
    explicit AudioCollection(std::unique_ptr<kz::DBNode> tree);
    // The collection file through the file manager.
    static AudioCollection load();

    const kz::String& getRootPath() const { return m_rootPath; }
    // The loaded tree; null without a file.
    const kz::DBNode* getTree() const { return m_tree.get(); }
    // The first sound with the id, over the categories that have a "path"; null when absent.
    const kz::DBNode* findSound(uint32_t id) const;
    // Root path / category path / sound path.
    kz::String buildEventPath(const kz::DBNode* sound) const;
    // The categories holding a sound of the kind (looping: "loop" 1; else "loop" 0), by "name"
    // and, where present, "id".
    void listCategories(bool looping, kz::DynamicArray<kz::String>& names, kz::DynamicArray<uint32_t>& ids) const;
    // The sounds with "id" and "loop" of the first category with the id, looping ones when asked,
    // else the others; by "id" and, where present, "name".
    void listSounds(uint32_t categoryId, bool looping, kz::DynamicArray<uint32_t>& ids,
                    kz::DynamicArray<kz::String>& names) const;

    // ---- A sound element (null answers 0, false or empty) ----
    static uint32_t soundId(const kz::DBNode* sound);
    static uint32_t categoryId(const kz::DBNode* sound);
    static bool isLooping(const kz::DBNode* sound);
    static bool hasKeyOff(const kz::DBNode* sound);
    // Child elements of any kind, reserved parameters included.
    static int32_t childCount(const kz::DBNode* sound);
    // The user parameters: every parameter child whose "name" is not a reserved one, numbered in
    // document order.
    static int32_t parameterCount(const kz::DBNode* sound);
    static const kz::DBNode* parameter(const kz::DBNode* sound, int32_t index);
    // A value as text; empty when the node or the value is missing.
    static kz::String text(const kz::DBNode* node, const char* key);
    static const kz::DBValue* value(const kz::DBNode* node, const char* key);

private:
    std::unique_ptr<kz::DBNode> m_tree;
    kz::String m_rootPath;
};
