// The bike catalogue: the bikes file of each pack and one configuration file per bike.

#include "Source/ContentSupport/tBikeInfoManager.h"

#include "kz/base/kzLogSink.h"
#include "kz/base/kzSort.h"
#include "kz/base/kzXMLAttribute.h"
#include "kz/base/kzXMLDocument.h"
#include "kz/base/kzXMLNode.h"
#include "kz/base/kzXMLParser.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzMeshObject.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/scene/kzObjectList.h"
#include "kz/graphics/engine/kzPolygonMeshContainer.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzPolygonMesh.h"
#include "kz/graphics/kzTextureCache.h"
#include "kz/graphics/kzTextureManager.h"
#include "kz/localization/kzLocalizator.h"
#include "kz/localization/kzLocalizedFormat.h"
#include "kz/system/kzServiceRegistry.h"

#include <cmath>
#include <memory>
#include <string>

namespace {

constexpr int kStartBuckets = 16;
// The texture slots a material has.
constexpr int kMaterialTextureSlots = 8;
// Ends in a slash because readConfigFile appends the bare file name to it.
const char* const kConfigFolder = "bikes/";

// The attribute's text; empty when it is absent.
const char* textOf(const kz::XMLNode& element, const char* key)
{
    const kz::XMLAttribute* attribute = element.findAttribute(key);
    return attribute != nullptr && attribute->getValue() != nullptr ? attribute->getValue()->getData() : "";
}

// An absent key and an empty one read the same, since textOf turns both into empty text.
float floatOf(const kz::XMLNode& element, const char* key) { return kz::parseFloat(textOf(element, key)); }

int32_t intOf(const kz::XMLNode& element, const char* key) { return kz::parseInt(textOf(element, key)); }

// The text split at ',' with empty pieces skipped, each piece a float; without any piece, the
// whole text read as one float (so an absent key gives one 0).
kz::Array<float> floatListOf(const kz::XMLNode& element, const char* key)
{
    const std::string text = textOf(element, key);
    kz::DynamicArray<float> values;
    // With "3,,4" the pieces begin at 0, 2 and 3: the first gives 3, the second is empty and
    // skipped, the third gives 4, and begin becomes 5, past the size of 4. Text that ends in a
    // comma makes one more pass with an empty piece.
    for (size_t begin = 0; begin <= text.size();) {
        size_t end = text.find(',', begin);
        if (end == std::string::npos)
            end = text.size();
        if (end > begin)
            values.pushBack(kz::parseFloat(text.substr(begin, end - begin).c_str()));
        begin = end + 1;
    }
    // Text that is empty or holds nothing but commas gets here, so the returned list has at least
    // one entry.
    if (values.getCount() == 0)
        values.pushBack(kz::parseFloat(text.c_str()));
    kz::Array<float> list(values.getCount());
    for (int i = 0; i < values.getCount(); ++i)
        list[i] = values[i];
    return list;
}

// The "x" and "y" of the named children of a pivot element into the pivot's points.
void readPivot(const kz::XMLNode& pivot, kz::Vector3<float>* points)
{
    // A point whose child is missing keeps the value it had, so a later pivot element can replace
    // single points. The key table and the points share one index.
    for (int point = 0; point < BikeInfo::LeanPointCount; ++point) {
        const kz::XMLNode* child = pivot.findChild(BikeInfo::kLeanPointKeys[point]);
        if (child != nullptr)
            points[point] = kz::Vector3<float>(floatOf(*child, "x"), floatOf(*child, "y"), 0.0f);
    }
}

// Whether the named value can be fed to the physics; an error line when it cannot.
bool checkValue(const BikeInfo& bike, const kz::String& file, const char* key, float value, bool positive)
{
    // Without the positive flag, zero and negative numbers pass and only infinities and NaN are
    // refused.
    if (std::isfinite(value) && (!positive || value > 0.0f))
        return true;
    KZ_LOG_ERROR("Bike %d (%s): bad value %f of \"%s\"\n", static_cast<int>(bike.m_id), file.getData(),
                 static_cast<double>(value), key);
    return false;
}

// An empty list is passed on as the value 0 with the positive rule forced on, which is bound to
// fail and so writes the error line.
bool checkList(const BikeInfo& bike, const kz::String& file, const char* key, const kz::Array<float>& list,
               bool positive)
{
    // An empty list would leave the bike nothing to index.
    if (list.getCount() == 0)
        return checkValue(bike, file, key, 0.0f, true);
    // The results are gathered with &= rather than returned at the first failure, so each bad
    // entry gets its own error line.
    bool valid = true;
    for (int i = 0; i < list.getCount(); ++i)
        valid &= checkValue(bike, file, key, list[i], positive);
    return valid;
}

} // namespace

// One name makes both the key text and the field pointer, so the two cannot drift apart. Renaming
// a field therefore also changes the key that is read from the configuration files.
#define ZV_RIDER_KEY(name) {#name, &BikeInfo::RiderConfig::name}
#define ZV_BIKE_KEY(name) {#name, &BikeInfo::BikeConfig::name}

// The count in the header must change together with this list: too many entries do not compile,
// but too few leave trailing entries with a null key and a null field, which the reading and
// checking loops would then use.
const BikeInfo::RiderFloatKey BikeInfo::kRiderFloatKeys[kRiderFloatKeyCount] = {
    ZV_RIDER_KEY(healSpeed),
    ZV_RIDER_KEY(minimumDamageThreshold),
    ZV_RIDER_KEY(detachDamageThreshold),
    ZV_RIDER_KEY(detachDamageThresholdCrash),
    ZV_RIDER_KEY(detachedStiffness),
    ZV_RIDER_KEY(unconsciousDamageThreshold),
    ZV_RIDER_KEY(unconsciousDamageThresholdCrash),
    ZV_RIDER_KEY(unconsciousStiffness),
    ZV_RIDER_KEY(boneSnapThreshold),
    ZV_RIDER_KEY(bailChargeSpeed),
    ZV_RIDER_KEY(ejectionForce),
    ZV_RIDER_KEY(ejectionForceMin),
    ZV_RIDER_KEY(fireGrowth),
    ZV_RIDER_KEY(fireReduction),
};

// Only plain float fields fit here. The integer delay, the two texts, the two gear lists and the
// pivots need other conversions, so readBikeConfig reads them separately. As with the rider table,
// the count in the header has to match.
const BikeInfo::BikeFloatKey BikeInfo::kBikeFloatKeys[kBikeFloatKeyCount] = {
    ZV_BIKE_KEY(maxReverse),
    ZV_BIKE_KEY(accelerationPower),
    ZV_BIKE_KEY(accelerationBrake),
    ZV_BIKE_KEY(accelerationBodyForce),
    ZV_BIKE_KEY(engineDamping),
    ZV_BIKE_KEY(maximumVelocity),
    ZV_BIKE_KEY(brakePowerBack),
    ZV_BIKE_KEY(brakePowerFront),
    ZV_BIKE_KEY(fakeForce),
    ZV_BIKE_KEY(fakeForceVelocityReduce),
    ZV_BIKE_KEY(fakeForceDude),
    ZV_BIKE_KEY(leanSpeed),
    ZV_BIKE_KEY(fireGrowth),
    ZV_BIKE_KEY(fireReduction),
    ZV_BIKE_KEY(shiftLoadReduce),
    ZV_BIKE_KEY(frontSpringSoftness),
    ZV_BIKE_KEY(backSpringSoftness),
    ZV_BIKE_KEY(frontSpringDamping),
    ZV_BIKE_KEY(backSpringDamping),
    ZV_BIKE_KEY(frontWheelSpringSoftness),
    ZV_BIKE_KEY(frontWheelSpringDamping),
    ZV_BIKE_KEY(backWheelSpringSoftness),
    ZV_BIKE_KEY(backWheelSpringDamping),
    ZV_BIKE_KEY(backWheelSpring2Softness),
    ZV_BIKE_KEY(backWheelSpring2Damping),
    ZV_BIKE_KEY(frontWheelFriction),
    ZV_BIKE_KEY(backWheelFriction),
    ZV_BIKE_KEY(curveLeanAmount),
    ZV_BIKE_KEY(curveClampAmount),
    ZV_BIKE_KEY(curveDetachAmount),
    ZV_BIKE_KEY(curveSlowAmount),
    ZV_BIKE_KEY(curveHandleAmount),
    ZV_BIKE_KEY(curveForceAmount),
    ZV_BIKE_KEY(curveLeanAmountFront),
    ZV_BIKE_KEY(curveLeanAmountBack),
    ZV_BIKE_KEY(rpmSeekSpeedMul),
    ZV_BIKE_KEY(rpmMul),
    ZV_BIKE_KEY(rpmMax),
    ZV_BIKE_KEY(rpmMaxAdd),
    ZV_BIKE_KEY(rpmMin),
    ZV_BIKE_KEY(rpmClutch),
    ZV_BIKE_KEY(rpmAccelCurrent),
    ZV_BIKE_KEY(rpmDecelCurrent),
    ZV_BIKE_KEY(rpmAccelTarget),
    ZV_BIKE_KEY(rpmDecelTarget),
};

#undef ZV_RIDER_KEY
#undef ZV_BIKE_KEY

// The position of a key is the index of its value in fakeForceFly, both when reading and when
// checking.
const char* const BikeInfo::kFakeForceFlyKeys[4] = {"front", "back", "up", "down"};
// Must follow the order of the LeanPoint values, which index this table and the pivot arrays
// alike.
const char* const BikeInfo::kLeanPointKeys[LeanPointCount] = {"front", "mid", "back"};

void BikeInfo::readRiderConfig(const kz::XMLNode& element)
{
    // The dot in key.field binds tighter than .*, so the expression picks the field that the table
    // entry points to. A key missing from the element sets its field to 0.
    for (const RiderFloatKey& key : kRiderFloatKeys)
        m_rider.*key.field = floatOf(element, key.key);
    // Without the child all four values become 0, which checkConfig accepts.
    const kz::XMLNode* fly = element.findChild("fakeForceFly");
    for (int i = 0; i < 4; ++i)
        m_rider.fakeForceFly[i] = fly != nullptr ? floatOf(*fly, kFakeForceFlyKeys[i]) : 0.0f;
}

// Every table field is overwritten, absent keys with 0, so a second "bike" element replaces the
// first one's values instead of merging with them. The pivots differ: only points that are named
// in the element change.
void BikeInfo::readBikeConfig(const kz::XMLNode& element)
{
    for (const BikeFloatKey& key : kBikeFloatKeys)
        m_bike.*key.field = floatOf(element, key.key);
    m_bike.fakeForceDelayOnBackWheel = intOf(element, "fakeForceDelayOnBackWheel");
    m_bike.explosionFilename = textOf(element, "explosionFilename");
    m_bike.engineSound = textOf(element, "engineSound");
    m_bike.rpmShiftDown = floatListOf(element, "rpmShiftDown");
    m_bike.rpmGearDiv = floatListOf(element, "rpmGearDiv");
    // The next child is asked of the parent, so the parent keeps the position of the walk; the
    // loop body must not start another walk over the children of the same element.
    for (const kz::XMLNode* lean = element.getFirstChild(); lean != nullptr; lean = element.getNextChild()) {
        // Several "lean" children are allowed; where two name the same pivot point, the later one
        // wins.
        if (lean->getName() != "lean")
            continue;
        if (const kz::XMLNode* front = lean->findChild("frontPivot"))
            readPivot(*front, m_bike.frontPivot);
        if (const kz::XMLNode* back = lean->findChild("backPivot"))
            readPivot(*back, m_bike.backPivot);
    }
}

// Goes through the same tables as the readers, so a float key added to a table is both read and
// checked. It does not stop at the first bad value, which lets one load report everything wrong
// with a file. The integer delay and the texts are not checked.
bool BikeInfo::checkConfig(const kz::String& file) const
{
    bool valid = true;
    for (const RiderFloatKey& key : kRiderFloatKeys)
        valid &= checkValue(*this, file, key.key, m_rider.*key.field, false);
    // Builds a path such as "fakeForceFly/front" so that the error line shows where the value sits
    // in the file.
    for (int i = 0; i < 4; ++i)
        valid &= checkValue(*this, file, (kz::String("fakeForceFly/") + kFakeForceFlyKeys[i]).getData(),
                            m_rider.fakeForceFly[i], false);
    for (const BikeFloatKey& key : kBikeFloatKeys)
        valid &= checkValue(*this, file, key.key, m_bike.*key.field, false);
    for (int point = 0; point < LeanPointCount; ++point) {
        // Gives "/mid" for the middle point, so its first value is reported as
        // "lean/frontPivot/mid/x".
        const kz::String name = kz::String("/") + kLeanPointKeys[point];
        const kz::Vector3<float>& front = m_bike.frontPivot[point];
        const kz::Vector3<float>& back = m_bike.backPivot[point];
        valid &= checkValue(*this, file, (kz::String("lean/frontPivot") + name + "/x").getData(), front.x, false);
        valid &= checkValue(*this, file, (kz::String("lean/frontPivot") + name + "/y").getData(), front.y, false);
        valid &= checkValue(*this, file, (kz::String("lean/backPivot") + name + "/x").getData(), back.x, false);
        valid &= checkValue(*this, file, (kz::String("lean/backPivot") + name + "/y").getData(), back.y, false);
    }
    // An absent list key was read as a single 0. That passes for rpmShiftDown, but the positive
    // rule below refuses it for rpmGearDiv, so a file without gear divisors makes the
    // configuration invalid.
    valid &= checkList(*this, file, "rpmShiftDown", m_bike.rpmShiftDown, false);
    // The bike divides by every gear divisor.
    valid &= checkList(*this, file, "rpmGearDiv", m_bike.rpmGearDiv, true);
    return valid;
}

BikeInfoManager::BikeInfoManager() : m_bikes(kStartBuckets)
{
    m_bikes.setGrows(true);
}

BikeInfoManager::~BikeInfoManager()
{
    // The map holds bare pointers that readBike released into it, so they are deleted here.
    // Pointers handed out by getBikeInfo or getSortedBikeInfos end with the manager.
    m_bikes.forEach([](const uint16_t&, BikeInfo* bike) { delete bike; });
}

// Adds to the bikes already read, so it can be called once for each pack. A bike that fails turns
// the result false but does not stop the ones after it.
bool BikeInfoManager::readBikes(int32_t pack, const kz::String& path)
{
    kz::file::FileManager* files = kz::file::g_fileManager;
    if (files == nullptr || !files->fileExists(path, false)) {
        KZ_LOG_ERROR("No bikes file %s\n", path.getData());
        return false;
    }
    kz::XMLParser parser;
    // The nodes are reached through the document, so it has to stay alive until the loop below is
    // done.
    std::unique_ptr<kz::XMLDocument> document(parser.openDocument(path));
    const kz::XMLNode* root = document != nullptr ? document->getRoot() : nullptr;
    if (root == nullptr) {
        KZ_LOG_ERROR("Bikes file %s is not XML\n", path.getData());
        return false;
    }
    bool allRead = true;
    for (const kz::XMLNode* element = root->getFirstChild(); element != nullptr; element = root->getNextChild()) {
        if (element->getName() == "bike")
            allRead &= readBike(pack, *element);
    }
    return allRead;
}

// Builds the description completely before it enters the map. A failed configuration does not keep
// a bike out; a repeated id does, and that description is freed on return by its unique_ptr.
bool BikeInfoManager::readBike(int32_t pack, const kz::XMLNode& element)
{
    auto bike = std::make_unique<BikeInfo>();
    // The casts keep only the low bits: an id of 65540 would become 4 and a topSpeed of 256 would
    // become 0. Ids, licences and ratings in the file have to fit their fields.
    bike->m_id = static_cast<uint16_t>(intOf(element, "id"));
    bike->m_licence = static_cast<uint16_t>(intOf(element, "license"));
    bike->m_topSpeed = static_cast<uint8_t>(intOf(element, "topSpeed"));
    bike->m_acceleration = static_cast<uint8_t>(intOf(element, "acceleration"));
    bike->m_agility = static_cast<uint8_t>(intOf(element, "agility"));
    bike->m_difficulty = static_cast<uint8_t>(intOf(element, "difficulty"));
    const kz::String nameId(textOf(element, "name"));
    auto* localizer = kz::getService<kz::localization::Localizator>();
    // Without localisation (tools, tests) the id stands for its text.
    bike->m_name = localizer != nullptr ? kz::localization::shownText(localizer, nameId.getData()) : nameId;
    const kz::String config(textOf(element, "config"));
    bike->m_graphics = static_cast<uint32_t>(kz::parseInt(textOf(element, "gfx")));
    acquireGraphicsTextures(bike->m_graphics);
    bike->m_pack = static_cast<uint16_t>(pack);
    bike->m_icon = textOf(element, "icon");
    // The result is kept for the return value, because the bike is stored whether or not its
    // configuration could be read.
    const bool configRead = readConfigFile(*bike, config);
    if (m_bikes.findValue(bike->m_id) != nullptr) {
        // Two descriptions of one id: the first stays, the menus would list the second twice.
        KZ_LOG_ERROR("Bike %d is described twice; the second description is ignored\n",
                     static_cast<int>(bike->m_id));
        return false;
    }
    // The id is copied first because release() empties the unique_ptr, and the order in which the
    // arguments of one call are evaluated is not fixed.
    const uint16_t id = bike->m_id;
    m_bikes.insert(id, bike.release());
    return configRead;
}

bool BikeInfoManager::readConfigFile(BikeInfo& bike, const kz::String& name)
{
    const kz::String path = kz::String(kConfigFolder) + name;
    // Cleared first, so each early return below leaves the bike marked as without a usable
    // configuration.
    bike.m_configValid = false;
    kz::file::FileManager* files = kz::file::g_fileManager;
    if (files == nullptr || !files->fileExists(path, false)) {
        KZ_LOG_ERROR("Bike %d: no configuration file %s\n", static_cast<int>(bike.m_id), path.getData());
        return false;
    }
    kz::XMLParser parser;
    std::unique_ptr<kz::XMLDocument> document(parser.openDocument(path));
    const kz::XMLNode* root = document != nullptr ? document->getRoot() : nullptr;
    if (root == nullptr) {
        KZ_LOG_ERROR("Bike %d: configuration file %s is not XML\n", static_cast<int>(bike.m_id), path.getData());
        return false;
    }
    bool hasRider = false;
    bool hasBike = false;
    // The two elements may come in either order, and other children are ignored. If one is
    // repeated, its last occurrence sets the plain values.
    for (const kz::XMLNode* child = root->getFirstChild(); child != nullptr; child = root->getNextChild()) {
        if (child->getName() == "rider") {
            bike.readRiderConfig(*child);
            hasRider = true;
        } else if (child->getName() == "bike") {
            bike.readBikeConfig(*child);
            hasBike = true;
        }
    }
    // When both elements are missing, the message names only "rider".
    if (!hasRider || !hasBike) {
        KZ_LOG_ERROR("Bike %d: configuration file %s has no \"%s\" element\n", static_cast<int>(bike.m_id),
                     path.getData(), hasRider ? "bike" : "rider");
        return false;
    }
    // Runs after the loop because the check covers rider and bike values together.
    bike.m_configValid = bike.checkConfig(path);
    return bike.m_configValid;
}

// Preloading is optional: without the object library, the texture cache, an entry or a prototype
// it does nothing and reports no error, so the catalogue can also be read where there are no
// graphics.
void BikeInfoManager::acquireGraphicsTextures(uint32_t graphics)
{
    using kz::graphics::engine::ObjectCollection;
    auto* collection = kz::getService<ObjectCollection>();
    auto* textures = kz::getService<kz::graphics::TextureManager>();
    kz::graphics::TextureCache* cache = textures != nullptr ? textures->getCache() : nullptr;
    if (collection == nullptr || cache == nullptr)
        return;
    ObjectCollection::ObjectInfo* entry = collection->findEntry(graphics, true);
    kz::BaseObject* prototype = entry != nullptr ? entry->getPrototypeObject() : nullptr;
    if (prototype != nullptr)
        acquireTextures(prototype, *cache);
}

// Walks from the tree's objects to meshes, then through each layer and slot to the part's material
// and its textures. A texture shared by several materials is requested once for each use, as
// nothing here filters repeats.
void BikeInfoManager::acquireTextures(kz::BaseObject* graphics, kz::graphics::TextureCache& cache)
{
    auto list = std::make_unique<kz::ObjectList>();
    graphics->collectObjects(*list);
    for (int32_t i = 0; i < list->getCount(); ++i) {
        kz::BaseObject* object = (*list)[i];
        // Both the type and the subtype must match before the cast is tried; the cast result is
        // still tested for null below.
        if (object->getType() != kz::OBJECT_TYPE_GRAPHICS || object->getSubType() != kz::OBJECT_TYPE_MESH)
            continue;
        auto* mesh = dynamic_cast<kz::graphics::engine::MeshObject*>(object);
        const kz::graphics::PolygonMeshContainer* container = mesh != nullptr ? mesh->getMesh() : nullptr;
        if (container == nullptr)
            continue;
        for (int32_t layer = 0; layer < kz::graphics::PolygonMeshContainer::kLayerCount; ++layer) {
            for (int32_t slot = 0; slot < container->getSlotCount(layer); ++slot) {
                kz::graphics::PolygonMesh* part = container->getMesh(layer, slot);
                kz::graphics::Material* material = part != nullptr ? part->getMaterial() : nullptr;
                // The material test sits in the loop condition, so a slot without a part or
                // material makes no passes.
                for (int32_t t = 0; material != nullptr && t < kMaterialTextureSlots; ++t) {
                    if (kz::graphics::Texture* texture = material->getTexture(t))
                        cache.requestData(texture, false);
                }
            }
        }
    }
}

// Replaces what the array held. The pointers still belong to the manager, so the caller must not
// delete them.
void BikeInfoManager::getSortedBikeInfos(kz::DynamicArray<BikeInfo*>& bikes) const
{
    bikes.clear();
    m_bikes.forEach([&bikes](const uint16_t&, BikeInfo* const& bike) { bikes.pushBack(bike); });
    kz::sort(bikes.getData(), bikes.getCount(), [](const BikeInfo* a, const BikeInfo* b) {
        // Bike 5 of pack 2 sorts as 2005, after bike 999 of pack 1 at 1999. Packs stay apart only
        // while ids are below 1000: id 1005 in pack 1 would also give 2005. The 16-bit fields are
        // widened to int, so the sum cannot overflow.
        return a->m_id + 1000 * a->m_pack < b->m_id + 1000 * b->m_pack;
    });
}

// Looks only at presence and licence; a bike whose configuration failed can still be reported as
// open.
int32_t BikeInfoManager::getBikeLockState(uint16_t id) const
{
    const BikeInfo* bike = getBikeInfo(id);
    // Tested before the free bike, so even that one gives 3 when it is not in the catalogue.
    if (bike == nullptr)
        return 3;
    if (id == kFreeBikeId)
        return 0;
    // The level needed is inclusive: a bike with licence 3 is locked at level 2 and open at level
    // 3.
    return getLicenceLevel() < bike->m_licence ? 2 : 0;
}

BikeInfo* BikeInfoManager::getBikeInfo(uint16_t id) const
{
    // The map answers with a pointer to its stored pointer, hence the extra dereference.
    BikeInfo* const* bike = m_bikes.findValue(id);
    return bike != nullptr ? *bike : nullptr;
}

const BikeInfo* BikeInfoManager::getUsableBikeInfo(int32_t id) const
{
    // The sign is tested before masking, since -1 would otherwise become 65535 and could match a
    // real bike. For larger values the high bits are dropped: 65540 finds bike 4.
    const BikeInfo* bike = id >= 0 ? getBikeInfo(static_cast<uint16_t>(id & 0xFFFF)) : nullptr;
    return bike != nullptr && bike->isConfigValid() ? bike : nullptr;
}

int32_t BikeInfoManager::usableBikeId(int32_t id) const
{
    // Returned as given, including any bits above the low 16 that the lookup ignored.
    if (getUsableBikeInfo(id) != nullptr)
        return id;
    if (getUsableBikeInfo(kFreeBikeId) != nullptr)
        return kFreeBikeId;
    // Sorting first makes the choice depend on pack and id rather than on the order of the hash
    // map.
    kz::DynamicArray<BikeInfo*> bikes(2);
    getSortedBikeInfos(bikes);
    for (const BikeInfo* bike : bikes)
        if (bike->isConfigValid())
            return bike->m_id;
    // Nothing usable was found, so the result alone does not prove that a configuration exists;
    // getUsableBikeInfo still has to be tested for null.
    return id;
}

// Calling an empty std::function throws, so the source is tested first.
int32_t BikeInfoManager::getLicenceLevel() const { return m_licenceSource ? m_licenceSource() : 0; }
