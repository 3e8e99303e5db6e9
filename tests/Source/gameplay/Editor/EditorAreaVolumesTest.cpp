#include "Source/gameplay/Editor/tEditor.h"
#include "kz/base/kzHashKey.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/kzSceneObjectKinds.h"
#include "kz/graphics/engine/kzObjectManager.h"
#include "kz/graphics/kzMaterialManager.h"
#include "tests/Source/gameplay/Editor/EditorWorld.h"
#include "tests/support/ObjectLibraryFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// Named: unity builds put this file beside others with helpers of their own.
namespace editor_area_volumes_test {

using kz::BaseObject;
using Vec3 = kz::Vector3<float>;

// The decimal name hash of a box object, as "colBoxIds" lists it.
std::string idOf(const char* name)
{
    return std::to_string(kz::HashKey(name, true).getHash());
}

// The editor over a library whose area-box object holds four boxes:
//   "hill"  at (10, 0, 20), half extents (4, 1, 2): the rectangle (8, 21)-(12, 19);
//   "lake"  at (11, 0, 20), half extents (2, 1, 8): (10.5, 22)-(11.5, 18), overlapping the hill;
//   "farm"  at (-30, 0, -30), half extents (8, 1, 8): (-32, -28)-(-28, -32);
//   "barn"  at (-20, 0, -30), half extents (4, 1, 4): (-22, -28)-(-18, -32).
class EditorAreaVolumes : public zvtest::EditorWorld {
protected:
    void SetUp() override
    {
        EditorWorld::SetUp();
        kz::graphics::engine::registerSceneObjectKinds();
        kz::registerPhysicsObjectKinds();
        // The editor world keeps the file manager.
        m_libraryServices.start(m_folder.root(), false);

        BaseObject* root = zvtest::nameObject(new kz::graphics::engine::DummyObject(), "AreaBoxes");
        const struct {
            const char* name;
            Vec3 at;
            Vec3 half;
        } boxes[] = {{"hill", Vec3(10, 0, 20), Vec3(4, 1, 2)},
                     {"lake", Vec3(11, 0, 20), Vec3(2, 1, 8)},
                     {"farm", Vec3(-30, 0, -30), Vec3(8, 1, 8)},
                     {"barn", Vec3(-20, 0, -30), Vec3(4, 1, 4)}};
        for (const auto& box : boxes)
            zvtest::adoptChild(root, zvtest::nameObject(physicstest::makeBox(box.at, false, box.half), box.name));
        m_folder.write("scenes/areas.scn", zvtest::sceneBytes(root));
        root->release();
        const std::string xml =
            "<collection><categories><category name=\"Root\"><objects>" +
            zvtest::libraryEntry("Areas", librarytypes::kWorldAreaBoxes, "scenes/areas.scn", "<object/>") +
            "</objects></category></categories></collection>";
        m_libraryServices.openLibrary(xml);
    }
    void TearDown() override
    {
        EditorWorld::TearDown();
        m_libraryServices.stop();
    }

    // A root with the limits' attributes and the areas as children.
    // The file is checked as well-formed XML before the editor reads it.
    void writeAreas(const char* file, const std::string& limits, const std::string& areas)
    {
        write(file, "<areavolumes " + limits + ">\n" + areas + "</areavolumes>\n");
        const std::string check = "xmllint --noout '" + (m_folder / file) + "'";
        ASSERT_EQ(std::system(check.c_str()), 0) << check << " (xmllint comes with libxml2-utils)";
    }
    std::string area(uint32_t id, const char* name, const std::string& boxes)
    {
        return "  <area id=\"" + std::to_string(id) + "\" name=\"" + name + "\" colBoxIds=\"" + boxes + "\"/>\n";
    }
    // The names sent while the camera stands at (x, z).
    std::vector<std::string> namesAt(float x, float z)
    {
        m_editor->getCamera()->setPosition(Vec3(x, 50, z));
        zvtest::LogCapture log;
        m_editor->updateLocationName();
        const std::string lines = log.finish();
        std::vector<std::string> names;
        const std::string mark = "showWorldLocationName \"";
        for (size_t at = lines.find(mark); at != std::string::npos; at = lines.find(mark, at + 1)) {
            const size_t from = at + mark.size();
            names.push_back(lines.substr(from, lines.find('"', from) - from));
        }
        return names;
    }
    std::vector<float> limits() const
    {
        const float* l = m_track->getWorldLimits();
        return std::vector<float>(l, l + 12);
    }

    zvtest::LibraryServices m_libraryServices;
};

TEST_F(EditorAreaVolumes, WorldLimitsComeFromTheRootWithTheInnerZCrossed)
{
    struct Case {
        const char* name;
        int32_t world;
        const char* file;
        std::string attributes;
        std::vector<float> expected;
    };
    const float big = 100000.0f;
    const std::vector<Case> cases = {
        {"world 0, both boxes", 0, "areavolumes.xml",
         "topBoundX=\"500\" topBoundY=\"200\" topBoundZ=\"400\" bottomBoundX=\"-500\" bottomBoundY=\"-20\" "
         "bottomBoundZ=\"-400\" topSaveBoundX=\"300\" topSaveBoundY=\"150\" topSaveBoundZ=\"10\" "
         "bottomSaveBoundX=\"-300\" bottomSaveBoundY=\"-10\" bottomSaveBoundZ=\"50\"",
         {-500, -20, -400, 500, 200, 400, -300, -10, 10, 300, 150, 50}},
        {"world 12, no topBoundX", 12, "areavolumes12.xml", "bottomBoundX=\"-5\" topBoundY=\"7\"",
         {-big, -big, -big, big, big, big, 0, 0, 0, 0, 0, 0}},
        {"keys missing from a box that is read", 3, "areavolumes3.xml",
         "topBoundX=\"90\" bottomBoundZ=\"-80\" topSaveBoundX=\"40\" topSaveBoundZ=\"-5\"",
         {-big, -big, -80, 90, big, big, 0, 0, -5, 40, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeAreas(c.file, c.attributes, "");
        m_editor->loadWorldData(c.world);
        ASSERT_NE(m_editor->getAreaVolumes(), nullptr);
        EXPECT_EQ(limits(), c.expected);
    }
    // A world without a file: no tree, no areas, the default limits, no names.
    m_editor->loadWorldData(9);
    EXPECT_EQ(m_editor->getAreaVolumes(), nullptr);
    EXPECT_EQ(limits(), (std::vector<float>{-big, -big, -big, big, big, big, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(m_editor->getAreaRects().isEmpty());
    EXPECT_EQ(m_editor->getAreaVolumeName(1).getLength(), 0);
}

TEST_F(EditorAreaVolumes, BoxesBecomeRectanglesOfHalfTheirHalfExtents)
{
    writeAreas("areavolumes.xml", "",
               area(7, "AREA_HILLS", idOf("hill") + ", " + idOf("nothing") + ",oops") +
                   area(9, "AREA_FARM", idOf("farm")) + area(7, "AREA_HILLS_AGAIN", idOf("barn")));
    m_editor->loadAreaVolumes(0);
    const Editor::AreaRects* hills = m_editor->getAreaRects().find(7);
    ASSERT_NE(hills, nullptr);
    // The hill's box, then the barn of the second element with the same id; names of no box and
    // texts that are no number add nothing.
    ASSERT_EQ(hills->rects.getCount(), 2);
    EXPECT_EQ(hills->rects[0].a, kz::Vector2<float>(8, 21));
    EXPECT_EQ(hills->rects[0].b, kz::Vector2<float>(12, 19));
    EXPECT_EQ(hills->rects[1].a, kz::Vector2<float>(-22, -28));
    EXPECT_EQ(hills->rects[1].b, kz::Vector2<float>(-18, -32));
    ASSERT_NE(m_editor->getAreaRects().find(9), nullptr);
    EXPECT_EQ(m_editor->getAreaRects().find(9)->rects.getCount(), 1);
    EXPECT_STREQ(m_editor->getAreaVolumeName(9).getData(), "AREA_FARM");
    EXPECT_STREQ(m_editor->getAreaVolumeName(7).getData(), "AREA_HILLS");
    EXPECT_EQ(m_editor->getAreaVolumeName(8).getLength(), 0);
}

TEST_F(EditorAreaVolumes, TheCameraSendsEachAreaItEntersOnce)
{
    writeAreas("areavolumes.xml", "",
               area(1, "AREA_HILL", idOf("hill")) + area(2, "AREA_LAKE", idOf("lake")) +
                   area(3, "AREA_FARM", idOf("farm")));
    m_editor->loadAreaVolumes(0);
    using Names = std::vector<std::string>;
    EXPECT_EQ(namesAt(0, 0), Names{}) << "no area";
    EXPECT_EQ(m_editor->getCurrentAreaId(), 0);
    EXPECT_EQ(namesAt(8, 21), Names{"AREA_HILL"}) << "a corner counts as inside";
    EXPECT_EQ(namesAt(9, 20), Names{}) << "still on the hill";
    // Where the lake overlaps the hill nothing is sent while the hill is current.
    EXPECT_EQ(namesAt(11, 20), Names{});
    EXPECT_EQ(namesAt(11, 21.9f), Names{"AREA_LAKE"}) << "the lake alone";
    EXPECT_EQ(m_editor->getCurrentAreaId(), 2);
    EXPECT_EQ(namesAt(-29, -30), Names{"AREA_FARM"});
    // Back into the overlap from outside: both are sent in turn and the last becomes current.
    EXPECT_EQ(namesAt(11, 20), (Names{"AREA_HILL", "AREA_LAKE"}));
    EXPECT_EQ(m_editor->getCurrentAreaId(), 2);
    EXPECT_EQ(namesAt(100, 100), Names{});
    EXPECT_EQ(m_editor->getCurrentAreaId(), 2) << "leaving every area keeps the last";

    // A reload keeps the current area: standing in it sends nothing.
    m_editor->loadAreaVolumes(0);
    EXPECT_EQ(namesAt(11, 21), Names{});
}

} // namespace editor_area_volumes_test
