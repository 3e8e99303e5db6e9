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

    // A category or a sound as the lists give it: its id and its label together, so that the two
    // never shift against each other.
    struct Listed {
        uint32_t id = 0;
        kz::String label;
        // The label is the element's "name" (a localisation id), else the id in decimal.
        bool named = true;
    };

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
    // The categories with "id" and a non-empty "name" holding a sound of the kind (looping: "loop" 1; else
    // "loop" 0), labelled by their "name".
    void listCategories(bool looping, kz::DynamicArray<Listed>& categories) const;
    // The sounds with "id" and "loop" of the first category with the id, looping ones when asked,
    // else the others; labelled by their "name", or by their id in decimal without one (or with an empty one).
    void listSounds(uint32_t categoryId, bool looping, kz::DynamicArray<Listed>& sounds) const;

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
