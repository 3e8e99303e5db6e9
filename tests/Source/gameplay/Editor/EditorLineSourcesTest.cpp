// The editor's guide lines of the trigger system and of the track's special objects: each source
// puts its lines into its own batch of the track's renderer with its colour and width 0.09, and
// nothing reaches a renderer the track does not have.

#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/logic/tEditorSteps.h"
#include "Source/gameplay/managers/tAreaConditionManager.h"
#include "Source/gameplay/managers/tAreaForceManager.h"
#include "Source/gameplay/managers/tForceObjectManager.h"
#include "Source/gameplay/managers/tTerrainModificationManager.h"
#include "Source/gameplay/render/tTrackRenderer.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/physics/kzForceObject.h"
#include "tests/Source/gameplay/Editor/ObjectGroupTrack.h"
#include "tests/Source/gameplay/TrackTestAccess.h"
#include "tests/Source/gameplay/TriggerSystemFixture.h"
#include "tests/support/LogCapture.h"

#include <algorithm>
#include <array>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// Named: unity builds put this file beside others with helpers of their own.
namespace editor_line_sources_test {

using Vec3 = kz::Vector3<float>;
using Rgba = std::array<float, 4>;

constexpr float kWidth = 0.09f;
constexpr Rgba kRed{1, 0, 0, 1};
constexpr Rgba kBlue{0, 0, 1, 1};
constexpr Rgba kCyan{0, 1, 1, 1};
constexpr Rgba kWhite{1, 1, 1, 1};

// One line a source is expected to add.
struct Expected {
    const char* source;
    int32_t batch;
    Vec3 a, b;
    Rgba colour;
};

Vec3 endA(const LineRecord& line)
{
    return Vec3(line.a[0], line.a[1], line.a[2]);
}
Vec3 endB(const LineRecord& line)
{
    return Vec3(line.b[0], line.b[1], line.b[2]);
}
Rgba colourOf(const LineRecord& line)
{
    return {line.colour[0], line.colour[1], line.colour[2], line.colour[3]};
}

int32_t lineCount(const TrackRenderer& renderer)
{
    int32_t count = 0;
    for (int32_t batch = 0; batch < TrackRenderer::kLineBatchCount; ++batch)
        count += renderer.getLineBatch(batch).getCount();
    return count;
}

// Every expected line is in its batch exactly once with its colour and width, its key the nearer
// end's squared distance from the origin (a renderer without graphics has its eye there), and no
// batch holds more than the expected lines.
void expectLines(const TrackRenderer& renderer, const std::vector<Expected>& expected)
{
    std::array<int32_t, TrackRenderer::kLineBatchCount> perBatch{};
    for (const Expected& line : expected) {
        ++perBatch[size_t(line.batch)];
        const LineRecordArray& batch = renderer.getLineBatch(line.batch);
        int32_t found = 0;
        for (int32_t i = 0; i < batch.getCount(); ++i) {
            const LineRecord& record = batch[i];
            if (endA(record) != line.a || endB(record) != line.b)
                continue;
            ++found;
            EXPECT_EQ(colourOf(record), line.colour) << line.source;
            EXPECT_FLOAT_EQ(record.width, kWidth) << line.source;
            EXPECT_FLOAT_EQ(record.key, std::min(line.a.getLengthSQ(), line.b.getLengthSQ())) << line.source;
            EXPECT_EQ(record.texture, renderer.getLineBatchMaterial(line.batch)) << line.source;
        }
        EXPECT_EQ(found, 1) << line.source << " in batch " << line.batch;
    }
    for (int32_t batch = 0; batch < TrackRenderer::kLineBatchCount; ++batch)
        EXPECT_EQ(renderer.getLineBatch(batch).getCount(), perBatch[size_t(batch)]) << "batch " << batch;
}

// ---- The trigger system ----

class TriggerSystemLines : public triggertest::TriggerSystemTest {
protected:
    TriggerSystemLines() { TrackTestAccess::setRenderer(*m_track, &m_renderer); }
    ~TriggerSystemLines() override { TrackTestAccess::setRenderer(*m_track, nullptr); }

    static kz::BaseObject* at(kz::BaseObject* object, const Vec3& position)
    {
        object->setPosition(position);
        object->updateTransformMatrix();
        return object;
    }

    TrackRenderer m_renderer{*m_track};
};

// Which list is which: the senders' links (mostly the triggers'), the events' targets, the data
// sources' bindings, and the contact triggers' filters and the measuring data sources' sources.
TEST_F(TriggerSystemLines, EachListHasItsBatch)
{
    using Add = void (*)(const Vec3&, const Vec3&, const kz::Color&);
    const struct {
        const char* name;
        Add add;
        int32_t batch;
    } cases[] = {
        {"link", TriggerSystem::addLinkLine, 2},       {"target", TriggerSystem::addTargetLine, 0},
        {"binding", TriggerSystem::addBindingLine, 1}, {"filter", TriggerSystem::addFilterLine, 10},
        {"measure", TriggerSystem::addMeasureLine, 10},
    };
    const Vec3 a(3, 4, 0);
    const Vec3 b(-6, 8, 1);
    for (const auto& c : cases) {
        m_renderer.clearLineBatches();
        c.add(a, b, kz::Color(0.25f, 0.5f, 0.75f, 1.0f));
        expectLines(m_renderer, {{c.name, c.batch, a, b, {0.25f, 0.5f, 0.75f, 1.0f}}});
    }
}

// Through the manager's editor pass: a trigger's link to an event in batch 2 (white-red while it
// never sent), the event's line to its target in batch 0 (blue while it never acted).
TEST_F(TriggerSystemLines, TheManagersPassDrawsLinksAndTargets)
{
    kz::BaseObject* source = at(trigger(), Vec3(1, 0, 0));
    kz::BaseObject* acting = at(event(), Vec3(0, 2, 0));
    kz::BaseObject* target = at(object(0, 0x5EED0001u), Vec3(0, 0, 3));
    link(source, 0, acting);
    eventOf(acting).addTarget(target);
    manager().drawEditorLinks();
    expectLines(m_renderer, {{"trigger link", 2, Vec3(1, 0, 0), Vec3(0, 2, 0), kRed},
                             {"event target", 0, Vec3(0, 2, 0), Vec3(0, 0, 3), kBlue}});
}

TEST_F(TriggerSystemLines, NothingWithoutARendererOrAManager)
{
    kz::BaseObject* source = at(trigger(), Vec3(1, 0, 0));
    link(source, 0, at(event(), Vec3(0, 2, 0)));
    const auto everyList = [] {
        const Vec3 a(1, 2, 3);
        const Vec3 b(4, 5, 6);
        const kz::Color colour(1, 1, 1, 1);
        TriggerSystem::addLinkLine(a, b, colour);
        TriggerSystem::addTargetLine(a, b, colour);
        TriggerSystem::addBindingLine(a, b, colour);
        TriggerSystem::addFilterLine(a, b, colour);
        TriggerSystem::addMeasureLine(a, b, colour);
    };

    TrackTestAccess::setRenderer(*m_track, nullptr);
    everyList();
    manager().drawEditorLinks();
    EXPECT_EQ(lineCount(m_renderer), 0) << "the track has no renderer";

    TrackTestAccess::setRenderer(*m_track, &m_renderer);
    TriggerSystemManager* kept = m_game->game->m_pTriggerSystemManager;
    m_game->game->m_pTriggerSystemManager = nullptr;
    everyList();
    m_game->game->m_pTriggerSystemManager = kept;
    EXPECT_EQ(lineCount(m_renderer), 0) << "the game has no trigger system";
}

// ---- The track's special objects ----

class ManagerLines : public zvtest::ObjectGroupTrack {
protected:
    // The renderer's editor pass, as in the editor with its icons shown.
    class EditorPass : public TrackRenderer {
    public:
        using TrackRenderer::TrackRenderer;

    protected:
        EditorView readEditorView() const override
        {
            EditorView view;
            view.editorState = true;
            return view;
        }
    };

    ManagerLines() { GameUtils::initObjectKeys(); }
    void SetUp() override
    {
        ObjectGroupTrack::SetUp();
        TrackTestAccess::setRenderer(*m_track, &m_renderer);
    }
    void TearDown() override
    {
        TrackTestAccess::setRenderer(*m_track, nullptr);
        ObjectGroupTrack::TearDown();
    }

    // A zone following the object (none: following nothing).
    kz::BaseObject* conditionZone(const Vec3& position, kz::BaseObject* followed)
    {
        kz::BaseObject* made =
            object(librarytypes::kAreaCondition, position, nullptr, new kz::graphics::engine::DummyObject());
        AreaConditionRecord* record = m_track->getAreaConditionManager()->findAreaCondition(made);
        EXPECT_NE(record, nullptr);
        record->setTargetType(AREA_CONDITION_TARGET_OBJECT);
        record->setTarget(followed);
        return made;
    }
    // A force object of the type aimed at the object; its model: holder [marker parent [marker], force].
    kz::BaseObject* forceObject(const Vec3& position, int32_t type, kz::BaseObject* target)
    {
        auto* holder = new kz::graphics::engine::DummyObject();
        auto* markers = new kz::graphics::engine::DummyObject();
        markers->addChild(new kz::graphics::engine::DummyObject());
        markers->getChild(0)->release();
        holder->addChild(markers);
        markers->release();
        auto* force = new kz::physics::ForceObject();
        holder->addChild(force);
        force->release();
        kz::BaseObject* made = object(librarytypes::kForceObject, position, nullptr, holder);
        ForceObjectRecord* record = m_track->getForceObjectManager()->findForce(made);
        EXPECT_NE(record, nullptr);
        record->setType(type);
        record->setTarget(target);
        return made;
    }
    // An area force listing the instance and the type of the example.
    kz::BaseObject* areaForce(const Vec3& position, kz::BaseObject* instance, kz::BaseObject* example)
    {
        kz::BaseObject* made = object(librarytypes::kAreaForce, position);
        AreaForceObject* force = m_track->getAreaForceManager()->findAreaForce(made);
        EXPECT_NE(force, nullptr);
        AreaForceObject::Filter::ObjectList instances;
        instances.pushBack(instance);
        force->setInstances(instances);
        force->addTypeObject(example);
        return made;
    }
    // A terrain stamp (definition flag 0x100) of a type the stamp collection does not know.
    kz::BaseObject* stamp(const Vec3& position)
    {
        return objectOf(newEntry(0x57A3B001u, 0x100), position, nullptr, {}, false);
    }

    EditorPass m_renderer{*m_track};
};

// One scene with a source of every kind; the renderer's editor pass puts each line in its batch.
TEST_F(ManagerLines, EachSourceDrawsInItsBatchWithItsColour)
{
    zvtest::LogCapture quiet;
    kz::BaseObject* followed = crate(Vec3(10, 0, 20));
    conditionZone(Vec3(10, 0, 0), followed);
    conditionZone(Vec3(30, 0, 0), nullptr);
    kz::BaseObject* aimedAt = crate(Vec3(0, 5, 9));
    forceObject(Vec3(0, 5, 0), ForceObjectTypeTarget, aimedAt);
    forceObject(Vec3(0, 6, 0), ForceObjectTypeLocal, aimedAt);
    kz::BaseObject* pushed = crate(Vec3(-4, 1, 0));
    kz::BaseObject* example = crate(Vec3(-8, 1, 0));
    areaForce(Vec3(-4, 1, 6), pushed, example);
    stamp(Vec3(4, 6, -2));
    ASSERT_NE(m_track->getTerrainModificationManager()->findModification(m_kept.back()), nullptr);

    m_renderer.clearLineBatches();
    m_renderer.prepareEditorVisuals();
    expectLines(m_renderer, {
                                {"area condition to its object", 10, Vec3(10, 0, 0), Vec3(10, 0, 20), kBlue},
                                {"force object to its target", 10, Vec3(0, 5, 0), Vec3(0, 5, 9), kRed},
                                {"area force to an instance", 10, Vec3(-4, 1, 6), Vec3(-4, 1, 0), kBlue},
                                {"area force to a type's example", 10, Vec3(-4, 1, 6), Vec3(-8, 1, 0), kCyan},
                                {"stamp to the floor without terrain", 4, Vec3(4, 6, -2), Vec3(4, 0, -2), kWhite},
                            });

    TrackTestAccess::setRenderer(*m_track, nullptr);
    m_renderer.clearLineBatches();
    m_renderer.prepareEditorVisuals();
    EXPECT_EQ(lineCount(m_renderer), 0) << "the sources draw only into their track's renderer";
}

} // namespace editor_line_sources_test
