// The rows of terrain stamps and sound objects on a headless track whose stamp collection and
// audio collection are read from their files: what each row stores and shows, the changes that
// must leave a member as it is, the preview of a chosen sound, the play button on a mixed group,
// the stamps' height operations, a save and a reload of both chunks, and a picture of a stamp's
// colour rows beside an area clear's hidden base-world rocks.
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/Editor/Properties/tPropertyProtocol.h"
#include "Source/gameplay/Editor/States/tEditorState.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/managers/tAreaClearManager.h"
#include "Source/gameplay/managers/tAreaClearRecord.h"
#include "Source/gameplay/managers/tSoundObjectManager.h"
#include "Source/gameplay/managers/tTerrainModificationManager.h"
#include "kz/base/kzHashKey.h"
#include "kz/graphics/engine/kzDecalPolygonData.h"
#include "kz/graphics/engine/kzDecalPolygonObject.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzShaderData.h"
#include "kz/soundsystem/kzSoundObject.h"
#include "tests/Source/gameplay/Editor/PropertyKindsTrack.h"
#include "tests/Source/gameplay/ListedRecordObjects.h"
#include "tests/Source/gameplay/SoundServicesFixture.h"
#include "tests/Source/gameplay/TrackTestAccess.h"
#include "tests/platform/gfx/GfxTestSupport.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

// Named: unity builds put this file beside others with helpers of their own.
namespace stamp_and_sound_properties_test {

using kz::BaseObject;
using kz::graphics::engine::DecalPolygonData;
using kz::graphics::engine::DecalPolygonObject;
using kz::graphics::engine::SoundObject;
using Bytes = std::vector<uint8_t>;
using Vec3 = kz::Vector3<float>;
using Stamp = TerrainModificationRecord;
using Sound = SoundObjectRecord;

// Stamps: two colour (decal) categories and two height categories, the second of them empty.
// 1004 has no library entry; 2001's entry limits its height to 2.
constexpr uint32_t kPaint = 1001;
constexpr uint32_t kPaintPlain = 1002;
constexpr uint32_t kGravel = 1003;
// Appears in the collection below but gets no library entry in SetUp, so it tests that a tab
// leaves out stamps the library does not know.
constexpr uint32_t kUnlisted = 1004;
constexpr uint32_t kHill = 2001;
constexpr uint32_t kMound = 2002;
constexpr int32_t kPaintCategory = 10;
constexpr int32_t kGravelCategory = 11;
constexpr int32_t kHillCategory = 20;
constexpr int32_t kEmptyCategory = 21;
// The ids and category numbers in this text repeat the constants above as plain digits. Change
// both together, or lookups through the constants will miss.
const char* const kStampCollection =
    "<stamps><decals>"
    "<category id=\"10\" name=\"CAT_PAINT\"><decal id=\"1001\"/><decal id=\"1002\" colorizable=\"0\"/></category>"
    "<category id=\"11\" name=\"CAT_GRAVEL\"><decal id=\"1003\"/><decal id=\"1004\"/></category>"
    "</decals><heights>"
    "<category id=\"20\" name=\"CAT_HILLS\"><decal id=\"2001\"/><decal id=\"2002\" clearFoliage=\"0\"/></category>"
    "<category id=\"21\" name=\"CAT_EMPTY\"/>"
    "</heights></stamps>";

// Sounds: the looping hum carries the six parameters the sound system drives and two of the
// player's; the buzz's level has a narrower range; one looping sound has no "name"; category 3
// holds one-shot sounds only.
constexpr uint32_t kHum = SoundObjectManager::kDefaultLoopingSound;
constexpr uint32_t kBuzz = 0x102u;
// Its decimal form, 259, is what the sound tab is expected to show as a label, as this sound has
// no name to show.
constexpr uint32_t kNameless = 0x103u;
constexpr uint32_t kBang = SoundObjectManager::kDefaultOneShotSound;
constexpr uint32_t kClick = 0x202u;
constexpr uint32_t kPop = 0x301u;
// The path attributes join into the event names that the fixture's constructor adds: "T", "Loops"
// and "Hum" give "T/Loops/Hum". Driven parameters stand before, between and after the player's two
// on purpose. The level is the third entry but player parameter 0, and the tone is the eighth but
// player parameter 1.
const char* const kAudioCollection = R"xml(<audiocollection path="T">
  <category id="1" name="CAT_LOOPS" path="Loops">
    <sound id="0x9BDA0FCE" name="HUM" path="Hum" loop="1">
      <parameter name="SC_PARAM_(DISTANCE)" value="distance" rangemin="0" rangemax="20"/>
      <parameter name="SC_PARAM_(EVENT ANGLE)" value="eventangle" rangemin="0" rangemax="360"/>
      <parameter name="PARAM_LEVEL" value="level" rangemin="0" rangemax="1"/>
      <parameter name="SC_PARAM_(LISTENER ANGLE)" value="listenerangle" rangemin="0" rangemax="360"/>
      <parameter name="SC_PARAM_FUNCTION" value="function"/>
      <parameter name="SC_PARAM_PARAM00" value="p00"/>
      <parameter name="SC_PARAM_PARAM01" value="p01"/>
      <parameter name="PARAM_TONE" value="tone" rangemin="0" rangemax="2" defaultValue="1"/>
    </sound>
    <sound id="0x102" name="BUZZ" path="Buzz" loop="1">
      <parameter name="PARAM_NARROW" value="level" rangemin="0.2" rangemax="0.5"/>
    </sound>
    <sound id="0x103" path="Nameless" loop="1"/>
  </category>
  <category id="2" name="CAT_SHOTS" path="Shots">
    <sound id="0xA47B2392" name="BANG" path="Bang" loop="0"/>
    <sound id="0x202" name="CLICK" path="Click" loop="0"/>
  </category>
  <category id="3" name="CAT_MORE_SHOTS" path="More">
    <sound id="0x301" name="POP" path="Pop" loop="0"/>
  </category>
</audiocollection>
)xml";

// Joins the sound services and the headless track, and adds a stamp collection, library entries
// and a paint material. Tests put objects in m_group, change them through the registered setters,
// and check three places: the manager's record, the decal or sound object behind it, and a freshly
// built widget. Services are registered in the constructor because SetUp, which prepares the
// track, runs after it.
class StampAndSoundProperties : public soundtest::SoundServices, public zvtest::PropertyKindsTrack {
protected:
    StampAndSoundProperties() : SoundServices(kAudioCollection)
    {
        // One event for each sound in the audio collection, spelled as the collection's paths
        // join. A sound added to the collection needs its event here too.
        for (const char* event : {"T/Loops/Hum", "T/Loops/Buzz", "T/Loops/Nameless", "T/Shots/Bang", "T/Shots/Click",
                                  "T/More/Pop"})
            m_sound.addEvent(event);
        kz::registerService(&m_sound, kz::ServiceSoundSystem);
        kz::registerService(&m_library, kz::ServiceObjectCollection);
        kz::registerService(&m_materials, kz::ServiceMaterialManager);
        m_shader = new kz::graphics::Shader(kz::String("stamp.sd"));
        // The decals' parameter blocks are searched by these names. A name missing here would
        // leave paintSquare or decalValue without a value to point at.
        m_shader->getParameterTemplate()->addParameter("color", 4, nullptr, 0.0f, 4.0f);
        m_shader->getParameterTemplate()->addParameter("importanceadd", 1, nullptr, 0.0f, 1.0f);
        m_shader->getParameterTemplate()->addParameter("importancemul", 1, nullptr, 0.0f, 1.0f);
        // The material and the shader are held as raw pointers until the destructor releases them.
        m_material = m_materials.getMaterial(kz::String("stamps/paint"));
        m_material->setShader(m_shader);
    }
    ~StampAndSoundProperties() override
    {
        // The track goes first: its stamps use the material, and its managers may still reach the
        // registered services while they are destroyed. Only then are the material and shader
        // released and the services unregistered.
        m_track.reset();
        m_material->release();
        m_shader->release();
        kz::unregisterService(kz::ServiceMaterialManager);
        kz::unregisterService(kz::ServiceObjectCollection);
        kz::unregisterService(kz::ServiceSoundSystem);
    }

    void SetUp() override
    {
        PropertyKindsTrack::SetUp();
        ObjectPropertyRegistry::clear();
        ObjectPropertyRegistry::registerAll();
        // The stamp collection read from its file, as the track's start-up reads it.
        m_scratch.write(StampCollection::kFileName, kStampCollection);
        // Has to follow the write of the file above, as load takes the collection from there. The
        // assertion below stops the set-up if nothing was read.
        stamps().setCollection(StampCollection::load());
        ASSERT_TRUE(stamps().getCollection().isLoaded());
        terrain();
        // An empty callback stands in for repainting terrain blocks, so stamp changes in these
        // tests do no rendering work.
        stamps().setBlockRerender([](int32_t, int32_t) {});
        // Colour stamps carry the definition flag 0x100 and height stamps 0x200. Only the hill has
        // a height limit of its own; the mound goes without one, so the height test can compare
        // the two.
        for (const auto& [id, flags, values] : std::vector<std::tuple<uint32_t, uint32_t, Values>>{
                 {kPaint, 0x100u, {{"name", "STAMP_PAINT"}}},
                 {kPaintPlain, 0x100u, {{"name", "STAMP_PAINT_PLAIN"}}},
                 {kGravel, 0x100u, {{"name", "STAMP_GRAVEL"}}},
                 {kHill, 0x200u, {{"name", "STAMP_HILL"}, {"decalMaxHeight", "2"}}},
                 {kMound, 0x200u, {{"name", "STAMP_MOUND"}}}})
            stampEntry(id, flags, values);
    }
    void TearDown() override
    {
        ObjectPropertyRegistry::clear();
        PropertyKindsTrack::TearDown();
    }

    TerrainModificationManager& stamps() { return *m_track->getTerrainModificationManager(); }
    SoundObjectManager& sounds() { return *m_track->getSoundObjectManager(); }

    // A library entry of a stamp type (the library knows it, so a stamp may change to it).
    void stampEntry(uint32_t id, uint32_t flags, const Values& values)
    {
        // The library receives the address of the entry. Holding each one through a pointer keeps
        // that address valid when the vector grows.
        m_stampEntries.push_back(std::make_unique<Entry>());
        Entry& entry = *m_stampEntries.back();
        entry.m_id = id;
        entry.gameGroupFlags = flags;
        auto* node = new kz::DBNode("object");
        for (const auto& [key, value] : values)
            node->addValue(key, value);
        entry.m_definition.addChild(node);
        m_library.registerEntry(&entry);
    }
    // Finds a stamp entry by its id. The result is a reference, so an unknown id cannot give null:
    // it records a failure and falls back to the first entry, which needs at least one entry to
    // exist.
    Entry& entryOf(uint32_t id)
    {
        for (const auto& entry : m_stampEntries)
            if (entry->m_id == id)
                return *entry;
        ADD_FAILURE() << id;
        return *m_stampEntries.front();
    }
    // A colour decal over the square of the half edge around (x, z): two triangles, the paint
    // material's parameter block with the base colour.
    DecalPolygonObject* paintSquare(float x, float z, float half, const kz::Color& base)
    {
        auto* data = new DecalPolygonData();
        // Corner 0 has the smallest x and z, corner 2 the largest. The picture test reads the
        // square's extent from these two vertices, so their order matters beyond this helper.
        const float xs[4] = {x - half, x + half, x + half, x - half};
        const float zs[4] = {z - half, z - half, z + half, z + half};
        for (int i = 0; i < 4; ++i) {
            kz::graphics::engine::DecalVertex vertex;
            vertex.x = xs[i];
            vertex.z = zs[i];
            data->vertices().push_back(vertex);
        }
        // The square is cut along the diagonal from corner 0 to corner 2, and both triangles use
        // those two corners.
        for (const auto& corners : {std::vector<uint16_t>{0, 1, 2}, std::vector<uint16_t>{0, 2, 3}}) {
            kz::graphics::engine::DecalTriangle triangle;
            // Both triangles get the bounds of the whole square. For x 8 and a half edge of 4 that
            // is a minimum of 4 and a width of 8.
            triangle.minX = x - half;
            triangle.minZ = z - half;
            triangle.width = triangle.depth = 2.0f * half;
            std::copy(corners.begin(), corners.end(), triangle.index);
            data->triangles().push_back(triangle);
        }
        // The material comes before the parameter block, because the block takes its layout from
        // the material's shader.
        data->setMaterial(m_material);
        data->createShaderParameters();
        data->setFlags(DecalPolygonData::FlagDecalMaterial);
        // Points into the decal's own block, so the four writes below set the base colour that a
        // later tint is multiplied with.
        float* colour = data->getShaderParameters()->findParameterValue(kz::HashKey("color").getHash());
        colour[0] = base.r;
        colour[1] = base.g;
        colour[2] = base.b;
        colour[3] = base.a;
        return new DecalPolygonObject(data);
    }
    // Places an object of the given stamp type with an 8 by 8 decal around its position. No record
    // is created here: the check shows that placing the object was enough for the manager to have
    // one.
    BaseObject* stamp(uint32_t type, const Vec3& at = Vec3(8, 0, 8), const kz::Color& base = kz::Color(1, 1, 1, 1))
    {
        BaseObject* made = objectOf(entryOf(type), at, nullptr, {paintSquare(at.x, at.z, 4.0f, base)}, false);
        EXPECT_NE(stamps().findModification(made), nullptr);
        return made;
    }
    // Dereferences the lookup without a check, so pass only objects that have a stamp record.
    Stamp& stampOf(BaseObject* made) { return *stamps().findModification(made); }
    // Reads a value from the decal's live parameter block, which shows what a setter passed on to
    // the paint and not just what the record stores. The object's first child has to be its decal,
    // as stamp() arranges.
    static const float* decalValue(BaseObject* made, const char* name)
    {
        const DecalPolygonData* data = static_cast<DecalPolygonObject*>(made->getChild(0))->getDecal();
        return data->getShaderParameters()->findParameterValue(kz::HashKey(name).getHash());
    }

    // A sound object of the kind with its sound object, playing the sound.
    BaseObject* soundObject(bool looping, uint32_t soundId)
    {
        BaseObject* made =
            kind(looping ? librarytypes::kLoopingSound : librarytypes::kOneShotSound, {}, 0, new SoundObject());
        Sound* record = sounds().findSound(made);
        EXPECT_NE(record, nullptr);
        // A failed EXPECT does not stop the function, so the null case needs this guard of its
        // own.
        if (record != nullptr)
            record->setSound(soundId, true);
        return made;
    }
    Sound& soundOf(BaseObject* made) { return *sounds().findSound(made); }
    SoundObject& playerOf(BaseObject* made) { return *soundOf(made).getSoundObject(); }

    // Sets a value over m_group through the registered setter. The ASSERT leaves only this helper
    // when no setter exists; the calling test carries on with the failure recorded. The integer
    // and colour helpers below work alike.
    void setFloat(int32_t id, float value)
    {
        const auto setter = ObjectPropertyRegistry::findFloatSetter(id);
        ASSERT_NE(setter, nullptr) << id;
        setter(m_group, id, value);
    }
    void setInt(int32_t id, int32_t value)
    {
        const auto setter = ObjectPropertyRegistry::findIntSetter(id);
        ASSERT_NE(setter, nullptr) << id;
        setter(m_group, id, value);
    }
    void setColour(int32_t id, const kz::Color& colour)
    {
        const auto setter = ObjectPropertyRegistry::findColorSetter(id);
        ASSERT_NE(setter, nullptr) << id;
        setter(m_group, id, colorList(colour));
    }
    // The integer a toggle, slider or tab shows.
    int32_t shown(int32_t id)
    {
        // Builds a new widget on each call, so the result reflects the members as they are now. A
        // slider gives its number, a tab the index of its item and not the id, and a toggle 1 or
        // 0. The -1 returns come with a recorded failure.
        const auto builder = ObjectPropertyRegistry::findBuilder(id);
        EXPECT_NE(builder, nullptr) << id;
        if (builder == nullptr)
            return -1;
        std::unique_ptr<ObjectProperty> made(builder(m_group, id));
        if (auto* slider = dynamic_cast<ObjectPropertySlider<int32_t>*>(made.get()))
            return slider->value;
        if (auto* tab = dynamic_cast<ObjectPropertyTab*>(made.get()))
            return tab->value;
        if (auto* toggle = dynamic_cast<ObjectPropertyToggle*>(made.get()))
            return toggle->value ? 1 : 0;
        ADD_FAILURE() << "not a value widget: " << id;
        return -1;
    }
    // Sheet resends are counted only while the editor is in this state, so tests that compare the
    // resend count call this first.
    void showObjectProperties() { m_editor->setState(editorStates[EditorState::TypeObjectProperties]); }

    ObjectGroup m_group;
    kz::graphics::MaterialManager m_materials{0, nullptr};
    kz::graphics::Shader* m_shader = nullptr;
    kz::graphics::Material* m_material = nullptr;
    // Owns the entries the library points to. Members are destroyed after the destructor's body
    // has run, so the entries outlast the track.
    std::vector<std::unique_ptr<Entry>> m_stampEntries;
};

// ---- Terrain stamps ----

TEST_F(StampAndSoundProperties, StampRowsStoreAndShowTheirValues)
{
    BaseObject* made = stamp(kPaint);
    select(m_group, {made});
    struct Case {
        const char* what;
        int32_t id;
        float in;
        // Reads the stored value back as a float, with switches mapped to 1 or 0, so that one
        // table can cover both numbers and switches.
        float (*stored)(const Stamp&);
        float expected;
        int32_t shownAfter;
    } const cases[] = {
        {"alpha above the range", OBJECT_PROPERTY_ID_TERRAIN_MODIFICATION_ALPHA, 150.0f,
         [](const Stamp& s) { return s.getAlpha(); }, 1.0f, 100},
        {"alpha below the range", OBJECT_PROPERTY_ID_TERRAIN_MODIFICATION_ALPHA, -10.0f,
         [](const Stamp& s) { return s.getAlpha(); }, 0.0f, 0},
        {"alpha inside", OBJECT_PROPERTY_ID_TERRAIN_MODIFICATION_ALPHA, 37.0f,
         [](const Stamp& s) { return s.getAlpha(); }, 0.37f, 37},
        {"colour off", OBJECT_PROPERTY_ID_TERRAIN_MODIFICATION_COLOR_ENABLED, 0.0f,
         [](const Stamp& s) { return s.isColorEnabled() ? 1.0f : 0.0f; }, 0.0f, 0},
        {"colour on by any non-zero", OBJECT_PROPERTY_ID_TERRAIN_MODIFICATION_COLOR_ENABLED, -0.5f,
         [](const Stamp& s) { return s.isColorEnabled() ? 1.0f : 0.0f; }, 1.0f, 1},
        {"foliage kept", OBJECT_PROPERTY_ID_TERRAIN_MODIFICATION_CLEAR_FOLIAGE, 0.0f,
         [](const Stamp& s) { return s.isClearFoliage() ? 1.0f : 0.0f; }, 0.0f, 0},
        {"foliage cleared", OBJECT_PROPERTY_ID_TERRAIN_MODIFICATION_CLEAR_FOLIAGE, 2.0f,
         [](const Stamp& s) { return s.isClearFoliage() ? 1.0f : 0.0f; }, 1.0f, 1},
    };
    // Cases run in order on one stamp. Alpha arrives in percent and is stored as a fraction: 150
    // is cut to 100, stored as 1.0 and shown as 100. Each switch is first turned off and then on,
    // so both directions are seen.
    for (const Case& c : cases) {
        setFloat(c.id, c.in);
        EXPECT_FLOAT_EQ(c.stored(stampOf(made)), c.expected) << c.what;
        EXPECT_EQ(shown(c.id), c.shownAfter) << c.what;
    }
    // The alpha reaches the paint parameters of the colour decal.
    setFloat(OBJECT_PROPERTY_ID_TERRAIN_MODIFICATION_ALPHA, 40.0f);
    // Both importance parameters take the record's alpha, so 40 percent has to appear as 0.4 in
    // each.
    EXPECT_FLOAT_EQ(decalValue(made, "importanceadd")[0], 0.4f);
    EXPECT_FLOAT_EQ(decalValue(made, "importancemul")[0], 0.4f);

    // The height type is stored as chosen; its tab shows the item.
    const std::pair<int32_t, int32_t> types[] = {{2, 2}, {0, 0}, {1, 1}};
    // Type and index happen to be equal here because the items are in the order of their numbers;
    // the widget still reports an index.
    for (const auto& [type, index] : types) {
        setInt(OBJECT_PROPERTY_ID_TERRAIN_MODIFICATION_HEIGHT_TYPE, type);
        EXPECT_EQ(stampOf(made).getHeightType(), type);
        EXPECT_EQ(shown(OBJECT_PROPERTY_ID_TERRAIN_MODIFICATION_HEIGHT_TYPE), index);
    }
    // Neither switch offers a data source.
    for (const int32_t id : {OBJECT_PROPERTY_ID_TERRAIN_MODIFICATION_COLOR_ENABLED,
                             OBJECT_PROPERTY_ID_TERRAIN_MODIFICATION_CLEAR_FOLIAGE}) {
        // Builds the rows as toggles directly, since shown() returns only the value and not
        // whether a data source is offered.
        const auto toggle = buildWidget<ObjectPropertyToggle>(m_group, id);
        ASSERT_NE(toggle, nullptr);
        EXPECT_FALSE(toggle->datasource) << id;
    }
}

TEST_F(StampAndSoundProperties, TheColouriseRowTintsTheBaseColourAndShowsMixedForDifferentStamps)
{
    BaseObject* first = stamp(kPaint, Vec3(8, 0, 8), kz::Color(0.8f, 0.6f, 0.4f, 1.0f));
    // Keeps the default white base and an untouched tint. It therefore differs from the first
    // stamp once that one has been coloured.
    BaseObject* second = stamp(kPaint, Vec3(20, 0, 8));
    select(m_group, {first});
    setColour(OBJECT_PROPERTY_ID_TERRAIN_MODIFICATION_COLORIZE, kz::Color(0.5f, 1.0f, 0.25f, 1.0f));
    // The record keeps the tint itself, while the decal gets base times tint: 0.8 by 0.5 is 0.4,
    // 0.6 by 1 is 0.6, and 0.4 by 0.25 is 0.1.
    EXPECT_FLOAT_EQ(stampOf(first).getColor().r, 0.5f);
    const float* colour = decalValue(first, "color");
    EXPECT_FLOAT_EQ(colour[0], 0.4f);
    EXPECT_FLOAT_EQ(colour[1], 0.6f);
    EXPECT_FLOAT_EQ(colour[2], 0.1f);
    auto widget = buildWidget<ObjectPropertyColor>(m_group, OBJECT_PROPERTY_ID_TERRAIN_MODIFICATION_COLORIZE);
    ASSERT_NE(widget, nullptr);
    ASSERT_EQ(widget->colorSets.size(), 1u);
    EXPECT_EQ(widget->colorSets[0].partIds, std::vector<uint32_t>{0});
    ASSERT_EQ(widget->colorSets[0].partColors.size(), 1u);
    // The widget shows the tint, 0.25, and not the product 0.1 that is painted.
    EXPECT_FLOAT_EQ(widget->colorSets[0].partColors[0].b, 0.25f);
    EXPECT_EQ(widget->status, ObjectProperty::kStatusCommon);

    select(m_group, {first, second});
    widget = buildWidget<ObjectPropertyColor>(m_group, OBJECT_PROPERTY_ID_TERRAIN_MODIFICATION_COLORIZE);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->status, ObjectProperty::kStatusMixed);
    // After the same tint is given to both, the row is common although the base colours still
    // differ. The status therefore compares tints, not painted colours.
    setColour(OBJECT_PROPERTY_ID_TERRAIN_MODIFICATION_COLORIZE, kz::Color(0.5f, 1.0f, 0.25f, 1.0f));
    widget = buildWidget<ObjectPropertyColor>(m_group, OBJECT_PROPERTY_ID_TERRAIN_MODIFICATION_COLORIZE);
    EXPECT_EQ(widget->status, ObjectProperty::kStatusCommon);
}

TEST_F(StampAndSoundProperties, CategoryAndStampRowsChangeTheStampAndKeepADecalStampADecal)
{
    // Without this state the resend count would stay put, and the checks in the loop below would
    // fail.
    showObjectProperties();
    BaseObject* made = stamp(kPaint);
    select(m_group, {made});
    // The colour categories as the file lists them; the member's is shown.
    auto tab = buildWidget<ObjectPropertyTab>(m_group, OBJECT_PROPERTY_ID_TERRAIN_MODIFICATION_DECAL_CATEGORY);
    ASSERT_NE(tab, nullptr);
    // Only the two colour categories are listed; the height categories have a row of their own.
    ASSERT_EQ(tab->items.size(), 2u);
    EXPECT_EQ(tab->items[0].id, kPaintCategory);
    EXPECT_EQ(tab->items[1].id, kGravelCategory);
    EXPECT_EQ(tab->items[1].label, ObjectProperty::localizedText("CAT_GRAVEL"));
    EXPECT_EQ(tab->value, 0);
    // The stamps of the member's category that the library knows, labelled by their entry.
    tab = buildWidget<ObjectPropertyTab>(m_group, OBJECT_PROPERTY_ID_TERRAIN_MODIFICATION_ID);
    ASSERT_NE(tab, nullptr);
    ASSERT_EQ(tab->items.size(), 2u);
    EXPECT_EQ(tab->items[1].id, static_cast<int32_t>(kPaintPlain));
    EXPECT_EQ(tab->items[1].label, ObjectProperty::localizedText("STAMP_PAINT_PLAIN"));

    // The cases build on one another: each starts from the stamp the previous one left. The
    // category without stamps has to leave the gravel from the case before it in place.
    struct Case {
        const char* what;
        int32_t id;
        int32_t in;
        uint32_t stamp; // the stamp id after the change
        int32_t shownAfter;
    } const cases[] = {
        // Before the mend a colour stamp's id became the fixed default height stamp.
        {"a colour stamp id on the id row stays that colour stamp", OBJECT_PROPERTY_ID_TERRAIN_MODIFICATION_ID,
         static_cast<int32_t>(kPaintPlain), kPaintPlain, 1},
        {"another colour category takes its first stamp", OBJECT_PROPERTY_ID_TERRAIN_MODIFICATION_DECAL_CATEGORY,
         kGravelCategory, kGravel, 1},
        {"a category without stamps changes nothing", OBJECT_PROPERTY_ID_TERRAIN_MODIFICATION_HEIGHT_CATEGORY,
         kEmptyCategory, kGravel, 0},
        {"a height category through the same setter", OBJECT_PROPERTY_ID_TERRAIN_MODIFICATION_HEIGHT_CATEGORY,
         kHillCategory, kHill, 0},
    };
    for (const Case& c : cases) {
        // Read anew for each case, so exactly one resend is expected per setter call. That
        // includes the call that leaves the stamp unchanged.
        const int32_t resends = PropertyProtocol::getSheetResendCount();
        setInt(c.id, c.in);
        EXPECT_EQ(stampOf(made).getStampId(), c.stamp) << c.what;
        EXPECT_EQ(shown(c.id), c.shownAfter) << c.what;
        EXPECT_EQ(PropertyProtocol::getSheetResendCount(), resends + 1) << c.what;
    }
    // The stamp 1004 has no library entry: its category's tab lists only the gravel.
    setInt(OBJECT_PROPERTY_ID_TERRAIN_MODIFICATION_DECAL_CATEGORY, kGravelCategory);
    tab = buildWidget<ObjectPropertyTab>(m_group, OBJECT_PROPERTY_ID_TERRAIN_MODIFICATION_ID);
    ASSERT_NE(tab, nullptr);
    ASSERT_EQ(tab->items.size(), 1u);
    EXPECT_EQ(tab->items[0].id, static_cast<int32_t>(kGravel));
    (void)kUnlisted;
}

TEST_F(StampAndSoundProperties, AStampChangeKeepsTheScaleWithinItsLimits)
{
    // Pairs of the scale before and after the change. The limits are 0.25 and 4: 0.1 is raised, 9
    // is lowered, and 2 lies between them and stays.
    const std::pair<float, float> scales[] = {{0.1f, 0.25f}, {9.0f, 4.0f}, {2.0f, 2.0f}};
    for (const auto& [before, after] : scales) {
        BaseObject* made = stamp(kHill);
        // Set directly on the object, which takes a value outside the limits. The limit comes into
        // play only when the stamp id is changed below.
        made->setScale(Vec3(before, before, before));
        made->updateTransformMatrix();
        select(m_group, {made});
        setInt(OBJECT_PROPERTY_ID_TERRAIN_MODIFICATION_ID, static_cast<int32_t>(kMound));
        EXPECT_EQ(stampOf(made).getStampId(), kMound) << before;
        EXPECT_EQ(made->getScale(), Vec3(after, after, after)) << before;
    }
}

TEST_F(StampAndSoundProperties, HeightOperationsStopAtTheDefinitionsLimitAndSkipOtherMembers)
{
    BaseObject* hill = stamp(kHill);   // "decalMaxHeight" 2
    BaseObject* mound = stamp(kMound); // none: 4
    BaseObject* box = crate();
    // The crate sits between the two stamps, so an operation that stopped at the first member
    // without a stamp record would miss the mound.
    select(m_group, {hill, box, mound});
    // Stamps start at a height of 1 and the steps add up. After +0.5 both are at 1.5; +5 stops at
    // 2 and 4; -1 counts from those limited values and gives 1 and 3; -20 stops at -2 and -4. The
    // limit thus holds on both sides of zero.
    struct Step {
        float delta;
        float hill;
        float mound;
    } const steps[] = {{0.5f, 1.5f, 1.5f}, {5.0f, 2.0f, 4.0f}, {-1.0f, 1.0f, 3.0f}, {-20.0f, -2.0f, -4.0f}};
    const Vec3 boxAt = box->getPosition();
    for (const Step& s : steps) {
        m_group.adjustTerrainModificationHeight(s.delta);
        EXPECT_FLOAT_EQ(stampOf(hill).getHeightAmount(), s.hill) << s.delta;
        EXPECT_FLOAT_EQ(stampOf(mound).getHeightAmount(), s.mound) << s.delta;
    }
    // Returns both stamps to 1, the height they started from, and not to 0.
    m_group.resetTerrainModificationHeight();
    EXPECT_FLOAT_EQ(stampOf(hill).getHeightAmount(), 1.0f);
    EXPECT_FLOAT_EQ(stampOf(mound).getHeightAmount(), 1.0f);
    EXPECT_EQ(box->getPosition(), boxAt);
}

// ---- Sound objects ----

TEST_F(StampAndSoundProperties, SoundRowsStoreAndShowTheirValues)
{
    // The hum is used because it has two player parameters, which the last two cases of the table
    // need.
    BaseObject* made = soundObject(true, kHum);
    select(m_group, {made});
    struct Case {
        const char* what;
        int32_t id;
        float in; // as the editor binding hands it to the setter
        float (*stored)(Sound&);
        float expected;
        int32_t shownAfter;
    } const cases[] = {
        {"volume above the range", OBJECT_PROPERTY_ID_SOUND_OBJECT_VOLUME, 250.0f,
         [](Sound& s) { return s.getVolume(); }, 2.0f, 200},
        {"the sound object keeps half", OBJECT_PROPERTY_ID_SOUND_OBJECT_VOLUME, 250.0f,
         [](Sound& s) { return s.getSoundObject()->getVolume(); }, 1.0f, 200},
        {"volume below the range", OBJECT_PROPERTY_ID_SOUND_OBJECT_VOLUME, -1.0f,
         [](Sound& s) { return s.getVolume(); }, 0.0f, 0},
        {"pitch 2400 arrives as 24", OBJECT_PROPERTY_ID_SOUND_OBJECT_PITCH, 24.0f,
         [](Sound& s) { return s.getPitch(); }, 0.5f, 2400},
        {"pitch 6000", OBJECT_PROPERTY_ID_SOUND_OBJECT_PITCH, 60.0f, [](Sound& s) { return s.getPitch(); }, 1.0f, 4800},
        {"pitch -6000", OBJECT_PROPERTY_ID_SOUND_OBJECT_PITCH, -60.0f, [](Sound& s) { return s.getPitch(); }, -1.0f,
         -4800},
        {"disabled", OBJECT_PROPERTY_ID_SOUND_OBJECT_ENABLED, 0.0f, [](Sound& s) { return s.isEnabled() ? 1.0f : 0.0f; },
         0.0f, 0},
        {"enabled", OBJECT_PROPERTY_ID_SOUND_OBJECT_ENABLED, 3.0f, [](Sound& s) { return s.isEnabled() ? 1.0f : 0.0f; },
         1.0f, 1},
        {"static", OBJECT_PROPERTY_ID_SOUND_OBJECT_STATIC, 1.0f, [](Sound& s) { return s.isStatic() ? 1.0f : 0.0f; },
         1.0f, 1},
        {"parameter 1 above its range", OBJECT_PROPERTY_ID_SOUND_OBJECT_PARAM1, 500.0f,
         [](Sound& s) { return s.getParameter(1); }, 2.0f, 200},
        {"parameter 0 inside its range", OBJECT_PROPERTY_ID_SOUND_OBJECT_PARAM0, 35.0f,
         [](Sound& s) { return s.getParameter(0); }, 0.35f, 35},
    };
    // Volume is stored as shown divided by 100, so 250 is cut to 200 and stored as 2.0, of which
    // the sound object gets half. Pitch is stored as a fraction of 48: 24 gives 0.5 and is shown
    // as 2400, while 60 is cut to 48 and gives 1.0. Parameter 1 ends at 2, so 500 is stored as
    // 2.0.
    for (const Case& c : cases) {
        setFloat(c.id, c.in);
        EXPECT_FLOAT_EQ(c.stored(soundOf(made)), c.expected) << c.what;
        EXPECT_EQ(shown(c.id), c.shownAfter) << c.what;
    }
    // A disabled sound object is hidden.
    setFloat(OBJECT_PROPERTY_ID_SOUND_OBJECT_ENABLED, 0.0f);
    // Checked on the sound object and not on the record, so it shows that switching the record off
    // reaches the object that plays.
    EXPECT_NE(playerOf(made).getFlags() & kz::OBJECT_FLAG_HIDE, 0);

    // The parameters' sliders: the six the sound system drives are not counted; the reference
    // member's range in hundredths and its parameter's name.
    ASSERT_EQ(soundOf(made).getParameterCount(), 2);
    const auto slider = buildWidget<ObjectPropertySlider<int32_t>>(m_group, OBJECT_PROPERTY_ID_SOUND_OBJECT_PARAM1);
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->groupId, 9);
    EXPECT_EQ(slider->min, 0);
    // The tone's upper end of 2 in hundredths.
    EXPECT_EQ(slider->max, 200);
    EXPECT_EQ(slider->defaultValue, 0);
    EXPECT_TRUE(slider->datasource);
    EXPECT_EQ(slider->name, ObjectProperty::localizedText("PARAM_TONE"));
}

TEST_F(StampAndSoundProperties, EachMemberLimitsAParameterByItsOwnRangeInEitherOrder)
{
    BaseObject* wide = soundObject(true, kHum);    // parameter 0: 0 to 1
    BaseObject* narrow = soundObject(true, kBuzz); // parameter 0: 0.2 to 0.5
    // Both orders are tried because the first member is the reference. A setter that used the
    // reference's range for everyone would limit the wide sound to 0.5 when the narrow one leads.
    const std::vector<std::vector<BaseObject*>> orders = {{wide, narrow}, {narrow, wide}};
    for (const auto& order : orders) {
        m_group.clear();
        for (BaseObject* member : order)
            m_group.addObject(member);
        // 80 means 0.8: the wide sound takes it and the narrow one stops at 0.5. The later 5 means
        // 0.05, which the narrow sound raises to its lower end of 0.2.
        setFloat(OBJECT_PROPERTY_ID_SOUND_OBJECT_PARAM0, 80.0f);
        EXPECT_FLOAT_EQ(soundOf(wide).getParameter(0), 0.8f);
        EXPECT_FLOAT_EQ(soundOf(narrow).getParameter(0), 0.5f);
        setFloat(OBJECT_PROPERTY_ID_SOUND_OBJECT_PARAM0, 5.0f);
        EXPECT_FLOAT_EQ(soundOf(wide).getParameter(0), 0.05f);
        EXPECT_FLOAT_EQ(soundOf(narrow).getParameter(0), 0.2f);
    }
}

TEST_F(StampAndSoundProperties, SoundTabsListByLoopKindAndLabelASoundWithoutANameByItsId)
{
    BaseObject* looping = soundObject(true, kHum);
    BaseObject* oneShot = soundObject(false, kBang);
    select(m_group, {looping});
    auto tab = buildWidget<ObjectPropertyTab>(m_group, OBJECT_PROPERTY_ID_SOUND_OBJECT_ID_LOOPING);
    ASSERT_NE(tab, nullptr);
    // The looping sounds of the member's category in file order, so the nameless one is item 2.
    ASSERT_EQ(tab->items.size(), 3u);
    EXPECT_EQ(tab->items[0].id, static_cast<int32_t>(kHum));
    EXPECT_EQ(tab->items[1].label, ObjectProperty::localizedText("BUZZ"));
    EXPECT_EQ(tab->items[2].id, static_cast<int32_t>(kNameless));
    ASSERT_NE(tab->items[2].label, nullptr);
    // The decimal form of the id 0x103.
    EXPECT_STREQ(tab->items[2].label->getData(), "259");
    // The looping categories; the default item (category 0) is absent, so item 0.
    tab = buildWidget<ObjectPropertyTab>(m_group, OBJECT_PROPERTY_ID_SOUND_OBJECT_CATEGORY_LOOPING);
    ASSERT_NE(tab, nullptr);
    // Only the first category holds looping sounds, so it is the only item. The one-shot row
    // further down lists the other two.
    ASSERT_EQ(tab->items.size(), 1u);
    EXPECT_EQ(tab->defaultValue, 0);
    select(m_group, {oneShot});
    tab = buildWidget<ObjectPropertyTab>(m_group, OBJECT_PROPERTY_ID_SOUND_OBJECT_CATEGORY);
    ASSERT_NE(tab, nullptr);
    ASSERT_EQ(tab->items.size(), 2u);
    EXPECT_EQ(tab->items[1].id, 3);
    EXPECT_EQ(tab->value, 0);

    // The order of the cases matters. The first moves the one-shot member into category 3, whose
    // single sound is the pop; the last relies on that when it expects index 0 in a tab of that
    // category.
    struct Case {
        const char* what;
        BaseObject* member;
        int32_t id;
        int32_t in;
        uint32_t sound; // after the change
        int32_t shownAfter;
    } const cases[] = {
        {"a one-shot category takes its first one-shot sound", oneShot, OBJECT_PROPERTY_ID_SOUND_OBJECT_CATEGORY, 3,
         kPop, 1},
        {"a category without a looping sound changes nothing", looping,
         OBJECT_PROPERTY_ID_SOUND_OBJECT_CATEGORY_LOOPING, 3, kHum, 0},
        {"the sound without a name is chosen by its id", looping, OBJECT_PROPERTY_ID_SOUND_OBJECT_ID_LOOPING,
         static_cast<int32_t>(kNameless), kNameless, 2},
        {"a one-shot sound of the category", oneShot, OBJECT_PROPERTY_ID_SOUND_OBJECT_ID, static_cast<int32_t>(kPop),
         kPop, 0},
    };
    for (const Case& c : cases) {
        // The group is set up anew because the cases switch between the looping and the one-shot
        // member.
        select(m_group, {c.member});
        setInt(c.id, c.in);
        EXPECT_EQ(soundOf(c.member).getSoundId(), c.sound) << c.what;
        EXPECT_EQ(shown(c.id), c.shownAfter) << c.what;
    }
    (void)kClick;
}

TEST_F(StampAndSoundProperties, ChoosingASoundPreviewsItForEveryMemberAndSendsTheSheetAgain)
{
    showObjectProperties();
    BaseObject* first = soundObject(true, kHum);
    BaseObject* second = soundObject(true, kBuzz);
    // One update each, so that both members have a playing source which the preview then has to
    // release.
    for (BaseObject* made : {first, second})
        playerOf(made).update(1.0f / 60.0f);
    select(m_group, {first, second});
    const int32_t updates[2] = {playerOf(first).getUpdateCount(), playerOf(second).getUpdateCount()};
    // Emptied so that sources handled during the set-up do not count below.
    m_sound.log().clear();
    const int32_t resends = PropertyProtocol::getSheetResendCount();
    setInt(OBJECT_PROPERTY_ID_SOUND_OBJECT_ID_LOOPING, static_cast<int32_t>(kBuzz));
    EXPECT_EQ(PropertyProtocol::getSheetResendCount(), resends + 1);
    // Each member's playing source was released once and the member is playing the new sound.
    int32_t released = 0;
    // Counts log lines that end in " delete", seven characters long. The length check comes first,
    // since the position for the comparison would otherwise wrap around on a shorter line.
    for (const std::string& line : m_sound.log().m_lines)
        released += line.size() > 7 && line.compare(line.size() - 7, 7, " delete") == 0 ? 1 : 0;
    // One release per member. The second member already had the buzz and is restarted all the
    // same, because choosing a sound previews it even when nothing changes.
    EXPECT_EQ(released, 2) << ::testing::PrintToString(m_sound.log().m_lines);
    const BaseObject* members[2] = {first, second};
    for (int i = 0; i < 2; ++i) {
        BaseObject* made = const_cast<BaseObject*>(members[i]);
        EXPECT_EQ(soundOf(made).getSoundId(), kBuzz);
        EXPECT_TRUE(soundOf(made).isPlaying()) << i;
        // Compares each member's extra updates with the first member's, so a preview that ran more
        // or less often for the second one would show. The check after it rules out that both
        // stayed at zero.
        EXPECT_EQ(playerOf(made).getUpdateCount() - updates[i], playerOf(first).getUpdateCount() - updates[0]) << i;
        EXPECT_GT(playerOf(made).getUpdateCount(), updates[i]) << i;
    }
}

TEST_F(StampAndSoundProperties, ThePlayButtonPlaysEveryMembersOwnSound)
{
    BaseObject* looping = soundObject(true, kHum);
    BaseObject* oneShot = soundObject(false, kClick);
    select(m_group, {looping, oneShot});
    // Makes sure the one-shot sound is silent beforehand, so that its playing afterwards is due to
    // the button.
    EXPECT_FALSE(soundOf(oneShot).isPlaying());
    m_sound.log().clear();
    // The button plays although the value is 0; pressing it is what counts.
    setInt(OBJECT_PROPERTY_ID_SOUND_OBJECT_PLAY, 0);
    for (BaseObject* made : {looping, oneShot}) {
        EXPECT_TRUE(soundOf(made).isPlaying());
        EXPECT_EQ(playerOf(made).getFlags() & kz::OBJECT_FLAG_HIDE, 0);
    }
    // Each member has to play its own event. Giving the reference's sound to the whole group would
    // fail on the second name.
    EXPECT_STREQ(playerOf(looping).getEventName().getName().getData(), "T/Loops/Hum");
    EXPECT_STREQ(playerOf(oneShot).getEventName().getName().getData(), "T/Shots/Click");
    int32_t plays = 0;
    for (const std::string& line : m_sound.log().m_lines)
        plays += line.size() > 5 && line.compare(line.size() - 5, 5, " play") == 0 ? 1 : 0;
    // One " play" line per member, counted by its ending like the deletions in the preview test.
    EXPECT_EQ(plays, 2) << ::testing::PrintToString(m_sound.log().m_lines);
}

// ---- Save and reload ----

TEST_F(StampAndSoundProperties, EveryChangedValueSurvivesASaveAndAReload)
{
    // Changes a colour stamp, a height stamp and a sound through their rows, writes both chunks,
    // and reads them into newly made objects. The values chosen are mostly away from the usual
    // ones, so a field left out of the chunk would show.
    BaseObject* decal = stamp(kPaint);
    BaseObject* hill = stamp(kHill, Vec3(20, 0, 20));
    select(m_group, {decal});
    setInt(OBJECT_PROPERTY_ID_TERRAIN_MODIFICATION_ID, static_cast<int32_t>(kPaintPlain));
    setFloat(OBJECT_PROPERTY_ID_TERRAIN_MODIFICATION_ALPHA, 60.0f);
    setFloat(OBJECT_PROPERTY_ID_TERRAIN_MODIFICATION_CLEAR_FOLIAGE, 0.0f);
    setColour(OBJECT_PROPERTY_ID_TERRAIN_MODIFICATION_COLORIZE, kz::Color(0.25f, 0.5f, 0.75f, 1.0f));
    select(m_group, {hill});
    setInt(OBJECT_PROPERTY_ID_TERRAIN_MODIFICATION_HEIGHT_TYPE, 2);
    setFloat(OBJECT_PROPERTY_ID_TERRAIN_MODIFICATION_COLOR_ENABLED, 0.0f);
    // Raises the height from its starting 1 to 1.5.
    m_group.adjustTerrainModificationHeight(0.5f);

    BaseObject* hum = soundObject(true, kHum);
    select(m_group, {hum});
    setFloat(OBJECT_PROPERTY_ID_SOUND_OBJECT_VOLUME, 150.0f);
    // A shown value of -1200, stored as -12 divided by 48, which is -0.25.
    setFloat(OBJECT_PROPERTY_ID_SOUND_OBJECT_PITCH, -12.0f);
    setFloat(OBJECT_PROPERTY_ID_SOUND_OBJECT_PARAM0, 25.0f);
    setFloat(OBJECT_PROPERTY_ID_SOUND_OBJECT_PARAM1, 150.0f);
    setFloat(OBJECT_PROPERTY_ID_SOUND_OBJECT_STATIC, 1.0f);
    setFloat(OBJECT_PROPERTY_ID_SOUND_OBJECT_ENABLED, 0.0f);

    // Records are written in the order of this list, and the read below passes the new objects in
    // the same order so that they match up.
    const Bytes stampChunk = zvtest::writeListedRecords(stamps(), {decal, hill});
    const Bytes soundChunk = zvtest::writeListedRecords(sounds(), {hum});

    // Fresh objects of the saved types, as a load makes them, read the chunks back.
    BaseObject* decalLoaded = stamp(kPaintPlain);
    BaseObject* hillLoaded = stamp(kHill, Vec3(20, 0, 20));
    // Made with the buzz on purpose, so the hum can only come from the chunk. The buzz has one
    // narrow parameter, while the second value expected further down, 1.5, belongs to the hum's
    // tone.
    BaseObject* humLoaded = soundObject(true, kBuzz);
    ASSERT_TRUE(zvtest::readListedRecords(stamps(), stampChunk, {decalLoaded, hillLoaded},
                                          TerrainModificationManager::kChunkVersion));
    ASSERT_TRUE(zvtest::readListedRecords(sounds(), soundChunk, {humLoaded}, SoundObjectManager::kChunkVersion));
    // Writing the loaded records again has to give the same bytes. This covers stored fields that
    // have no expectation of their own below.
    EXPECT_EQ(zvtest::writeListedRecords(stamps(), {decalLoaded, hillLoaded}), stampChunk);
    EXPECT_EQ(zvtest::writeListedRecords(sounds(), {humLoaded}), soundChunk);

    EXPECT_FLOAT_EQ(stampOf(decalLoaded).getAlpha(), 0.6f);
    EXPECT_FALSE(stampOf(decalLoaded).isClearFoliage());
    // The colour is stored in bytes.
    EXPECT_NEAR(stampOf(decalLoaded).getColor().g, 0.5f, 1.0f / 255.0f);
    // The type chosen above was 2, the number of this constant.
    EXPECT_EQ(stampOf(hillLoaded).getHeightType(), Stamp::HeightFlatten);
    EXPECT_FALSE(stampOf(hillLoaded).isColorEnabled());
    EXPECT_FLOAT_EQ(stampOf(hillLoaded).getHeightAmount(), 1.5f);
    const Sound& read = soundOf(humLoaded);
    EXPECT_EQ(read.getSoundId(), kHum);
    EXPECT_FLOAT_EQ(read.getVolume(), 1.5f);
    EXPECT_FLOAT_EQ(read.getPitch(), -0.25f);
    EXPECT_FLOAT_EQ(read.getParameter(0), 0.25f);
    EXPECT_FLOAT_EQ(read.getParameter(1), 1.5f);
    EXPECT_TRUE(read.isStatic());
    EXPECT_FALSE(read.isEnabled());
}

// ---- What a person sees ----

// Top view of 32 x 32 units at 8 pixels a unit: green ground, a row of base-world rocks (dark
// dots) of which the area clear at (24, 24) hides those within its radius of 6, and the colour
// decal of a stamp drawn in its paint colour blended by its alpha, as the terrain paints it. The
// left stamp keeps its file colours; the right one had its alpha and colourise rows set.
TEST_F(StampAndSoundProperties, APictureOfAStampsColourRowsAndAnAreaClearsHiddenRocks)
{
    // Needed before the rocks are added, so that they get scene groups; those groups' hidden flag
    // is read further down.
    TrackTestAccess::makeSceneObjectTable(*m_track, 4096.0f);
    std::vector<BaseObject*> rocks;
    for (int i = 0; i < 7; ++i) {
        // Seven rocks on the line z 24, at x 4, 8 and so on up to 28.
        BaseObject* made = object(0x0C0FFEEu, Vec3(4.0f + 4.0f * float(i), 0.0f, 24.0f));
        // Each rock needs an identifier of its own, because it is filed in the track under that
        // identifier's hash.
        made->setIdentifier(kz::HashKey(("rock" + std::to_string(i)).c_str(), true));
        m_track->fileWorldObject(made->getIdentifier().getHash(), made, 0);
        // Activated as a base-world object, the kind that the area clear's base-world switch
        // hides.
        m_track->activateObject(made, Track::KindBaseWorld, false, true);
        rocks.push_back(made);
    }
    Entry& clearEntry = newEntry(librarytypes::kAreaClear);
    clearEntry.m_definition.addChild(new kz::DBNode("object"));
    BaseObject* clear = objectOf(clearEntry, Vec3(24, 0, 24), nullptr, {}, false);
    AreaClearRecord* area = m_track->getAreaClearManager()->findRecord(clear);
    ASSERT_NE(area, nullptr);
    // Set before the switch below, so that hiding works with a radius of 6 from the start.
    area->setRadius(6.0f);
    // The base-world switch of the area-clear rows is made by its record's operation.
    area->setBaseWorldObjects(true, false);

    const kz::Color base(0.85f, 0.75f, 0.55f, 1.0f);
    // Spaced so that nothing overlaps: this square covers x 4 to 12, the other x 18 to 26, both at
    // z 6 to 14, and the rocks lie further down at z 24.
    BaseObject* kept = stamp(kPaint, Vec3(8, 0, 10), base);
    BaseObject* tinted = stamp(kPaint, Vec3(22, 0, 10), base);
    select(m_group, {tinted});
    setColour(OBJECT_PROPERTY_ID_TERRAIN_MODIFICATION_COLORIZE, kz::Color(0.3f, 0.45f, 1.0f, 1.0f));
    setFloat(OBJECT_PROPERTY_ID_TERRAIN_MODIFICATION_ALPHA, 80.0f);

    constexpr int kScale = 8;
    constexpr int kSize = 32 * kScale;
    const float ground[3] = {70.0f, 120.0f, 60.0f};
    std::vector<uint8_t> rgb(size_t(kSize) * kSize * 3);
    // Blends a colour given as 0 to 1 over the fixed ground colour, not over what the pixel held
    // before. Alpha 0 therefore paints plain ground. Coordinates are not checked, so callers have
    // to stay inside the picture.
    auto paint = [&](int px, int py, const float* colour, float alpha) {
        uint8_t* at = &rgb[(size_t(py) * kSize + size_t(px)) * 3];
        for (int k = 0; k < 3; ++k)
            at[k] = uint8_t(std::clamp(ground[k] * (1.0f - alpha) + colour[k] * 255.0f * alpha, 0.0f, 255.0f));
    };
    for (int py = 0; py < kSize; ++py)
        for (int px = 0; px < kSize; ++px) {
            const float none[3] = {0, 0, 0};
            // The colour plays no part at alpha 0, so this pass fills the whole picture with
            // ground.
            paint(px, py, none, 0.0f);
        }
    for (BaseObject* made : {kept, tinted}) {
        const DecalPolygonData* data = static_cast<DecalPolygonObject*>(made->getChild(0))->getDecal();
        const auto& v = data->getVertices();
        const float* colour = decalValue(made, "color");
        const float alpha = decalValue(made, "importanceadd")[0];
        // Runs from corner 0 to corner 2 of the decal, its smallest and largest x and z. For both
        // stamps z 6 to 14 becomes the pixel rows 48 to 111.
        for (int py = int(v[0].z * kScale); py < int(v[2].z * kScale); ++py)
            for (int px = int(v[0].x * kScale); px < int(v[2].x * kScale); ++px)
                paint(px, py, colour, alpha);
    }
    int shownRocks = 0;
    for (BaseObject* rock : rocks) {
        const kz::OctreeItem* group = m_track->sceneGroupOf(rock);
        // A rock is skipped when its scene group carries the hidden flag. One without a group
        // counts as shown, so a rock that did not reach the scene would raise the count and not
        // pass as hidden.
        if (group != nullptr && (group->getFlags() & kz::OCTREE_ITEM_FLAG_HIDDEN) != 0)
            continue;
        ++shownRocks;
        const float dark[3] = {0.25f, 0.2f, 0.2f};
        const Vec3 at = rock->getPosition();
        // A filled disc of radius 6 pixels, 36 being its square. The last rock, at x 28, reaches
        // pixel 230 of 256, so the drawing stays inside the picture.
        for (int dy = -6; dy <= 6; ++dy)
            for (int dx = -6; dx <= 6; ++dx)
                if (dx * dx + dy * dy <= 36)
                    paint(int(at.x * kScale) + dx, int(at.z * kScale) + dy, dark, 1.0f);
    }
    // Rocks at x 20, 24 and 28 lie within 6 of the clear; 4 to 16 stay.
    EXPECT_EQ(shownRocks, 4);
    // The tinted square: the base times the colourise colour, blended at 0.8 over the ground.
    auto pixel = [&](float x, float z) {
        const uint8_t* at = &rgb[(size_t(z * kScale) * kSize + size_t(x * kScale)) * 3];
        return std::vector<int>{at[0], at[1], at[2]};
    };
    // The centre of the tinted square, well away from its edges.
    const std::vector<int> tintedPixel = pixel(22, 10);
    // In numbers about 66, 93 and 124. For red, the ground gives 70 times 0.2, which is 14, and
    // the paint gives 0.85 times 0.3 times 255 times 0.8, which is about 52.
    const float expected[3] = {ground[0] * 0.2f + 0.85f * 0.3f * 255.0f * 0.8f,
                               ground[1] * 0.2f + 0.75f * 0.45f * 255.0f * 0.8f, ground[2] * 0.2f + 0.55f * 255.0f * 0.8f};
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(tintedPixel[size_t(k)], expected[k], 2.0f) << k;
    const std::vector<int> keptPixel = pixel(8, 10);
    // The untouched stamp covers the ground fully, so its pixel is the base colour itself, about
    // 217 in red.
    EXPECT_NEAR(keptPixel[0], 0.85f * 255.0f, 2.0f);
    EXPECT_GT(keptPixel[0], tintedPixel[0] + 60) << "the tint took red away";
    // About 191 against 93. Blue is left out of these comparisons because its tint factor is 1, so
    // the two squares differ there only through the alpha.
    EXPECT_GT(keptPixel[1], tintedPixel[1] + 60) << "and green";
    // The picture is for a person to look at. The test itself only checks that it could be
    // written.
    EXPECT_TRUE(gfxtest::writePng(gfxtest::outputPath("terrain_stamp_rows.png"), kSize, kSize, rgb));
}

} // namespace stamp_and_sound_properties_test
