#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "kz/base/kzDBNode.h"
#include "kz/base/kzRef.h"
#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzHashMap.h"
#include "kz/base/kzList.h"
#include "kz/base/kzOrderedMap.h"
#include "kz/base/kzRef.h"
#include "kz/base/kzString.h"

namespace kz {
class BaseObject;
class DBArena;
class DBLoader;
class InputStream;
class OutputStream;
class ReferenceCounted;
struct ObjectList;
namespace graphics {
class Material;
class PolygonMeshContainer;
struct TextureInput;
class TextureAtlas;
namespace engine {
class DecalContainer;
class ObjectManager;
}
} // namespace graphics
} // namespace kz

namespace kz::graphics::engine {

// The object library: every object the game can place in a world and every material of those
// objects, each under a 32-bit id, sorted into a tree of categories. Library files (DB trees, XML
// or binary) are turned into entries by readCollection; each object entry holds a prototype scene
// object from which instances are cloned, each material entry a shared material.
//
// Entries and categories live as long as the library. Look-ups by id are not locked: reading a
// library file while other threads create objects relies on the game's sequencing of loads. Only
// the categories' name caches take the library's spin lock.
class ObjectCollection {
public:
    class Category;
    class ObjectInfo;

    // The values of an object element that make its entry: the first value of each key, as
    // getValue finds it, taken in one pass over the element's values.
    struct ElementValues {
        const DBValue* m_name = nullptr;
        const DBValue* m_fileName = nullptr;
        const DBValue* m_originalFileName = nullptr;
        const DBValue* m_icon = nullptr;
        const DBValue* m_id = nullptr;
        const DBValue* m_type = nullptr;
        const DBValue* m_date = nullptr;
        const DBValue* m_package = nullptr;
        const DBValue* m_group = nullptr;
        const DBValue* m_exclusive = nullptr;
        const DBValue* m_category = nullptr;

        static ElementValues of(const DBNode& element);
    };

    // An object element of the library file being read, waiting to become an entry: its values
    // and its place in the creation order, both found while the category elements are read (the
    // element's values and nodes do not change until it is made).
    struct PendingElement {
        int64_t m_key = 0;
        DBNode* m_element = nullptr;
        // Its place in the file order.
        int32_t m_index = 0;
        ElementValues m_values;
    };

    // What the three collectors of a category gather, gathered in one walk over the entries. The
    // decal containers are numbered only by numberDecals: a read numbers them only when its file
    // places them.
    struct AtlasParts {
        OrderedMap<PolygonMeshContainer*, PolygonMeshContainer*> m_containers;
        DynamicArray<DecalContainer*> m_decals;
        // The collection id of each decal container: its entry's id plus its mesh object's name hash.
        DynamicArray<uint32_t> m_decalIds;
        DynamicArray<ObjectInfo*> m_materials;

        void numberDecals() const;
    };

    // One library entry; objects and materials share the record.
    class ObjectInfo {
    public:
        ObjectInfo();
        // Releases the prototype (and, for a material, its owner mark) and the parts' owner marks.
        ~ObjectInfo();
        ObjectInfo(const ObjectInfo&) = delete;
        ObjectInfo& operator=(const ObjectInfo&) = delete;

        // The prototype of an object entry, or null (materials and entries without one).
        BaseObject* getPrototypeObject() const;
        // The material of a material entry, or null.
        Material* getMaterial() const;

        int32_t m_type = 0; // 0 object, 1 material
        Category* m_category = nullptr;
        HashKey m_name;
        HashKey m_filename;
        // Held in the record itself up to the usual lengths: no heap block for most entries.
        StaticString<63> m_originalFilename;
        StaticString<23> m_icon;
        uint32_t m_date = 0;
        int32_t m_creationDate = 0;
        uint32_t m_id = 0;
        float m_radius = 0.0f;
        uint8_t m_needsUpdate = 0;
        uint8_t m_isNew = 1;
        uint8_t m_packageId = 0;
        uint8_t m_exclusive = 0;
        int32_t m_groupId = 0;
        uint32_t gameGroupFlags = 0;
        String displayName;
        DBNode m_definition;
        // A BaseObject for objects, a Material for materials: one member for both kinds, set by
        // the loaders and the tests' fixtures.
        Ref<ReferenceCounted> m_prototype;
    };

    class Category {
    public:
        Category(ObjectCollection* collection, Category* parent, const String& name);
        // Deletes the entries and the sub-categories, the newest first.
        ~Category();
        Category(const Category&) = delete;
        Category& operator=(const Category&) = delete;

        String getName() const { return m_name; }
        Category* getParent() const { return m_parent; }
        ObjectCollection* getCollection() const { return m_collection; }
        List<ObjectInfo*>::Node* firstObject() { return m_objects.getHead(); }
        List<Category*>::Node* firstChild() { return m_children.getHead(); }
        const List<ObjectInfo*>& getObjects() const { return m_objects; }
        const List<Category*>& getChildren() const { return m_children; }

        // The names from the root down to this category, joined by "/".
        String getPath() const;
        // The category that the path names, starting with this category's own name ('\\' read as
        // '/'); with create, missing categories below this one are made. Null when the first name
        // is not this category's.
        Category* findOrCreatePath(const String& path, bool create);
        // Reads a category element: its name, its object elements (appended to the pending list,
        // marked with this category's path and filed by id in the library) and its sub-categories.
        void readCategoryNode(DBNode& element, std::vector<PendingElement>& pending);

        // findEntry of the library without on-demand creation.
        ObjectInfo* getObjectInfo(uint32_t id);
        // The first entry of this category or, depth first, of a sub-category whose file name or
        // name has the hash (the file name first on each entry). Hits are remembered per category.
        ObjectInfo* findObject(uint32_t key);
        // findObject of the name lower-cased with '/' separators.
        ObjectInfo* findObjectByFilename(const String& name);
        // Appends the objects of that type and sub-type of every object entry's prototype, this
        // category's first, then each sub-category's.
        void collectPrototypeObjects(ObjectList& list, uint8_t type, uint8_t subType);

        // The selected entries of this category, then of each sub-category: entries of the
        // collector's kind, with exportOnly only those whose definition reads "export" non-zero,
        // of the package (the low 8 bits; 255 takes every package).
        // Adds the distinct named mesh containers of the selected objects' prototypes, in order of
        // first addition.
        void collectMeshContainers(OrderedMap<PolygonMeshContainer*, PolygonMeshContainer*>& set, bool exportOnly,
                                   uint8_t package);
        // Appends the distinct decal containers of the selected objects' prototypes; each gets the
        // entry's id plus its mesh object's name hash as collection id.
        void collectDecalContainers(DynamicArray<DecalContainer*>& list, bool exportOnly, uint8_t package);
        // Appends the selected material entries.
        void collectMaterials(DynamicArray<ObjectInfo*>& list, bool exportOnly, uint8_t package);
        // The three collections above in one walk, each as its collector makes it.
        void collectAtlasParts(AtlasParts& parts, bool exportOnly, uint8_t package);

        // Appends a "category" element of this category to the parent: its name and, under
        // "objects", one object element per entry that passes the filters (onlyNew: entries not
        // read from a library element; exportOnly and package as for the collectors); with
        // recursive, the sub-categories' elements inside it. Element and value names are kept as
        // text.
        void toXML(DBNode& parent, bool recursive, bool onlyNew, bool exportOnly, uint8_t package);
        // Writes each new entry of this category and its sub-categories as one XML file in the
        // folder, named by its definition's key name and its id. A key name that would leave the
        // folder is refused with a warning.
        void saveToFiles(const String& folder);
        // Rebuilds the entries marked for update, this category's first, at most max of them;
        // returns how many were rebuilt.
        int32_t updateEntries(int32_t max);
        // The entries marked for update here and in the sub-categories.
        int32_t countEntriesToUpdate() const;

        // Makes the entry of one object element; known ids and incomplete elements are ignored.
        void createObjectFromXML(DBNode& element);
        // The same with the element's values already found.
        void createObjectFromValues(DBNode& element, const ElementValues& values);
        // A new object entry filed here, or null when not even a dummy prototype can be made.
        ObjectInfo* createObjectEntry(const String& name, const String& fileName, const String& originalFileName,
                                      const String& icon, uint32_t date, const DBNode& definition, uint32_t id,
                                      uint8_t package, int32_t group, bool exclusive);
        // A new material entry filed here; the definition gets a creation date when it has none.
        ObjectInfo* createMaterialEntry(const String& name, const String& icon, uint32_t date, DBNode& definition,
                                        uint32_t id, uint8_t package, int32_t group, bool exclusive);

    private:
        friend class ObjectCollection;

        // Appends the entry and files it by id.
        void file(ObjectInfo* entry);

        Category* m_parent;
        List<ObjectInfo*> m_objects;
        List<Category*> m_children;
        String m_name;
        ObjectCollection* m_collection;
        HashMap<uint32_t, ObjectInfo*> m_lookupCache;
    };

    // Called with each rigid body of a prototype that has no rigid-body ancestor, after the
    // prototype's transform was updated: the physics module prepares the body as a prototype's.
    using PrototypeBodyPreparer = void (*)(BaseObject* body);
    static void setPrototypeBodyPreparer(PrototypeBodyPreparer preparer);

    // Nesting of on-demand look-ups through serialized references beyond which instance parts
    // are no longer followed.
    static constexpr int32_t kMaxReferenceDepth = 16;

    ObjectCollection();
    // Releases the prototypes, the materials, the atlases and the maps, the reverse of their
    // making.
    ~ObjectCollection();
    ObjectCollection(const ObjectCollection&) = delete;
    ObjectCollection& operator=(const ObjectCollection&) = delete;

    // Reads one library file held whole in the stream as the given package. Bad data gives no
    // entries; the per-package steps after the entries run all the same.
    void readCollection(InputStream& stream, int32_t package);

    // Copies the "containers", "decalContainers" and "materials" sections of a library document
    // onto the package's loaded mesh containers, decal containers and materials.
    void applyAtlasSections(DBNode& document, int32_t package);
    // Gives each mesh of layer 0 of the package's containers its material's atlas rectangle,
    // divided by the material's tiling, and the same to the meshes of layers 1-4 of its format.
    void applyTiling(int32_t package);
    // The same two over the package's parts collected by the root category.
    void applyAtlasSections(DBNode& document, AtlasParts& parts);
    void applyTiling(AtlasParts& parts);

    // Shader, parameter values and (from the shader's texture inputs) textures of a material entry
    // from its definition; nothing for object entries. Force first waits for and drops the data
    // of the textures it replaces.
    void buildMaterial(ObjectInfo* entry, bool force);
    // Authoring: composes the texture of each texture input of a material entry's shader from the
    // sources its definition lists and writes it as a .tex file under makeTextureFileName. Sets the
    // entry's date, clears its update mark and marks it new. False for an object entry, a material
    // without shader or "sources", or when an input got no texture.
    bool buildMaterialInputTextures(ObjectInfo* entry, uint32_t date);
    // Empties the library's atlases and fills them again from the material entries of the package
    // (those not exclusive to a package always, 255 for all), per atlas index the tiled materials
    // first, then finishes each atlas; called with a null category. With a category, the pass of
    // one atlas index over it and its sub-categories.
    void buildAtlases(int32_t package, Category* category, int32_t atlasIndex, bool tiledPass);
    // The text whose hash names a material texture file: each channel's source and channel text,
    // each followed by the file names of the entry's sources that the source names.
    String makeSourceKey(const ObjectInfo& entry, const TextureInput& input) const;
    // "images/materials/" (under "pack<N>/" for package N) + the key's hash + textureSuffix.
    String makeTextureFileName(const ObjectInfo& entry, const TextureInput& input) const;
    // "_" + the input's name + the ending of its kind; empty for an unknown kind.
    static String textureSuffix(const TextureInput& input);

    // The entry of the id; with createOnDemand, an entry that the library file being read (or a
    // pending document) declares is made first, unless this look-up is nested in another.
    ObjectInfo* findEntry(uint32_t id, bool createOnDemand);
    // A new instance of the entry of the id (one reference for the caller), or null.
    BaseObject* createObject(uint32_t id, uint32_t variation, bool flatten);
    // An instance of the entry found by file name, always flattened.
    BaseObject* createObjectByFilename(const String& name, uint32_t variation);
    // A deep clone of the entry's prototype with the variation; null for a material entry or an
    // entry without prototype. Flatten dissolves the serialized wrappers at the identity.
    BaseObject* instantiate(ObjectInfo* entry, uint32_t variation, bool flatten);
    // A new dummy holding shallow copies of the entry's meshes and billboards, placed where they
    // sit in the prototype.
    BaseObject* createFlatCopy(ObjectInfo* entry, uint32_t variation);
    // Appends the objects an instance of the entry is made of.
    void collectInstanceParts(ObjectList& list, ObjectInfo* entry, uint32_t variation);
    // An id no entry has yet, drawn from a generator seeded with the millisecond clock.
    uint32_t generateId();

    // Library files of other sources whose objects are made on demand: the library owns the
    // document from here on.
    void addPendingDocument(const String& path, DBNode* document);

    // The library in the library-file form (binary, keys as hashes only): the categories with
    // their entries, then the atlas placements of containers, decal containers and materials.
    void writeCollection(OutputStream& out, bool exportOnly, int32_t package);
    // writeCollection into the file of the library path; nothing without a path or when the file
    // does not open.
    void writeToFile(bool exportOnly, int32_t package);
    // saveToFiles of the root category.
    void saveToFiles(const String& folder);
    // Replaces the pending documents by the XML files of the folder (and of the first subfolder
    // of each level of the listing), oldest creation key first; their entries are made on demand
    // or by createPendingEntries.
    void readFromFiles(const String& folder);
    // Makes the entries of up to max pending documents (all when negative), front first; returns
    // the number of documents left.
    int32_t createPendingEntries(int32_t max);
    // Loads the scene-object file again as the prototype of the object entry that has it.
    void reloadObjectFile(const String& name);
    // Loads the object file of an object entry again into its prototype and marks it new.
    void reloadObjectEntry(ObjectInfo* entry);
    // updateEntries of the root category.
    int32_t updateEntries(int32_t max);
    int32_t countEntriesToUpdate() const;
    // Files the entry under its id.
    void registerEntry(ObjectInfo* entry);
    // Finishes every atlas: packed without repacking, its sources let go.
    void finishAtlases();
    // collectPrototypeObjects of the root category.
    void collectPrototypeObjects(ObjectList& list, uint8_t type, uint8_t subType);

    Category* getRootCategory() const { return m_rootCategory; }
    const String& getLibraryPath() const { return m_libraryPath; }
    void setLibraryPath(const String& path) { m_libraryPath = path; }
    int32_t getLookupDepth() const { return m_lookupDepth.load(); }
    int32_t getEntryCount() const { return m_entriesById.getCount(); }
    int32_t getPendingDocumentCount() const { return m_pendingDocuments.getCount(); }
    bool isReading() const { return m_document != nullptr; }
    bool getBuildAtlasTextures() const { return m_buildAtlasTextures; }
    void setBuildAtlasTextures(bool build) { m_buildAtlasTextures = build; }
    DynamicArray<TextureAtlas*>& getAtlases() { return m_atlases; }

    // The text of a value of the node; empty when it is absent.
    static String textOf(const DBNode& node, const char* key);
    // The text of a value; empty for null.
    static String textOf(const DBValue* value);

    // Seconds on the library's calendar (12 months of 32 days from the year 2000) of the local
    // time now.
    static uint32_t currentCreationDate();
    // Seconds on the library's calendar of a date (month 1-12); each part is taken as 8 bits.
    static uint32_t encodeCreationDate(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                                       int32_t second);

private:
    // Keys of the library form that reading looks up, hashed once.
    struct Keys {
        HashKey m_id{"ID"};
        HashKey m_category{"category"};
        HashKey m_creationDate{"creationDate"};
        HashKey m_value{"value"};
        HashKey m_material{"material"};
        HashKey m_tiledAtlas{"tiledAtlas"};
        HashKey m_object{"object"};
    };
    static const Keys& readKeys();
    // The text textOf gives, into text. A text held whole (with its terminator) in the value is
    // pointed at, not copied: the string is valid only while the value lives, and is only read.
    // A number's text goes into the string's own room where it fits (a StaticString).
    static void borrowText(const DBValue* value, String& text);

    struct PendingDocument {
        String m_path;
        DBNode* m_root = nullptr;
    };

    // Materials of the tiled atlas first, then the other materials, then objects; each group by
    // creation date.
    static int64_t creationKeyOf(const DBNode& element);

    // The loader of the library's files, made on first use and kept: its buffers are made once.
    DBLoader& loader();
    void loadOnDemand(uint32_t id);
    // Sets the key to the object file's name, kept.
    void setObjectFileKey(HashKey& key, const String& objectFile);
    // Makes the entry of an element through the category its "category" value names.
    void createFromElement(DBNode& element);
    void createFromElement(DBNode& element, const ElementValues& values);
    // The category a "category" value names, made when missing. Elements of one category follow
    // each other: the category of the last path is kept until a category element renames one.
    Category* categoryOfPath(const DBValue* path);
    void createPendingElements(std::vector<PendingElement>& pending);
    // Marks each pending element with its category's path as a "category" value, in file order.
    static void markCategories(const std::vector<PendingElement>& pending);
    void preparePrototypes(int32_t package);
    // Updates the prototype's transform and prepares its outermost rigid bodies.
    static void preparePrototype(BaseObject* prototype);
    void loadBakedMeshes(int32_t package);
    void finishRead();
    void collectParts(ObjectList& list, BaseObject* object, uint32_t mask, int32_t depth);
    // One texture per texture input of the material's shader, in slots 0-7.
    void buildTextures(ObjectInfo& entry, Material& material, bool force);
    // The atlas of the input's index, made on first use from the input's size and format; null
    // for an index past the library's atlases.
    TextureAtlas* atlasFor(const TextureInput& input);
    // Adds the file to the input's atlas, puts the texture it gives into the slot and places it.
    void addToAtlas(Material& material, int32_t slot, const TextureInput& input, const String& path, bool tiled);

    Category* m_rootCategory;
    String m_libraryPath;
    DBNode* m_document = nullptr;
    std::atomic<int32_t> m_lookupDepth{0};
    HashMap<uint32_t, ObjectInfo*> m_entriesById;
    List<PendingDocument> m_pendingDocuments;
    DynamicArray<TextureAtlas*> m_atlases;
    // An object element of the library file being read, with the path of the category that read
    // it and its id; the element is null once it has had its turn to be made.
    struct ElementRecord {
        DBNode* m_element = nullptr;
        const DBValue* m_category = nullptr;
        uint32_t m_id = 0;
        bool m_hasId = false;
    };
    // The object elements of the file being read, in file order.
    std::vector<ElementRecord> m_elements;
    // The index in m_elements of the first element of each id, made on the first look-up that
    // needs it (most reads need none): a read that looks nothing up by id never hashes its ids.
    HashMap<uint32_t, int32_t> m_elementsById;
    bool m_elementsMapped = false;
    // The element of the id for making on demand, with its category; null when no element of the
    // file being read has the id or its first element has had its turn.
    const ElementRecord* pendingElementOf(uint32_t id);
    // The paths of the categories read from the library file being read, one value each.
    std::vector<std::unique_ptr<DBValue>> m_categoryPaths;
    bool m_buildAtlasTextures = true;
    // Ids of the elements being made into entries at the moment, innermost last: makings nest.
    std::vector<uint32_t> m_idsInCreation;
    std::unique_ptr<DBLoader> m_loader;
    // While a library file is read: the arena its entries' definitions are copied into, one block
    // for many of them; the copies keep it until the last of them is deleted.
    DBArena* m_readArena = nullptr;
    // The container of an object file for a new entry, as the manager's createObject gives it
    // (one reference for the caller). While a file is read, the container of the object file named
    // last is kept (one reference of the library's) and handed out again for the same name:
    // entries of one object file follow each other.
    PolygonMeshContainer* meshContainerOf(ObjectManager& objects, const String& objectFile,
                                          const String& collisionMarker);
    void forgetLastContainer();
    String m_lastContainerFile;
    kz::Ref<PolygonMeshContainer> m_lastContainer;
    const ObjectManager* m_lastContainerManager = nullptr; // view
    String m_lastCategoryPath;
    Category* m_lastCategory = nullptr;
    // The file-name key of the object file named last: entries made from one object file follow
    // each other, and the key of a name seen last is copied instead of hashed again.
    String m_lastObjectFile;
    HashKey m_lastObjectFileKey;
};

} // namespace kz::graphics::engine
