// The editor's driving-line projection: tall boxes along the driving lines mark, in the stencil, the
// scene pixels that lie inside them, and a full-screen pass tints the marked pixels per category.

#include "Source/gameplay/drivingline/tDrivingLineSet.h"
#include "Source/gameplay/render/tTrackRenderer.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/graphics/engine/kzSceneRendererDeferredX.h"
#include "kz/graphics/kzGraphicsBackEnd.h"
#include "kz/graphics/kzIndexBuffer.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzPolygonMesh.h"
#include "kz/graphics/kzRenderer.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzVertexBuffer.h"
#include "kz/system/kzServiceRegistry.h"

#include <cmath>

using kz::graphics::engine::SceneRendererDeferredX;

namespace driving_lines {

using LinePoint = kz::Vector2<float>;

// Category 0 is the wide blue band under every segment; 1 fine, 2 not drivable, 3 without key.
constexpr int32_t kCategoryCount = 4;
// Both widths are full widths: buildDrivingLineVolume moves half of the value to each side of the
// walk, so 0.7 reaches 0.35 to either side.
constexpr float kWideBand = 0.7f;
constexpr float kNarrowBand = 0.12f;
constexpr float kFillColours[kCategoryCount][4] = {
    {0.099f, 0.099f, 0.198f, 0.0f},
    {0.25f, 0.5f, 0.25f, 0.0f},
    {0.5f, 0.0f, 0.0f, 0.0f},
    {0.35f, 0.5f, 0.0f, 0.0f},
};
// A walked point stays when the straight way from the last kept point is this much shorter than
// the path walked: points on a straight stretch are dropped.
constexpr double kStraightTolerance = 5e-5;
constexpr int32_t kIndicesPerPair = 18;
constexpr int32_t kVertexFloats = 3;

// The tests run in order, so 2 wins over 3: a point with smooth 0 is category 2 even when its
// object is null as well. Category 0 is never returned, because buildDrivingLineVolume takes every
// segment for it without asking here.
int32_t categoryOf(const DrivingLine& line, const DrivingLine::PointNode* node)
{
    const DrivingLineControlPoint& point = node->m_value;
    if (point.smooth == 0 || line.getStatus() != DrivingLine::StatusUsable)
        return 2;
    const bool last = node->m_next == nullptr;
    // A key is needed at both ends of the segment, and the first and last points of a line end up
    // here whatever their keys. Testing last before the next node's object keeps the null m_next
    // from being read.
    if (point.object == nullptr || node->m_prev == nullptr || last || node->m_next->m_value.object == nullptr)
        return 3;
    return 1;
}

// The points of one segment's walk: its own, and the first of the next segment so that the band
// reaches it; limited to room points.
int32_t gatherWalk(const DrivingLine::PointNode* node, int32_t room, kz::DynamicArray<LinePoint>& walk)
{
    walk.clear();
    const kz::DynamicArray<LinePoint>& own = node->m_value.samples;
    for (int32_t i = 0; i < own.getCount() && walk.getCount() < room; ++i)
        walk.pushBack(own[i]);
    // When room has already cut the segment's own samples short, the joining point is left out
    // too, so the returned count never exceeds room.
    const DrivingLine::PointNode* next = node->m_next;
    if (next != nullptr && next->m_value.samples.getCount() > 0 && walk.getCount() < room)
        walk.pushBack(next->m_value.samples[0]);
    return walk.getCount();
}

// The walk's direction at point i: towards the next point, or from the previous one at the end
// (so the last box keeps the band's width); zero for coinciding points.
LinePoint directionAt(const kz::DynamicArray<LinePoint>& walk, int32_t i)
{
    LinePoint d = i + 1 < walk.getCount() ? walk[i + 1] - walk[i] : (i > 0 ? walk[i] - walk[i - 1] : LinePoint());
    const float length = std::sqrt(d.x * d.x + d.y * d.y);
    // Coinciding points have length 0; dividing by it would put NaN into the corner positions.
    return length > 0.0f ? LinePoint(d.x / length, d.y / length) : LinePoint();
}

// The indices of the walk's kept points: the first, the last, and every bend.
void keepBends(const kz::DynamicArray<LinePoint>& walk, kz::DynamicArray<int32_t>& kept)
{
    kept.clear();
    double path = 0.0;
    int32_t last = 0;
    for (int32_t i = 0; i < walk.getCount(); ++i) {
        if (i > 0) {
            const double dx = double(walk[i].x) - walk[i - 1].x, dz = double(walk[i].y) - walk[i - 1].y;
            // The path is summed over every walked point, dropped ones included, and starts again
            // from 0 at each kept point, so it always covers the same stretch as the straight
            // distance from last.
            path += std::sqrt(dx * dx + dz * dz);
        }
        const double sx = double(walk[i].x) - walk[last].x, sz = double(walk[i].y) - walk[last].y;
        const double straight = std::sqrt(sx * sx + sz * sz);
        if (i == 0 || i + 1 == walk.getCount() || std::fabs(straight - path) >= kStraightTolerance) {
            kept.pushBack(i);
            last = i;
            path = 0.0;
        }
    }
}

// Writes the triangle when the index list has room for it.
struct TriangleWriter {
    uint16_t* indices;
    int32_t next;
    int32_t end;
    void add(int32_t a, int32_t b, int32_t c)
    {
        // A triangle goes in whole or not at all, so next stays within end and the index count of
        // a range remains a multiple of 3.
        if (next + 3 > end)
            return;
        indices[next++] = uint16_t(a);
        indices[next++] = uint16_t(b);
        indices[next++] = uint16_t(c);
    }
};

// Each box here is a cross-section of four vertices: 0 and 3 at the bottom, 1 and 2 at the top.
// Neighbours are joined by two side faces and the floor, 18 indices per pair, and the two end caps
// add 12. Three cross-sections therefore give 2 * 18 + 12 = 48 indices.
void writeBoxTriangles(TriangleWriter& out, int32_t first, int32_t boxes)
{
    for (int32_t k = 0; k + 1 < boxes; ++k) {
        const int32_t v = first + 4 * k;
        out.add(v, v + 1, v + 5);
        out.add(v + 5, v + 4, v);
        out.add(v + 2, v + 3, v + 7);
        out.add(v + 7, v + 6, v + 2);
        out.add(v + 3, v, v + 7);
        out.add(v + 4, v + 7, v);
    }
    // Without a written cross-section the cap indices would point at vertices that do not belong
    // to this segment.
    if (boxes < 1)
        return;
    out.add(first + 1, first, first + 3);
    out.add(first + 3, first + 2, first + 1);
    // The last cross-section is wound the opposite way to the first, so that both caps face away
    // from the volume.
    const int32_t e = first + 4 * (boxes - 1);
    out.add(e, e + 1, e + 3);
    out.add(e + 2, e + 3, e + 1);
}

} // namespace driving_lines

using namespace driving_lines;

// Appends one category's boxes to buffers shared by all categories. Vertex numbers and index
// positions are absolute within those buffers, so the caller has to pass the running totals as
// firstVertex and firstIndex.
TrackRenderer::DrawRange TrackRenderer::buildDrivingLineVolume(const float* vertexEnd, int32_t triangleCapacity,
                                                               int32_t category, int32_t firstVertex, float* vertices,
                                                               int32_t firstIndex, uint16_t* indices, float width)
{
    DrawRange range;
    range.category = category;
    range.firstIndex = firstIndex;
    // The end is the capacity of the whole index buffer, not of this category, because next also
    // counts from the start of the buffer.
    TriangleWriter triangles{indices, firstIndex, triangleCapacity * 3};
    float* write = vertices + size_t(firstVertex) * kVertexFloats;
    int32_t vertex = firstVertex;
    // Counts walked points before bends are picked out, and starts at 0 for each category, so one
    // category does not use up another's limit.
    int32_t taken = 0;
    kz::DynamicArray<LinePoint> walk(64);
    kz::DynamicArray<int32_t> kept(16);
    const DrivingLineSet& set = m_track.getDrivingLines();
    for (int32_t l = 0; l < set.getLineCount(); ++l) {
        const DrivingLine* line = set.getLine(l);
        for (const DrivingLine::PointNode* node = line->getControlPoints().getHead(); node != nullptr;
             node = node->m_next) {
            if ((category != 0 && categoryOf(*line, node) != category) || taken > kVolumePointLimit)
                continue;
            if (node->m_value.samples.getCount() < 2)
                continue;
            // The room is one more than what is left, so taken can reach kVolumePointLimit + 1 at
            // most; the test above then skips all further segments.
            taken += gatherWalk(node, kVolumePointLimit + 1 - taken, walk);
            keepBends(walk, kept);
            const int32_t segmentFirst = vertex;
            int32_t boxes = 0;
            for (const int32_t i : kept) {
                // Checked for a whole cross-section at a time. On a full buffer the loop stops and
                // boxes holds only those written, so the triangles below never refer to missing
                // vertices.
                if (write + 4 * kVertexFloats > vertexEnd)
                    break;
                // The direction comes from the full walk, not from the kept points, so a
                // cross-section is turned towards the very next sample even if that one was
                // dropped.
                const LinePoint d = directionAt(walk, i);
                // The direction turned by 90 degrees and scaled to half the width: d = (1, 0) with
                // width 0.7 gives s = (0, 0.35). The walk's y becomes the third coordinate below,
                // as the second one is height.
                const LinePoint s(-d.y * width * 0.5f, d.x * width * 0.5f);
                const LinePoint p = walk[i];
                const float corners[4][3] = {{p.x - s.x, 0.0f, p.y - s.y},
                                             {p.x - s.x, kVolumeHeight, p.y - s.y},
                                             {p.x + s.x, kVolumeHeight, p.y + s.y},
                                             {p.x + s.x, 0.0f, p.y + s.y}};
                for (const auto& corner : corners)
                    for (const float value : corner)
                        *write++ = value;
                vertex += 4;
                ++boxes;
            }
            writeBoxTriangles(triangles, segmentFirst, boxes);
        }
    }
    range.vertexCount = vertex - firstVertex;
    range.indexCount = triangles.next - firstIndex;
    return range;
}

// Fails while the material manager or the volume shader is missing. updateDrivingLineVolumes then
// returns before it clears the changed flags, so the build is tried again on its next call.
bool TrackRenderer::createVolumeMesh()
{
    auto* materials = kz::getService<kz::graphics::MaterialManager>();
    if (materials == nullptr || m_volumeShader == nullptr)
        return false;
    m_volumeMesh = kz::makeRef<kz::graphics::PolygonMesh>(materials, true);
    if (kz::graphics::VertexBuffer* buffer = m_volumeMesh->getVertexBuffer())
        buffer->allocate(m_volumeShader.get(), kVolumeVertices, 2);
    m_volumeMesh->getIndexBuffer()->resize(kVolumeIndices);
    return true;
}

void TrackRenderer::dropVolumeMesh()
{
    // A null mesh is enough to force a rebuild at the next update, and until then
    // drawDrivingLineProjection skips the ranges that are still listed.
    m_volumeMesh.reset();
}

// Rebuilds all categories together when a line is marked changed, the number of lines differs from
// the last build, or there is no mesh. The count is compared because a removed line can no longer
// report a change itself.
void TrackRenderer::updateDrivingLineVolumes()
{
    DrivingLineSet& set = m_track.getDrivingLines();
    const int32_t lines = set.getLineCount();
    bool dirty = false;
    for (int32_t l = 0; l < lines; ++l)
        dirty = dirty || set.getLine(l)->isChanged();
    // 1.
    if (!dirty && lines == m_volumeLineCount && m_volumeMesh != nullptr)
        return;
    // 2.
    if (m_volumeMesh == nullptr && !createVolumeMesh())
        return;
    // 3.
    for (int32_t l = 0; l < lines; ++l)
        set.getLine(l)->setChanged(0);
    m_volumeLineCount = lines;
    m_drawRanges.clear();
    kz::graphics::VertexBuffer* buffer = m_volumeMesh->getVertexBuffer();
    uint16_t* indices = m_volumeMesh->getIndexBuffer()->lock(kz::graphics::IndexBuffer::LockWrite);
    auto* vertices = buffer != nullptr ? static_cast<float*>(buffer->map(0)) : nullptr;
    if (vertices == nullptr || indices == nullptr) {
        if (vertices != nullptr)
            buffer->unmap();
        return;
    }
    // 4.
    const float* vertexEnd = vertices + size_t(kVolumeVertices) * kVertexFloats;
    int32_t vertexTotal = 0;
    int32_t indexTotal = 0;
    // Categories are packed back to back. If category 0 holds one segment with two cross-sections,
    // it uses 8 vertices and 30 indices, and category 1 starts at vertex 8 and index 30. Category
    // 0 is built first and so has first claim on the space.
    for (int32_t category = 0; category < kCategoryCount; ++category) {
        const DrawRange range =
            buildDrivingLineVolume(vertexEnd, kVolumeIndices / 3, category, vertexTotal, vertices, indexTotal, indices,
                                   category == 0 ? kWideBand : kNarrowBand);
        m_drawRanges.pushBack(range);
        vertexTotal += range.vertexCount;
        indexTotal += range.indexCount;
    }
    // 5.
    m_volumeMesh->getIndexBuffer()->unlock();
    buffer->unmap();
    buffer->setUsedCount(uint32_t(vertexTotal));
}

// Runs mark and fill for one category before starting the next, since all of them use the same
// stencil. Needs the ranges left by updateDrivingLineVolumes.
void TrackRenderer::drawDrivingLineProjection(SceneRendererDeferredX& renderer)
{
    kz::graphics::Renderer* device = renderer.getRenderer();
    if (!m_editorView.showsOverlays() || device == nullptr)
        return;
    for (int32_t category = 0; category < kCategoryCount; ++category) {
        // 1.1
        bool drawn = false;
        for (const DrawRange& range : m_drawRanges) {
            if (range.category != category || range.indexCount <= 0 || m_volumeMesh == nullptr)
                continue;
            // The setup waits for the first range with something to draw, so an empty category
            // costs neither a target switch nor a clear. The clear removes the marks of the
            // category before, which would otherwise be tinted again in this one's colour.
            if (!drawn) {
                renderer.bindDepthOnly(false);
                device->markTargetPass(1);
                device->clear(kz::graphics::ClearStencil, kz::graphics::Colour8(), 1.0f, 0);
                device->bindShader(m_volumeShader.get());
                drawn = true;
            }
            device->drawMesh(m_volumeMesh.get(), uint32_t(range.firstIndex), 0, uint32_t(range.indexCount / 3));
        }
        // 1.2
        if (!drawn || m_fillShader == nullptr || m_fillShader->getRenderer() == nullptr)
            continue;
        renderer.bindGBuffer0(false);
        float colour[4];
        // The editor's brightness scales all four components; the fourth is 0 in the table and
        // stays 0. Category 1 at brightness 0.5 becomes 0.125, 0.25, 0.125, 0.
        for (int32_t c = 0; c < 4; ++c)
            colour[c] = kFillColours[category][c] * m_editorView.brightness;
        m_fillShader->getRenderer()->setupPass(colour, 0);
        device->bindShader(m_fillShader.get());
        m_fillShader->getRenderer()->setupObject(&renderer, nullptr, nullptr, nullptr, 0, 0, 0, 0);
        device->markTargetPass(1);
        device->drawVertices(4, kz::graphics::PrimitiveTriangleStrip);
    }
    // 2.
    renderer.bindGBuffers();
}

// Can be called again to reload: each shader slot is emptied before it is filled, and the old line
// vertex buffer is deleted before a new one is made. Without a material manager everything is left
// as it was.
void TrackRenderer::loadEditorVisuals()
{
    auto* materials = kz::getService<kz::graphics::MaterialManager>();
    if (materials == nullptr)
        return;
    const std::pair<kz::Ref<kz::graphics::Shader>*, const char*> shaders[] = {
        {&m_volumeShader, "shaders/drivingLineVolume.sd"},
        {&m_fillShader, "shaders/drivingLineFill.sd"},
        {&m_lineShader, "shaders/line.sd"},
        {&m_line2dShader, "shaders/line2d.sd"},
        {&m_lineExShader, "shaders/lineEx.sd"},
        {&m_lineExTexShader, "shaders/lineExTex.sd"},
    };
    for (const auto& [slot, name] : shaders) {
        slot->reset();
        *slot = kz::Ref<kz::graphics::Shader>::adopt(materials->getShader(kz::String(name)));
    }
    delete m_lineVertices;
    m_lineVertices = materials->createVertexBuffer();
    // The buffer is allocated against m_lineExShader, so the shader loop has to run first.
    if (m_lineVertices != nullptr)
        m_lineVertices->allocate(m_lineExShader.get(), kLineVertices, 2);
    loadLineBatchMaterials();
}

// Undoes loadEditorVisuals and also drops the volume mesh. With m_volumeShader empty,
// createVolumeMesh refuses to build another until the shaders are loaded again.
void TrackRenderer::releaseEditorVisuals()
{
    dropVolumeMesh();
    m_drawRanges.clear();
    for (kz::Ref<kz::graphics::Shader>* shader :
         {&m_volumeShader, &m_fillShader, &m_lineShader, &m_line2dShader, &m_lineExShader, &m_lineExTexShader})
        shader->reset();
    delete m_lineVertices;
    // Set to null because both this method and loadEditorVisuals delete the pointer; a stale value
    // would be deleted twice.
    m_lineVertices = nullptr;
    // The line materials are only forgotten here, not deleted, unlike the vertex buffer above.
    for (kz::graphics::Material*& material : m_lineMaterials)
        material = nullptr;
}
