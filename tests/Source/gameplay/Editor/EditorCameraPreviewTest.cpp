// Looking through a camera object placed in the track (read back from the track renderer, its main
// camera and the game camera), the skill game's labels through a recording of the label step of
// the renderer's editor frame, and in the game with the sample track the view through a placed
// camera, written to editor_camera_preview.png.

#include "Source/GameModeSupport/tGameModeSkillGame.h"
#include "Source/GameModeSupport/tGameModeSupport.h"
#include "Source/GameStates/tGameState.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/camera/tCameraObject.h"
#include "Source/gameplay/camera/tCameraObjectManager.h"
#include "Source/gameplay/logic/tDataSource.h"
#include "Source/gameplay/render/tTrackRenderer.h"
#include "Source/gameplay/track/tTrackObjectWalks.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "tests/Source/gameplay/Editor/EditorInGame.h"
#include "tests/Source/gameplay/Editor/EditorWorld.h"
#include "tests/Source/gameplay/Editor/PropertyKindsTrack.h"
#include "tests/Source/gameplay/Editor/PythonModel.h"
#include "tests/Source/gameplay/TrackTestAccess.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace editor_camera_preview_test {

using Vec3 = kz::Vector3<float>;
using Quat = kz::Quaternion<float>;
using kz::BaseObject;

// The editor over a headless track with the game camera and a track renderer with graphics, and a
// placed camera object with a mesh of its own.
class CameraPreview : public zvtest::EditorWorld {
protected:
    void SetUp() override
    {
        EditorWorld::SetUp();
        m_renderer = std::make_unique<TrackRenderer>(*m_track);
        m_renderer->initGraphics();
        ASSERT_NE(m_renderer->getMainCamera(), nullptr);
        TrackTestAccess::setRenderer(*m_track, m_renderer.get());
        m_game->game->m_pTrackRenderer = m_renderer.get();
        m_mesh = new BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_MESH);
        m_placed = object(librarytypes::kPlacedCamera, Vec3(4, 3, -6), nullptr, m_mesh);
        m_record = m_track->getCameraObjectManager()->findCamera(m_placed);
        ASSERT_NE(m_record, nullptr);
    }
    void TearDown() override
    {
        m_game->game->m_pTrackRenderer = nullptr;
        TrackTestAccess::setRenderer(*m_track, nullptr);
        EditorWorld::TearDown();
        m_renderer.reset();
    }
    bool meshHidden() const { return (m_mesh->getFlags() & kz::OBJECT_FLAG_HIDE) != 0; }
    // The preview's look reaches the renderer with the frame's hand-over, at the next frame's
    // prepare: what the renderer holds once that has run.
    void nextFrame() { m_track->getFrameHandOver().applyPosted(); }
    // The render view's four depth-of-field values on the main camera.
    std::vector<float> focus() const
    {
        const kz::graphics::engine::Camera& view = *m_renderer->getMainCamera();
        return {view.m_focusDistance, view.m_focusScale, view.m_nearBlur, view.m_farBlur};
    }

    std::unique_ptr<TrackRenderer> m_renderer;
    BaseObject* m_mesh = nullptr;
    BaseObject* m_placed = nullptr;
    CameraObject* m_record = nullptr;
};

TEST_F(CameraPreview, StartingTakesTheCamerasLookAndEndingGivesTheEditorsViewBack)
{
    m_record->setFov(0.7f, true);
    m_record->setColorTint(kz::Color(1.0f, 0.5f, 0.25f, 1.0f));
    m_record->setExposure(0.8f);
    m_record->setPostEffect(3);
    m_record->setDofEnabled(true);
    m_record->setDofNearBlur(0.4f);
    m_record->setDofFarBlur(0.0f);
    m_editor->toggleCameraType();
    ASSERT_EQ(m_editor->getCameraType(), 1);
    m_editor->selectObject(m_placed);
    ASSERT_EQ(m_editor->getSelection().getFirstMember(), m_placed) << "the object itself is edited";
    m_editor->clearPendingFlags();

    m_editor->startCameraViewCheck(true);
    nextFrame();
    EXPECT_TRUE(m_editor->isCameraViewCheck());
    EXPECT_EQ(m_editor->getCameraType(), 2);
    EXPECT_TRUE(m_editor->getPendingFlags() & Editor::PendingCameraType);
    EXPECT_FLOAT_EQ(camera().getFieldOfView(), 0.7f);
    EXPECT_EQ(m_gameCamera.getPositionRate(), 1.0f);
    EXPECT_EQ(m_gameCamera.getTargetRate(), 1.0f);
    EXPECT_TRUE(meshHidden());
    EXPECT_EQ(m_renderer->getPostEffectMaterial(), CameraObject::getPostEffectMaterial(3));
    EXPECT_FLOAT_EQ(m_renderer->getPostEffectTint()[0], 0.8f);
    EXPECT_FLOAT_EQ(m_renderer->getPostEffectTint()[1], 0.4f);
    EXPECT_FLOAT_EQ(m_renderer->getPostEffectTint()[2], 0.2f);
    EXPECT_TRUE(m_renderer->isDepthOfFieldOn());
    EXPECT_EQ(focus(), (std::vector<float>{m_record->getTargetDistance(), 0.0f, 0.4f, 0.0f}));

    // On twice: the stored camera type stays the one from before.
    m_editor->startCameraViewCheck(true);
    EXPECT_EQ(m_editor->getCameraTypeBeforePreview(), 1);

    // The editor camera rolled while looking through the object; it leaves a step behind it.
    m_editor->rollCamera(0.4f);
    const Vec3 standing = camera().getPosition();
    Vec3 eye;
    Vec3 target;
    m_record->getPosition(eye, false);
    m_record->getTarget(target, false);
    const Vec3 view = (target - eye).getNormalized();
    const Vec3 angles = camera().getRotation().toEuler();
    m_editor->clearPendingFlags();
    m_editor->startCameraViewCheck(false);
    nextFrame();
    EXPECT_FALSE(m_editor->isCameraViewCheck());
    EXPECT_EQ(m_editor->getCameraType(), 1);
    EXPECT_TRUE(m_editor->getPendingFlags() & Editor::PendingCameraType);
    EXPECT_EQ(m_gameCamera.getPositionRate(), 0.18f);
    EXPECT_EQ(m_gameCamera.getTargetRate(), 0.18f);
    EXPECT_FALSE(meshHidden());
    EXPECT_EQ(m_renderer->getPostEffectMaterial(), CameraObject::getDefaultPostEffectMaterial());
    EXPECT_FALSE(m_renderer->isDepthOfFieldOn());
    EXPECT_EQ(focus(), (std::vector<float>{12.0f, 1.0f, 0.0f, 1.0f})) << "not the placement's 25, 1, 0, 1";
    EXPECT_FLOAT_EQ(camera().getFieldOfView(), 0.9948377f);
    zvtest::expectNear(camera().getPosition(), standing - view * 0.1f, 1e-5f, "a step behind");
    const Vec3 after = camera().getRotation().toEuler();
    EXPECT_NEAR(after.x, angles.x, 1e-5f);
    EXPECT_NEAR(after.y, angles.y, 1e-5f);
    EXPECT_NEAR(after.z, 0.0f, 1e-5f) << "the roll taken out";
    // Off again changes nothing.
    m_editor->clearPendingFlags();
    m_editor->startCameraViewCheck(false);
    EXPECT_EQ(m_editor->getPendingFlags(), 0u);
}

// Depth of field on but without blur leaves the switch off; the four values are written all the same.
TEST_F(CameraPreview, DepthOfFieldWithoutBlurLeavesTheSwitchOff)
{
    m_record->setDofEnabled(true);
    m_record->setDofNearBlur(0.0f);
    m_record->setDofFarBlur(0.0f);
    m_editor->selectObject(m_placed);
    m_renderer->setDepthOfFieldOn(true);
    m_renderer->getMainCamera()->m_focusScale = 5.0f;
    m_editor->startCameraViewCheck(true);
    nextFrame();
    EXPECT_FALSE(m_renderer->isDepthOfFieldOn());
    EXPECT_EQ(focus(), (std::vector<float>{m_record->getTargetDistance(), 0.0f, 0.0f, 0.0f}));
    m_editor->startCameraViewCheck(false);
}

// Without a camera record the preview only switches the camera type.
TEST_F(CameraPreview, WithoutACameraSelectedOnlyTheTypeChanges)
{
    m_editor->selectObject(crate(Vec3(1, 0, 1)));
    const float fov = camera().getFieldOfView();
    m_editor->startCameraViewCheck(true);
    EXPECT_EQ(m_editor->getCameraType(), 2);
    EXPECT_EQ(camera().getFieldOfView(), fov);
    EXPECT_EQ(m_gameCamera.getPositionRate(), GameCameraController().getPositionRate());
    m_editor->startCameraViewCheck(false);
    EXPECT_EQ(m_editor->getCameraType(), 0);
}

// ---- The skill game's labels ----

// The track renderer of an editor frame: the game state is the editor's.
class EditorFrameRenderer : public TrackRenderer {
public:
    using TrackRenderer::TrackRenderer;

protected:
    int32_t currentGameState() const override { return GameState::TypeEditor; }
};

class SkillGameLabels : public zvtest::PropertyKindsTrack {
protected:
    void SetUp() override
    {
        PropertyKindsTrack::SetUp();
        zvtest::LogCapture quiet;
        m_modes = std::make_unique<GameModeSupport>();
        m_game->game->m_pGameModeSupport = m_modes.get();
        m_editor->setOverlayTextSink([this](const Editor::OverlayLabel& label) { m_labels.push_back(label); });
    }
    void TearDown() override
    {
        m_game->game->m_pGameModeSupport = nullptr;
        m_modes.reset();
        PropertyKindsTrack::TearDown();
    }
    ScoreValueConfig& config(int32_t index) { return m_modes->getSkillGame()->getScoreConfig(index); }
    std::vector<Editor::OverlayLabel> frame()
    {
        m_labels.clear();
        m_renderer.prepareEditorVisuals();
        return m_labels;
    }

    std::unique_ptr<GameModeSupport> m_modes;
    EditorFrameRenderer m_renderer{*m_track};
    std::vector<Editor::OverlayLabel> m_labels;
};

TEST_F(SkillGameLabels, CountersOnOneObjectStackAndTheGameCharacterHasItsLabel)
{
    BaseObject* shows = kind(librarytypes::kDataSourceVariable, {}, kFlagDataSource);
    BaseObject* other = kind(librarytypes::kDataSourceVariable, {}, kFlagDataSource);
    shows->setPosition(Vec3(5, 2, 1));
    TriggerSystem::DataSource* onShows = m_triggers->findDataSource(shows);
    TriggerSystem::DataSource* onOther = m_triggers->findDataSource(other);
    ASSERT_NE(onShows, nullptr);
    ASSERT_NE(onOther, nullptr);
    // 0, 1 and 3 count on one object; 2 is a counter without a source; 4 has a source but shows time.
    for (int32_t i : {0, 1, 3}) {
        config(i).setType(ScoreValueConfig::TypeDataSource);
        config(i).dataSource = onShows;
    }
    config(2).setType(ScoreValueConfig::TypeDataSource);
    config(4).setType(ScoreValueConfig::TypeTime);
    config(4).dataSource = onOther;
    BaseObject* character = crate(Vec3(-3, 0, 9));
    m_track->setGameCharacterObject(character);
    m_track->setGameCharacterType(2);

    const std::vector<Editor::OverlayLabel> labels = frame();
    struct Expected {
        int32_t owner;
        std::string text;
        Vec3 position;
        float lift;
    };
    const std::vector<Expected> expected = {
        {0, "EDITOR_SKILL_GAME_SCORE_COUNTER_LABEL_NAME0", getObjectWorldPosition(shows, false), 40.0f},
        {1, "EDITOR_SKILL_GAME_SCORE_COUNTER_LABEL_NAME1", getObjectWorldPosition(shows, false), 65.0f},
        {3, "EDITOR_SKILL_GAME_SCORE_COUNTER_LABEL_NAME3", getObjectWorldPosition(shows, false), 90.0f},
        {0x0756B5B3, "TRACK_PROPERTIES_MENU_GAMEMODE_GAMECHARACTER_BUTTON", getObjectWorldPosition(character, false),
         0.0f},
    };
    ASSERT_EQ(labels.size(), expected.size());
    for (size_t i = 0; i < labels.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(labels[i].owner, expected[i].owner);
        EXPECT_EQ(std::string(labels[i].textId), expected[i].text);
        EXPECT_EQ(labels[i].position, expected[i].position);
        EXPECT_EQ(labels[i].size, 7.5f);
        EXPECT_EQ(labels[i].lift, expected[i].lift);
    }
    // They are made anew each frame.
    EXPECT_EQ(frame().size(), expected.size());

    // A character that is the rider has no label; nor has anything in the screenshot mode.
    m_track->setGameCharacterType(0);
    EXPECT_EQ(frame().size(), 3u);
    m_editor->setMode(Editor::ModeScreenshot);
    EXPECT_TRUE(frame().empty());
    m_editor->setMode(Editor::ModeFree);
    EXPECT_EQ(frame().size(), 3u);
    for (int32_t i = 0; i < ScoreValueConfig::kCount; ++i)
        config(i).dataSource = nullptr;
}

// ---- In the game: the view through a placed camera ----

using namespace editor_main_in_game;

// The mean colour of a picture, red, green and blue.
std::array<double, 3> meanColour(const std::vector<uint8_t>& rgb)
{
    std::array<double, 3> sum{};
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
        for (int c = 0; c < 3; ++c)
            sum[c] += rgb[i + c];
    const double pixels = double(rgb.size() / 3);
    return {sum[0] / pixels, sum[1] / pixels, sum[2] / pixels};
}

TEST_F(EditorMainInGame, LookingThroughAPlacedCameraTintsTheView)
{
    openSampleTrack();
    if (HasFatalFailure())
        return;
    Editor& editor = *game().m_pEditor;
    Track& track = *game().m_pTrack;
    const std::vector<kz::BaseObject*> crates = zvtest::objectsOfEntry(track, kSampleCrate);
    ASSERT_FALSE(crates.empty());
    lookAtThroughCursor(*crates.front(), 12.0f);
    const std::vector<uint8_t> plain = grab();
    ASSERT_EQ(plain.size(), size_t(kFrameWidth) * kFrameHeight * 3);

    // A camera object where the editor camera stands, looking as it looks, tinted red.
    static TrackObjectData::Entry placedEntry;
    placedEntry.m_id = librarytypes::kPlacedCamera;
    auto* placed = new kz::BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_DUMMY);
    const kz::graphics::engine::Camera& eye = *editor.getCamera();
    Quat turn = eye.getRotation().getNormalized();
    turn.conjugate();
    placed->setPosition(eye.getPosition());
    placed->setRotation(turn);
    placed->updateTransformMatrix();
    auto* data = new TrackObjectData();
    data->entry = &placedEntry;
    placed->setGameData(data);
    ASSERT_TRUE(track.addObject(placed, nullptr, nullptr, true, false, false));
    CameraObject* record = track.getCameraObjectManager()->findCamera(placed);
    ASSERT_NE(record, nullptr);
    record->setColorTint(kz::Color(1.0f, 0.45f, 0.45f, 1.0f));
    record->setExposure(1.0f);
    record->setFov(eye.getFieldOfView(), true);
    editor.selectObject(placed);
    editor.startCameraViewCheck(true);
    runFrames(kSettleFrames);
    ASSERT_TRUE(editor.isCameraViewCheck());
    const std::vector<uint8_t> through = grab();
    ASSERT_EQ(through.size(), plain.size());
    EXPECT_TRUE(
        gfxtest::writePng(gfxtest::outputPath("editor_camera_preview.png"), kFrameWidth, kFrameHeight, through));
    const std::array<double, 3> before = meanColour(plain);
    const std::array<double, 3> seen = meanColour(through);
    std::printf("[ editor camera preview ] mean colour (%.1f, %.1f, %.1f) through the camera, (%.1f, %.1f, %.1f) "
                "without\n",
                seen[0], seen[1], seen[2], before[0], before[1], before[2]);
    // Red kept, green and blue down to about 0.45.
    EXPECT_NEAR(seen[0], before[0], 0.1 * before[0] + 3.0);
    EXPECT_LT(seen[1], before[1] * 0.6);
    EXPECT_LT(seen[2], before[2] * 0.6);

    editor.startCameraViewCheck(false);
    runFrames(kSettleFrames);
    const std::array<double, 3> back = meanColour(grab());
    EXPECT_NEAR(back[1], before[1], 0.1 * before[1] + 3.0) << "the editor's own view again";
}

} // namespace editor_camera_preview_test
