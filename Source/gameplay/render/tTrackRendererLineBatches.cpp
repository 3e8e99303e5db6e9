// The twelve line batches that the editor's visuals fill during the prepare step and the deferred
// frame draws as camera-facing quads, nearest first; and the track renderer's own editor overlays.

#include "Source/UserInterface/tOverlayTexts.h"
#include "Source/gameplay/Editor/States/tEditorState.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/Editor/tObjectGroupMembers.h"
#include "Source/gameplay/Editor/tObjectProperty.h"
#include "Source/gameplay/camera/tCameraObjectManager.h"
#include "Source/gameplay/drivingline/tDrivingLineSet.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/managers/tAreaConditionManager.h"
#include "Source/gameplay/managers/tAreaForceManager.h"
#include "Source/gameplay/managers/tForceObjectManager.h"
#include "Source/gameplay/managers/tPhysicsActivationObject.h"
#include "Source/gameplay/managers/tPhysicsConnectionManager.h"
#include "Source/gameplay/managers/tSoundObjectManager.h"
#include "Source/gameplay/managers/tTerrainModificationManager.h"
#include "Source/gameplay/race/tCheckpoint.h"
#include "Source/gameplay/render/tTrackRenderer.h"
#include "Source/gameplay/track/physics/tGlueGroupManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/track/tTrackObjectWalks.h"
#include "Source/gameplay/track/tWorldContext.h"
#include "Source/metagame/tOptionsHandler.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "kz/base/kzHashKey.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/kzSceneRendererDeferredX.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzRenderStateCache.h"
#include "kz/graphics/kzRenderer.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzShaderData.h"
#include "kz/graphics/kzVertexBuffer.h"
#include "kz/system/kzServiceRegistry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

using kz::graphics::engine::SceneRendererDeferredX;

// The position in this table is the batch number: loadLineBatchMaterials puts the material of
// entry i into slot i, so reordering the ids changes the look of every batch that is filled by
// number.
const uint32_t TrackRenderer::kLineBatchMaterialIds[kLineBatchCount] = {
    1895683147u, 3294483578u, 251485690u,  553854449u,  478594316u,  1867111196u,
    2643667848u, 1476829086u, 2480599188u, 1810312401u, 2065914778u, 1399995813u,
};

namespace line_batches {

// Ranges of this many records or fewer are left to the insertion sort.
constexpr int32_t kInsertionRange = 16;
// Partition steps allowed on one path before the rest of the range goes to the heap sort, which
// bounds the cost for key orders that split badly.
constexpr int32_t kHeapDepth = 41;
// Two triangles without an index buffer, so two of the four corners are written twice.
constexpr int32_t kVerticesPerLine = 6;
// Position, signed half-width, colour, direction, u, texture multiplier and speed.
constexpr int32_t kVertexFloats = 14;
constexpr float kOverlayWidth = 0.09f;
constexpr float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
// Added to the object's own height, not to the terrain's, to get the upper end of a control
// point's stem.
constexpr float kStemTop = 50.0f;
// Part of the tangent length drawn on each side of the point: a length of 16 with a unit direction
// gives 2 each way, 4 in all.
constexpr float kHandleShare = 0.125f;
constexpr float kOverlayTextScale = 3.5f;
constexpr float kDistanceLimit = 15000000.0f;
constexpr float kFeetPerMetre = 3.2808399f;

using Vec3 = kz::Vector3<float>;

// Restores the max-heap below root, whose children sit at 2 * root + 1 and 2 * root + 2. Both
// subtrees must already be heaps; only the path of the sinking record is touched.
void siftDown(LineRecord* records, int32_t root, int32_t count)
{
    for (;;) {
        int32_t child = root * 2 + 1;
        if (child >= count)
            return;
        // Takes the larger child, so that the record moved up is not smaller than its new sibling.
        // The last parent may have no right child, hence the bound check.
        if (child + 1 < count && records[child + 1].key > records[child].key)
            ++child;
        if (!(records[child].key > records[root].key))
            return;
        std::swap(records[root], records[child]);
        root = child;
    }
}

// Sorts in place to ascending keys without recursion. The loop starts at the last record that has
// a child: with 17 records that is index 7, whose children are 15 and 16.
void heapSort(LineRecord* records, int32_t count)
{
    for (int32_t i = count / 2 - 1; i >= 0; --i)
        siftDown(records, i, count);
    // The root holds the largest remaining key, so it goes to the end of the shrinking heap and
    // stays there.
    for (int32_t end = count - 1; end > 0; --end) {
        std::swap(records[0], records[end]);
        siftDown(records, 0, end);
    }
}

// Sorts first to last, both included, and does nothing for an empty range (last below first),
// which sortLineRecords can leave after a partition. The strict comparison keeps equal keys in
// their order.
void insertionSort(LineRecord* records, int32_t first, int32_t last)
{
    for (int32_t i = first + 1; i <= last; ++i) {
        LineRecord moving = records[i];
        int32_t j = i;
        while (j > first && records[j - 1].key > moving.key) {
            records[j] = records[j - 1];
            --j;
        }
        records[j] = moving;
    }
}

// Appends one vertex and moves out past it, so successive calls fill the mapped buffer without
// gaps. The order of the fourteen values is the vertex layout and has to change together with the
// line shaders and the buffer's stride.
void writeVertex(float*& out, const float (&at)[3], float width, const LineRecord& line, const float (&toward)[3],
                 float u, float multiplier, float speed)
{
    const float values[kVertexFloats] = {at[0],     at[1],     at[2],     width,     line.colour[0],
                                         line.colour[1], line.colour[2], line.colour[3], toward[0], toward[1],
                                         toward[2], u,         multiplier, speed};
    out = std::copy(values, values + kVertexFloats, out);
}

// The material's value of the named parameter, 1.0 when it lacks it.
float parameterOr1(const kz::graphics::Material* material, const char* name)
{
    const kz::graphics::ShaderData* parameters = material->getParameters();
    const float* value = parameters != nullptr ? parameters->findParameterValue(kz::hashString(name)) : nullptr;
    return value != nullptr ? *value : 1.0f;
}

// The root is left out because the keys are only compared with each other, and squaring keeps the
// order of distances.
float squaredDistance(const Vec3& a, const Vec3& b)
{
    return (a - b).getLengthSQ();
}

} // namespace line_batches

using namespace line_batches;

// ---- Batches ----

void TrackRenderer::clearLineBatches()
{
    for (LineRecordArray& batch : m_lineBatches)
        batch.clear();
}

// Takes the record as it is, key included, so the caller must have set the key that the batch is
// sorted by. A batch number out of range drops the line.
void TrackRenderer::addLine(int32_t batch, const LineRecord& record)
{
    if (batch >= 0 && batch < kLineBatchCount)
        m_lineBatches[batch].pushBack(record);
}

// Sort key of a line: the squared distance from the main camera to its nearer end. Seen from the
// origin, ends at (3, 4, 0) and (0, 0, 10) give 25 and 100, so the key is 25. It is taken when the
// line is added; a camera moved afterwards does not change it.
float TrackRenderer::keyOf(const Vec3& a, const Vec3& b) const
{
    const Vec3 eye = m_mainCamera != nullptr ? m_mainCamera->getPosition() : Vec3();
    return std::min(squaredDistance(eye, a), squaredDistance(eye, b));
}

// Builds the record from two world points and gives it the batch's material and a key for the
// present camera position. The range check comes first because the batch number indexes both
// arrays.
void TrackRenderer::addLine(int32_t batch, const Vec3& a, const Vec3& b, const float (&colour)[4], float width)
{
    if (batch < 0 || batch >= kLineBatchCount)
        return;
    LineRecord record;
    record.a[0] = a.x, record.a[1] = a.y, record.a[2] = a.z;
    record.b[0] = b.x, record.b[1] = b.y, record.b[2] = b.z;
    std::copy(colour, colour + 4, record.colour);
    record.width = width;
    record.texture = m_lineMaterials[batch];
    record.key = keyOf(a, b);
    m_lineBatches[batch].pushBack(record);
}

// Sorts first to last, both included, by ascending key, nearest line first. It partitions around a
// middle key, recurses into the left part and loops on the right one, then switches to heap sort
// when too deep and to insertion sort when short. Lines with equal keys may change places.
void TrackRenderer::sortLineRecords(LineRecord* records, int32_t first, int32_t last, int32_t depth)
{
    while (last - first + 1 > kInsertionRange) {
        if (depth > kHeapDepth) {
            heapSort(records + first, last - first + 1);
            return;
        }
        // The key is copied since the swaps below may move the record it came from. Taking the
        // middle one splits an already sorted batch evenly.
        const float pivot = records[first + (last - first) / 2].key;
        int32_t i = first;
        int32_t j = last;
        // Neither scan needs a bound check: the pivot's key, and later the records already
        // swapped, stop it inside the range. Using <= or >= in the scans would lose that stop.
        while (i <= j) {
            while (records[i].key < pivot)
                ++i;
            while (records[j].key > pivot)
                --j;
            // Records equal to the pivot are swapped too, so both indices advance and the loop
            // ends even when all keys are the same.
            if (i <= j) {
                std::swap(records[i], records[j]);
                ++i;
                --j;
            }
        }
        // Counts the rounds of this loop as well as the recursion, since each is one more split of
        // the original range.
        ++depth;
        if (j - first + 1 > 1)
            sortLineRecords(records, first, j, depth);
        // Everything from i on is not less than the pivot. A record left between j and i equals it
        // and is already in place.
        first = i;
    }
    insertionSort(records, first, last);
}

// Sorts the batch in place, binds the textured or the plain line shader, expands each line into
// six vertices and draws them in one call. The records stay in the batch afterwards;
// clearLineBatches is what empties it. A missing renderer, vertex buffer or needed shader means
// that nothing is drawn.
void TrackRenderer::drawLineBatch(int32_t batch)
{
    if (batch < 0 || batch >= kLineBatchCount || m_renderer == nullptr)
        return;
    LineRecordArray& records = m_lineBatches[batch];
    kz::graphics::Renderer* device = m_renderer->getRenderer();
    // 1.
    if (records.getCount() == 0 || device == nullptr || m_lineVertices == nullptr)
        return;
    // 2.
    if (records.getCount() >= 2)
        sortLineRecords(records.getData(), 0, records.getCount() - 1, 0);
    // 3.
    kz::graphics::Material* material = m_lineMaterials[batch];
    // Both stay 0 for an untextured batch but are still written, because the two shaders are fed
    // from the same vertex buffer.
    float multiplier = 0.0f;
    float speed = 0.0f;
    if (material != nullptr) {
        if (m_lineExTexShader == nullptr)
            return;
        device->bindShader(m_lineExTexShader.get());
        if (auto* states = kz::getService<kz::graphics::RenderStateCache>())
            if (kz::graphics::Texture* texture = material->getTexture(0))
                states->bindTexture(kz::graphics::RenderStateCache::kStagePixel, 0, texture);
        multiplier = parameterOr1(material, "texMul");
        speed = parameterOr1(material, "texSpeed");
    } else {
        if (m_lineExShader == nullptr)
            return;
        device->bindShader(m_lineExShader.get());
    }
    // 4.
    auto* out = static_cast<float*>(m_lineVertices->map(0));
    if (out == nullptr)
        return;
    // The batch is already sorted nearest first, so a batch over the limit loses its farthest
    // lines.
    const int32_t drawn = std::min(records.getCount(), kMaxDrawnLines);
    for (int32_t r = 0; r < drawn; ++r) {
        const LineRecord& line = records[r];
        // The direction keeps the line's full length; it is not normalised here.
        const float along[3] = {line.b[0] - line.a[0], line.b[1] - line.a[1], line.b[2] - line.a[2]};
        const float back[3] = {-along[0], -along[1], -along[2]};
        const float w = line.width;
        // At end b both the direction and the sign of the width are reversed. The two changes
        // cancel, so -w at b lies on the same side of the line as w at a. The six vertices form
        // two triangles that share the diagonal's two corners, and u runs from 0 at a to 1 at b.
        writeVertex(out, line.a, w, line, along, 0.0f, multiplier, speed);
        writeVertex(out, line.a, -w, line, along, 0.0f, multiplier, speed);
        writeVertex(out, line.b, -w, line, back, 1.0f, multiplier, speed);
        writeVertex(out, line.b, w, line, back, 1.0f, multiplier, speed);
        writeVertex(out, line.a, w, line, along, 0.0f, multiplier, speed);
        writeVertex(out, line.b, -w, line, back, 1.0f, multiplier, speed);
    }
    // 5.
    m_lineVertices->unmap();
    // The buffer keeps its full size, so the part filled this time has to be told: 100 lines make
    // 600 vertices. Unmapping comes first, since the device must not draw from a mapped buffer.
    m_lineVertices->setUsedCount(uint32_t(drawn * kVerticesPerLine));
    device->draw(m_lineVertices, kz::graphics::PrimitiveTriangleList, 0, drawn * kVerticesPerLine);
}

// Fills the material slots from the object collection by id. Each slot is emptied first, so
// calling it again cannot leave a material from an earlier load, and without a collection all
// slots end up empty.
void TrackRenderer::loadLineBatchMaterials()
{
    auto* library = kz::getService<kz::graphics::engine::ObjectCollection>();
    for (int32_t i = 0; i < kLineBatchCount; ++i) {
        m_lineMaterials[i] = nullptr;
        kz::graphics::engine::ObjectCollection::ObjectInfo* entry =
            library != nullptr ? library->findEntry(kLineBatchMaterialIds[i], false) : nullptr;
        // An entry that is not loaded leaves the slot empty: its lines draw untextured.
        if (entry != nullptr)
            m_lineMaterials[i] = entry->getMaterial();
    }
}

// ---- Editor overlays ----

void TrackRenderer::prepareEditorVisuals()
{
    // Read once and kept, so that both decisions below rest on the same editor state.
    m_editorView = readEditorView();
    if (m_editorView.showsOverlays()) {
        updateDrivingLineVolumes();
        addControlPointLines();
        addCheckpointLines();
    }
    if (m_editorView.showsManagerVisuals())
        drawManagerVisuals();
}

// Distance along the master line from the first checkpoint to a sample, negative for samples
// before it. The checkpoint's line position is a fractional sample index: at 10.25 the result is
// the recorded distance from sample 10 to the point, less a quarter of the nominal sample gap.
float TrackRenderer::distanceFromStart(int32_t pointIndex) const
{
    const DrivingLine& line = m_track.getDrivingLines().getMasterLine();
    const kz::DynamicArray<DrivingLine::Sample>& samples = line.getSamples();
    // Also needed by the index clamp below, which has no valid range when there are no samples.
    if (samples.getCount() == 0)
        return 0.0f;
    float reference = 0.0f;
    const kz::List<Checkpoint*>& checkpoints = m_track.getCheckpoints();
    if (checkpoints.getHead() != nullptr) {
        reference = checkpoints.getHead()->m_value->m_linePosition[0];
    } else {
        // Without checkpoints the first control point that has an object is the reference, and
        // failing that sample 0.
        for (const DrivingLine::PointNode* node = line.getControlPoints().getHead(); node != nullptr;
             node = node->m_next)
            if (node->m_value.object != nullptr) {
                reference = float(line.getFirstSampleOf(node));
                break;
            }
    }
    const auto at = [&samples](int32_t i) { return samples[std::clamp(i, 0, samples.getCount() - 1)].distance; };
    const float whole = std::floor(reference);
    const float d = (0.0f - (reference - whole)) * DrivingLine::kNominalSampleGap + (at(pointIndex) - at(int32_t(whole)));
    return std::clamp(d, -kDistanceLimit, kDistanceLimit);
}

// For each control point with an object: a vertical stem from the terrain to above the object, a
// handle along the tangent, and a label with the distance from the first checkpoint. The index
// also counts the skipped points, so a label's id depends on the point's place in the list. The
// points are two-dimensional; their y is the world's z.
void TrackRenderer::addControlPointLines()
{
    const DrivingLine& line = m_track.getDrivingLines().getMasterLine();
    const bool imperial = usesImperialUnits();
    int32_t index = 0;
    for (const DrivingLine::PointNode* node = line.getControlPoints().getHead(); node != nullptr;
         node = node->m_next, ++index) {
        const DrivingLineControlPoint& point = node->m_value;
        auto* object = const_cast<kz::BaseObject*>(point.object);
        if (object == nullptr)
            continue;
        const Vec3 world = getObjectWorldPosition(object, false);
        // 2.1
        const Vec3 foot(point.position.x, terrainHeightAt(point.position.x, point.position.y), point.position.y);
        addLine(kControlPointBatch, foot, Vec3(point.position.x, world.y + kStemTop, point.position.y), kWhite,
                kOverlayWidth);
        // 2.2
        const Vec3 tangent(point.direction.x * point.tangentLength * kHandleShare, 0.0f,
                           point.direction.y * point.tangentLength * kHandleShare);
        const Vec3 centre(world.x, world.y, world.z);
        addLine(kControlPointBatch, centre - tangent, centre + tangent, kWhite, kOverlayWidth);
        // 2.4
        float distance = distanceFromStart(std::min(line.getFirstSampleOf(node), DrivingLine::kMaxSamples));
        // Only the displayed number is converted, to match the imperial text chosen below: 10
        // metres show as about 32.8 feet.
        if (imperial)
            distance *= kFeetPerMetre;
        addOverlayObjectText(overlayUnownedLabelId(index),
                             imperial ? "DISTANCE_FROM_FIRST_CHECKPOINT_IMPERIAL" : "DISTANCE_FROM_FIRST_CHECKPOINT",
                             &distance, 1, world, kOverlayTextScale);
    }
}

// Draws a triangle per lane between the checkpoint's object, its position on that lane, and the
// ceiling height above that position.
void TrackRenderer::addCheckpointLines()
{
    // Bounded by the lines that exist and by the size of the checkpoint's per-line arrays.
    const int32_t lanes = std::min(m_track.getDrivingLines().getLineCount(), int32_t(Checkpoint::kLines));
    for (const Checkpoint* checkpoint : m_track.getCheckpoints()) {
        if (checkpoint->m_object == nullptr || hidesCheckpointLines(checkpoint->m_object))
            continue;
        const Vec3 c = getObjectWorldPosition(checkpoint->m_object, false);
        for (int32_t i = 0; i < lanes; ++i) {
            const Vec3 e = checkpoint->getLinePosition(i, true);
            const Vec3 top(e.x, checkpoint->m_ceilingHeight[i], e.z);
            addLine(kCheckpointBatch, c, e, kWhite, kOverlayWidth);
            addLine(kCheckpointBatch, c, top, kWhite, kOverlayWidth);
            addLine(kCheckpointBatch, e, top, kWhite, kOverlayWidth);
        }
    }
}

// ---- What the overlays ask of the game ----

TrackRenderer::EditorView TrackRenderer::readEditorView() const
{
    EditorView view;
    const Editor* editor = Editor::current();
    view.editorState = currentGameState() == WorldContext::KindEditor && editor != nullptr;
    // Past this point the editor is known to exist. Outside the editor state the remaining fields
    // keep their defaults.
    if (!view.editorState)
        return view;
    view.testDriving = editor->getStateType() == EditorState::TypeTestDrive;
    view.screenshot = editor->getMode() == Editor::ModeScreenshot;
    view.iconsVisible = editor->isDebugIconVisible();
    view.brightness = editor->getDrivingLineAlpha();
    return view;
}

// True for a selected object while the simulation is enabled, and for an object in the placement
// group at any time. The cast only serves the lookups, which take a non-const pointer.
bool TrackRenderer::hidesCheckpointLines(const kz::BaseObject* object) const
{
    Editor* editor = Editor::current();
    if (editor == nullptr)
        return false;
    auto* member = const_cast<kz::BaseObject*>(object);
    return (editor->isSimulationEnabled() && editor->getSelection().contains(member)) ||
           editor->getPlacementGroup().contains(member);
}

// Without loaded options the units are metric.
bool TrackRenderer::usesImperialUnits() const
{
    const OptionsHandler* options = PlayerProfileData::gameOptions();
    return options != nullptr && options->m_units == 1;
}

float TrackRenderer::terrainHeightAt(float x, float z) const
{
    const float height = m_track.getTerrainHeight(Vec3(x, 0.0f, z), true);
    // Without terrain the stems stand on the world's floor.
    return height == std::numeric_limits<float>::lowest() ? 0.0f : height;
}

// Copies at most three values into the form that the formatted text takes, so the caller's array
// need only live for this call. It must hold count values; a negative count is treated as none.
void TrackRenderer::addOverlayObjectText(int32_t owner, const char* textId, const float* values, int32_t count,
                                         const Vec3& position, float scale)
{
    OverlayValues held;
    held.count = std::clamp(count, 0, 3);
    for (int32_t i = 0; i < held.count; ++i)
        held.values[i] = values[i];
    addOverlayFormattedText(position, scale, owner, textId, held);
}

// Asks each part of the track in turn to show its own editor visuals, passing over those that the
// track does not have.
void TrackRenderer::drawManagerVisuals()
{
    // The editor's own labels; the frame is an editor frame outside the screenshot mode, in a test
    // drive only with the debug icons shown (showsManagerVisuals).
    if (Editor* editor = Editor::current())
        editor->showSkillGameLabels();
    if (GlueGroupManager* glue = m_track.getGlueGroupManager())
        glue->drawGlueLines();
    // The game's trigger system, when it is this track's.
    TriggerSystemManager* triggers = TriggerSystemManager::current();
    if (triggers != nullptr && &triggers->getTrack() == &m_track)
        triggers->drawEditorLinks();
    if (const PhysicsConnectionManager* connections = m_track.getPhysicsConnectionManager())
        connections->drawDebugLines();
    if (const ForceObjectManager* forces = m_track.getForceObjectManager())
        forces->drawTargetLines();
    if (const AreaForceManager* areaForces = m_track.getAreaForceManager())
        areaForces->drawLinks();
    if (const AreaConditionManager* conditions = m_track.getAreaConditionManager())
        conditions->drawTargetLines();
    if (const TerrainModificationManager* stamps = m_track.getTerrainModificationManager())
        stamps->drawDebug();
    if (CameraObjectManager* cameras = m_track.getCameraObjectManager())
        cameras->drawVisualizations();
    if (PhysicsActivationObject* activation = m_track.getPhysicsActivation())
        activation->drawEditorLink();
    if (SoundObjectManager* sounds = m_track.getSoundObjectManager())
        sounds->drawNames();
    drawParticleEmitterNames();
}

// The listed emitters whose definition asks for a label (flag 0x2000) show their localised name at
// their place, size 3.5. The list changes only at a prepare, so this prepare-time read is safe.
void TrackRenderer::drawParticleEmitterNames() const
{
    constexpr uint32_t kLabelledDefinition = 0x2000;
    constexpr float kNameSize = 3.5f;
    for (const kz::Ref<kz::BaseObject>& held : m_emitters) {
        kz::BaseObject* emitter = held.get();
        if ((object_group::definitionFlagsOf(emitter) & kLabelledDefinition) == 0)
            continue;
        addOverlayText(getObjectWorldPosition(emitter, false), kNameSize, overlayLabelId(emitter, 0),
                       ObjectProperty::getObjectNameKey(emitter).getData());
    }
}
