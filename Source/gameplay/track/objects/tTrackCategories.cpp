// The editor's object categories and the ready-made object groups, read from the data files of
// every package while a base world loads.

#include "Source/gameplay/track/objects/tTrackObjectCategory.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/trackfile/tTrackDataFile.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzDBValue.h"
#include "kz/base/kzHashKey.h"

namespace {

// CategoryAttributes missing from an element read as the integer 0: a number 0, a flag false and the
// text "0".
class CategoryAttributes {
public:
    // Keeps a reference to the node, so the tree it came from must outlive this reader.
    explicit CategoryAttributes(const kz::DBNode& node) : m_node(node) { m_zero.setValue(0); }

    // The result refers either to the node's own value or to the shared zero in this object, so it
    // must not be kept longer than the reader.
    const kz::DBValue& get(const kz::HashKey& key) const
    {
        const kz::DBValue* value = m_node.getValue(key);
        return value != nullptr ? *value : m_zero;
    }
    bool has(const kz::HashKey& key) const { return m_node.getValue(key) != nullptr; }
    bool flag(const kz::HashKey& key) const { return get(key).getBooleanValue(); }
    // The unsigned value is reinterpreted as signed, so 0xFFFFFFFF comes out as -1;
    // forOtherPackage relies on negative values.
    int32_t number(const kz::HashKey& key) const { return static_cast<int32_t>(get(key).getDWORDValue()); }
    kz::String text(const kz::HashKey& key) const
    {
        const kz::DBValue& value = get(key);
        // Only a string value with data is taken as it is; anything else goes through its printed
        // form.
        if (value.getType() == kz::DB_TYPE_STRING && value.getData() != nullptr)
            return kz::String(static_cast<const char*>(value.getData()));
        return kz::String(value.toString());
    }
    // A "package" attribute that names another package than the one given.
    bool forOtherPackage(int32_t package) const
    {
        static const kz::HashKey packageKey("package");
        if (!has(packageKey))
            return false;
        // A negative number fits every package. With package 1 given, an attribute of 2 rejects
        // the element, while 1, -1 or no attribute keeps it.
        const int32_t wanted = number(packageKey);
        return wanted >= 0 && wanted != package;
    }

private:
    const kz::DBNode& m_node;
    kz::DBValue m_zero;
};

// The key is built on first use and shared by categories, subcategories and groups.
const kz::HashKey& categoryNameKey()
{
    static const kz::HashKey key("name");
    return key;
}

const kz::HashKey& categoryIdKey()
{
    static const kz::HashKey key("id");
    return key;
}

// Whether the element is taken: its "name" reads as true and it is not for another world.
bool takesElement(const CategoryAttributes& attributes, int32_t worldPackage)
{
    // A missing name reads as 0 and therefore as false, so elements without a name are dropped
    // here.
    return attributes.flag(categoryNameKey()) && !attributes.forOtherPackage(worldPackage);
}

// Fills the record from the element in the order the fields are defined.
void fillCategory(TrackObjectCategory& record, int32_t key, const CategoryAttributes& attributes, int32_t package)
{
    static const kz::HashKey iconKey("icon");
    static const kz::HashKey hiddenKey("hidden");
    static const kz::HashKey proEditorKey("proEditor");
    static const kz::HashKey supercrossKey("allowInSupercross");
    // Overwrites every field set here, so when two packages define the same key, the one read last
    // wins. Parent and subcategories are not touched.
    record.key = key;
    record.name = attributes.text(categoryNameKey());
    // This is the package whose file is being read, not the element's "package" attribute, which
    // only serves as a filter.
    record.package = package;
    record.icon = attributes.text(iconKey);
    record.hidden = attributes.flag(hiddenKey);
    record.proEditor = attributes.flag(proEditorKey);
    record.allowInSupercross = attributes.flag(supercrossKey);
}

// The record under the key, or a new one appended to the map. A record already there keeps its
// place; inserting it again points the key at it.
template <typename Map, typename Key>
TrackObjectCategory* recordIn(Map& map, Key key)
{
    // The map is not changed here; a new record is lost unless the caller inserts it after filling
    // it.
    TrackObjectCategory* record = map.findValue(key);
    if (record == nullptr)
        record = new TrackObjectCategory();
    return record;
}

void readSubcategories(TrackObjectCategory& category, const kz::DBNode* container, int32_t worldPackage,
                       int32_t package)
{
    for (const kz::DBNode* element = trackdata::firstElement(container); element != nullptr;
         element = trackdata::nextElement(element)) {
        const CategoryAttributes attributes(*element);
        if (!takesElement(attributes, worldPackage))
            continue;
        // The category key is already a multiple of 1000, so category 3 with subcategory 12 gives
        // 3000 + 12 = 3012. The unsigned sum wraps where a signed one would overflow.
        const int32_t key = static_cast<int32_t>(static_cast<uint32_t>(category.key) +
                                                 static_cast<uint32_t>(attributes.number(categoryIdKey())));
        TrackObjectCategory* record = recordIn(category.m_subcategories, key);
        fillCategory(*record, key, attributes, package);
        record->parent = &category;
        category.m_subcategories.insert(key, record);
    }
}

} // namespace

// Adds to what earlier packages have filed, and a package without the file changes nothing.
// m_worldPackage must already be set, as loadBaseWorld does before its loop over the packages.
void Track::loadObjectCategories(int32_t package)
{
    const std::unique_ptr<kz::DBNode> tree =
        trackdata::loadFile(trackdata::fileName("objectcategory", static_cast<uint32_t>(package)));
    if (!tree)
        return;
    // The inner call steps to the root element, the outer one to the first element inside it.
    for (const kz::DBNode* element = trackdata::firstElement(trackdata::firstElement(tree.get()));
         element != nullptr; element = trackdata::nextElement(element)) {
        const CategoryAttributes attributes(*element);
        // Elements are matched against the world being loaded, not against the package whose file
        // this is.
        if (!takesElement(attributes, m_worldPackage))
            continue;
        // Keys are formed in unsigned arithmetic: ids come from content files and may be anything.
        const uint32_t key = static_cast<uint32_t>(attributes.number(categoryIdKey())) * 1000u;
        TrackObjectCategory* record = recordIn(m_objectCategories, key);
        fillCategory(*record, static_cast<int32_t>(key), attributes, package);
        // Only the first child element is searched for subcategories. The record's key must be set
        // by now, since the subcategory keys build on it.
        readSubcategories(*record, trackdata::firstElement(element), m_worldPackage, package);
        m_objectCategories.insert(key, record);
    }
}

void Track::loadObjectGroups(int32_t package)
{
    static const kz::HashKey groupTag("objectgroup");
    static const kz::HashKey packageKey("package");
    static const kz::HashKey categoryKey("category");
    static const kz::HashKey subcategoryKey("subcategory");
    kz::String name("pack");
    name += kz::String(package);
    name += "/objectgroups.xml";
    const std::unique_ptr<kz::DBNode> tree = trackdata::loadFile(name);
    if (!tree)
        return;
    for (const kz::DBNode* element = trackdata::firstElement(trackdata::firstElement(tree.get()));
         element != nullptr; element = trackdata::nextElement(element)) {
        // Elements with another tag are passed over, wherever they stand among the groups.
        if (element->getKey().getHash() != groupTag.getHash())
            continue;
        const CategoryAttributes attributes(*element);
        // Unlike categories, groups are matched against the package being read.
        if (attributes.forOtherPackage(package))
            continue;
        ObjectGroupEntry entry;
        entry.id = attributes.number(categoryIdKey());
        entry.name = attributes.text(categoryNameKey());
        // Taken from the attribute, so a group without one is recorded under package 0, whichever
        // file it came from.
        entry.package = attributes.number(packageKey);
        // Same scheme as the subcategory keys: category 3 and subcategory 12 give 3012, so a
        // subcategory's key also finds its groups.
        const uint32_t key = static_cast<uint32_t>(attributes.number(categoryKey)) * 1000u +
                             static_cast<uint32_t>(attributes.number(subcategoryKey));
        // Several groups may share a key; they are appended in reading order, with no check for
        // repeated ids.
        if (ObjectGroupArray* filed = m_objectGroupEntries.find(key)) {
            filed->pushBack(entry);
            continue;
        }
        ObjectGroupArray entries(2);
        entries.pushBack(entry);
        m_objectGroupEntries.insert(key, std::move(entries));
    }
}

// When nothing is filed under the key, out keeps its old contents, so a caller that reuses an
// array must clear it first. Otherwise the contents are replaced by copies.
void Track::getObjectGroupsInCategory(uint32_t key, ObjectGroupArray& out) const
{
    const ObjectGroupArray* filed = m_objectGroupEntries.find(key);
    if (filed == nullptr)
        return;
    out.clear();
    out.reserve(filed->getCount());
    for (const ObjectGroupEntry& entry : *filed)
        out.pushBack(entry);
}
