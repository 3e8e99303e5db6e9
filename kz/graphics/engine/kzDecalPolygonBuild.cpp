/*
 * Turns the polygons of a decal into one indexed triangle mesh, flat in x and z.
 * DecalPolygonData::rebuild takes the shared BuildState under its lock and, polygon by polygon,
 * fills the outline through the GLU tessellator, whose callbacks append to that state, and adds
 * edge bands or open paths with buildBand. A polygon that overflows or gives values that are not
 * finite is rolled back to its mark. What remains is copied into vertices and triangles with their
 * rectangles, then welded, and its texture coordinates are shifted towards zero.
 */
#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numeric>
#include <unordered_set>
#include <vector>

#include "kz/base/kzLogSink.h"
#include "kz/graphics/engine/kzDecalPolygonData.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzTexture.h"
#include "kz/thread/kzMutex.h"

namespace kz::graphics::engine {

namespace {

// Texels per unit of texture space: a texture 256 wide gives 48 / 256 = 0.1875 texture widths per
// unit in textureScaleOf.
constexpr float kBaseTextureScale = 48.0f;
constexpr float kWeldTolerance = 0.001f;
// Rectangles start empty at any distance from the origin, not only within +-65535.
constexpr float kBoundsStart = std::numeric_limits<float>::max();

// A vertex while it is built: world position, texture coordinates, colour.
struct BuildVertex {
    // The three arrays are also walked as one run of floats: onCombine blends all nine and
    // finiteSince tests the first five, position and uv. Keep this order; the assertion below
    // refuses padding.
    float position[3] = {0.0f, 0.0f, 0.0f};
    float uv[2] = {0.0f, 0.0f};
    float colour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};
constexpr int kBuildFloats = 9;
static_assert(sizeof(BuildVertex) == kBuildFloats * sizeof(float));

float* floatsOf(BuildVertex& vertex)
{
    return vertex.position;
}

const float* floatsOf(const BuildVertex& vertex)
{
    return vertex.position;
}

// The scratch space every build shares, under one recursive lock. The tessellator keeps pointers
// to the input vertices it is given and to those the combine callback returns, so input vertices
// live in blocks that never move; the output is copied out and may move.
class BuildState {
public:
    static constexpr int kBlockVertices = 2048;
    // Intersections one polygon may add: past this the tessellator is told it cannot combine, which
    // ends that polygon's output.
    static constexpr int kMaxInputVertices = 4 * DecalPolygonData::kMaxVertices;

    // Where a polygon's output starts, so that a polygon left out can be taken back.
    struct Mark {
        size_t output;
        size_t indices;
    };

    BuildState() : m_lock(thread::Mutex::create(thread::Mutex::TypeRecursive))
    {
        m_output.reserve(kBlockVertices);
        m_indices.reserve(kBlockVertices);
        m_inputBlocks.push_back(std::make_unique<BuildVertex[]>(kBlockVertices));
    }

    thread::Mutex* lock() const { return m_lock.get(); }

    void reset()
    {
        // Clearing keeps the capacity, and the input blocks stay allocated, so later builds reuse
        // the memory.
        m_output.clear();
        m_indices.clear();
        m_inputCount = 0;
    }
    // The polygon starts: its input and its failure flags are its own.
    Mark startPolygon()
    {
        // Input slots are handed out again from the first, so no pointer to the previous polygon's
        // inputs may be in use here; onVertex has already copied what was drawn.
        m_inputCount = 0;
        m_overflow = false;
        m_tessellatorFailed = false;
        return Mark{m_output.size(), m_indices.size()};
    }
    void rollBack(const Mark& mark)
    {
        // Cutting both lists is enough, because a polygon's triangles refer to vertices added
        // after its own mark and to no earlier ones.
        m_output.resize(mark.output);
        m_indices.resize(mark.indices);
    }

    // The next input slot, or null when the polygon has used them all.
    BuildVertex* newInput()
    {
        if (m_inputCount >= kMaxInputVertices)
            return nullptr;
        // Input 2048 falls in block 1, place 0. The count grows by one at a time, so one new block
        // is the most that can be lacking.
        const size_t block = static_cast<size_t>(m_inputCount / kBlockVertices);
        if (block == m_inputBlocks.size())
            m_inputBlocks.push_back(std::make_unique<BuildVertex[]>(kBlockVertices));
        // A reused slot still holds old values; it is cleared because onCombine adds into it.
        BuildVertex* vertex = &m_inputBlocks[block][m_inputCount % kBlockVertices];
        ++m_inputCount;
        *vertex = BuildVertex();
        return vertex;
    }

    // False (and the polygon marked as too large) when `count` more vertices do not fit.
    bool roomFor(size_t count)
    {
        // The limit counts the output of the whole build, not of one polygon, since indices run
        // through the whole mesh and addTriangle narrows them to 16 bits. The flag stays set until
        // the next startPolygon.
        if (m_output.size() + count <= static_cast<size_t>(DecalPolygonData::kMaxVertices))
            return true;
        m_overflow = true;
        return false;
    }
    void addOutput(const BuildVertex& vertex) { m_output.push_back(vertex); }
    void addTriangle(size_t a, size_t b, size_t c)
    {
        m_indices.push_back(static_cast<uint16_t>(a));
        m_indices.push_back(static_cast<uint16_t>(b));
        m_indices.push_back(static_cast<uint16_t>(c));
    }
    size_t outputCount() const { return m_output.size(); }
    const std::vector<BuildVertex>& output() const { return m_output; }
    const std::vector<uint16_t>& indices() const { return m_indices; }

    // Whether every vertex since the mark has a finite place and texture coordinates.
    bool finiteSince(const Mark& mark) const
    {
        // Colour is not tested; a bad opacity is caught earlier by hasFinitePoints.
        for (size_t i = mark.output; i < m_output.size(); ++i) {
            const float* values = floatsOf(m_output[i]);
            if (!std::all_of(values, values + 5, [](float value) { return std::isfinite(value); }))
                return false;
        }
        return true;
    }

    // The primitive the tessellator is emitting.
    GLenum m_primitive = 0;
    size_t m_primitiveFirst = 0;
    bool m_overflow = false;
    bool m_tessellatorFailed = false;

private:
    std::unique_ptr<thread::Mutex> m_lock;
    std::vector<BuildVertex> m_output;
    std::vector<uint16_t> m_indices;
    std::vector<std::unique_ptr<BuildVertex[]>> m_inputBlocks;
    int m_inputCount = 0;
};

BuildState& buildState()
{
    // Created on first use and shared by the whole process. buildBand fetches it without locking,
    // so its caller must hold lock(), as rebuild does.
    static BuildState state;
    return state;
}

// ---- Tessellator callbacks (polygon data: the build state) ----

void GLAPIENTRY onBegin(GLenum primitive, void* data)
{
    auto* state = static_cast<BuildState*>(data);
    state->m_primitive = primitive;
    // The vertices of this primitive follow in the output from here on, which lets onEnd work out
    // their indices from two counts.
    state->m_primitiveFirst = state->outputCount();
}

void GLAPIENTRY onVertex(void* vertex, void* data)
{
    auto* state = static_cast<BuildState*>(data);
    if (state->roomFor(1))
        state->addOutput(*static_cast<const BuildVertex*>(vertex));
}

void GLAPIENTRY onEnd(void* data)
{
    auto* state = static_cast<BuildState*>(data);
    // Once vertices have been dropped the count no longer matches the primitive, and rebuild will
    // discard the polygon in any case.
    if (state->m_overflow)
        return;
    const size_t f = state->m_primitiveFirst;
    const size_t n = state->outputCount() - f;
    switch (state->m_primitive) {
    case GL_TRIANGLES:
        // Walks backwards in threes: six vertices from f = 0 give (5, 4, 3) and (2, 1, 0).
        for (size_t i = n; i >= 3; i -= 3)
            state->addTriangle(f + i - 1, f + i - 2, f + i - 3);
        break;
    case GL_TRIANGLE_FAN:
        // Five vertices from f = 0 give (2, 0, 1), (3, 0, 2) and (4, 0, 3). Written as j + 1 < n,
        // the test also holds for n = 0, where n - 1 would wrap.
        for (size_t j = 1; j + 1 < n; ++j)
            state->addTriangle(f + j + 1, f, f + j);
        break;
    case GL_TRIANGLE_STRIP:
        // Four vertices from f = 0 give (2, 0, 1) and (3, 1, 2).
        for (size_t j = 1; j + 1 < n; ++j)
            state->addTriangle(f + j + 1, f + j - 1, f + j);
        break;
    default:
        break;
    }
}

void GLAPIENTRY onCombine(GLdouble position[3], void* vertices[4], GLfloat weights[4], void** out, void* data)
{
    auto* state = static_cast<BuildState*>(data);
    // Called where edges cross or points coincide. The new vertex lives in the input blocks
    // because the tessellator keeps the pointer and hands it back to onVertex later.
    BuildVertex* made = state->newInput();
    *out = made;
    if (made == nullptr)
        return;
    float* target = floatsOf(*made);
    for (int i = 0; i < 4; ++i) {
        // Merging fewer than four vertices leaves null entries.
        if (vertices[i] == nullptr)
            continue;
        const float* source = floatsOf(*static_cast<const BuildVertex*>(vertices[i]));
        // Texture coordinates and colour blend by weight: weights of 0.5 on alphas 1 and 0 give
        // 0.5.
        for (int k = 0; k < kBuildFloats; ++k)
            target[k] += weights[i] * source[k];
    }
    // The tessellator's own crossing point replaces the blended position, so the vertex lies where
    // the sweep placed it.
    for (int k = 0; k < 3; ++k)
        made->position[k] = static_cast<float>(position[k]);
}

void GLAPIENTRY onError(GLenum, void* data)
{
    // The error arrives inside a GLU call, so it is noted here and tessellate reports it once the
    // polygon has ended.
    static_cast<BuildState*>(data)->m_tessellatorFailed = true;
}

Vector3<float> placePoint(const DecalPolygon& polygon, const DecalPoint& point)
{
    // Outlines are two-dimensional: the point's y becomes local z, and local y is 0 before the
    // placement.
    return polygon.m_placement.transformVector(Vector3<float>(point.x, 0.0f, point.y));
}

void setTexture(BuildVertex& vertex, const Matrix<float>& texture, const Vector3<float>& local, float scale)
{
    const Vector3<float> mapped = texture.transformVector(local);
    vertex.uv[0] = mapped.x * scale;
    vertex.uv[1] = mapped.z * scale;
}

void setColour(BuildVertex& vertex, const float (&colour)[4], float alphaFactor)
{
    std::copy(colour, colour + 3, vertex.colour);
    vertex.colour[3] = colour[3] * alphaFactor;
}

bool hasFinitePoints(const DecalPolygon& polygon)
{
    return std::all_of(polygon.m_points.begin(), polygon.m_points.end(), [](const DecalPoint& point) {
        return std::isfinite(point.x) && std::isfinite(point.y) && std::isfinite(point.widthFactor) &&
               std::isfinite(point.opacity);
    });
}

// The tessellator's sweep has no defined result for what is refused here; the polygon is left out
// and said once in its life, as an edited decal is rebuilt on every move.
void refuse(const DecalPolygon& polygon, size_t index, const char* reason)
{
    if (polygon.m_buildRefusalLogged)
        return;
    // Set on the decal's own polygon. rebuild therefore passes the stored one, never the smoothed
    // copy, whose flag would be lost with it.
    polygon.m_buildRefusalLogged = true;
    KZ_LOG_WARNING("Decal polygon %d (%d points) left out of its mesh: %s\n", static_cast<int>(index),
                   static_cast<int>(polygon.m_points.size()), reason);
}

// The filled outline through the tessellator; false when its sweep failed or its input was refused.
bool tessellate(GLUtesselator* tessellator, BuildState& state, const DecalPolygon& polygon, float scale)
{
    if (polygon.m_points.size() > static_cast<size_t>(DecalPolygonData::kMaxVertices)) {
        // Marked as an overflow so that rebuild gives the vertex limit as the reason and not a
        // shape that is not finite.
        state.m_overflow = true;
        return false;
    }
    // Inputs are gathered before gluTessBeginPolygon, so the early return below leaves no polygon
    // open in the tessellator.
    std::vector<BuildVertex*> inputs;
    inputs.reserve(polygon.m_points.size());
    for (const DecalPoint& point : polygon.m_points) {
        BuildVertex* vertex = state.newInput();
        const Vector3<float> world = placePoint(polygon, point);
        // Finite points can still overflow on their way through the placement.
        if (vertex == nullptr || !std::isfinite(world.x) || !std::isfinite(world.y) || !std::isfinite(world.z))
            return false;
        vertex->position[0] = world.x;
        vertex->position[1] = world.y;
        vertex->position[2] = world.z;
        // Mapped from the local point and not the world position, so the texture moves and turns
        // with the placement.
        setTexture(*vertex, polygon.m_textureMatrix, Vector3<float>(point.x, 0.0f, point.y), scale);
        setColour(*vertex, polygon.m_colour, point.opacity);
        inputs.push_back(vertex);
    }
    gluTessBeginPolygon(tessellator, &state);
    gluTessBeginContour(tessellator);
    for (BuildVertex* vertex : inputs) {
        GLdouble coordinates[3] = {vertex->position[0], vertex->position[1], vertex->position[2]};
        gluTessVertex(tessellator, coordinates, vertex);
    }
    gluTessEndContour(tessellator);
    gluTessEndPolygon(tessellator);
    // The callbacks have run by now. An overflow in onVertex does not show in this result; rebuild
    // looks at m_overflow itself.
    return !state.m_tessellatorFailed;
}

struct TessellatorHandle {
    GLUtesselator* tessellator;
    // Frees the tessellator on whichever path rebuild leaves. The handle must not be copied, or it
    // would be deleted twice.
    ~TessellatorHandle()
    {
        if (tessellator != nullptr)
            gluDeleteTess(tessellator);
    }
};

GLUtesselator* newTessellator()
{
    GLUtesselator* tessellator = gluNewTess();
    if (tessellator == nullptr)
        return nullptr;
    // Areas enclosed an odd number of times are filled, so a part of the outline that overlaps
    // itself once stays hollow.
    gluTessProperty(tessellator, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_ODD);
    // The _DATA forms pass on the state given to gluTessBeginPolygon. With no edge flag callback
    // set, GLU may emit fans and strips besides plain triangles, which is why onEnd handles the
    // three kinds.
    gluTessCallback(tessellator, GLU_TESS_BEGIN_DATA, reinterpret_cast<_GLUfuncptr>(onBegin));
    gluTessCallback(tessellator, GLU_TESS_VERTEX_DATA, reinterpret_cast<_GLUfuncptr>(onVertex));
    gluTessCallback(tessellator, GLU_TESS_END_DATA, reinterpret_cast<_GLUfuncptr>(onEnd));
    gluTessCallback(tessellator, GLU_TESS_COMBINE_DATA, reinterpret_cast<_GLUfuncptr>(onCombine));
    gluTessCallback(tessellator, GLU_TESS_ERROR_DATA, reinterpret_cast<_GLUfuncptr>(onError));
    return tessellator;
}

float textureScaleOf(const Material* material)
{
    const Texture* texture = material != nullptr ? material->getTexture(0) : nullptr;
    // A width of zero would divide by zero below, so it is treated like a missing texture.
    if (texture == nullptr || texture->getWidth() <= 0)
        return kBaseTextureScale;
    return kBaseTextureScale / static_cast<float>(texture->getWidth());
}

// The polygon's output into the build; false when it is to be left out.
bool buildPolygon(GLUtesselator* tessellator, BuildState& state, const DecalPolygon& polygon, float scale)
{
    const size_t count = polygon.m_points.size();
    // Offset 0 puts both sides one width from the path, a band two widths across. Having nothing
    // to draw still returns true, so no refusal is logged.
    if (polygon.isOpenPath()) {
        // A path of no width draws nothing.
        if (count >= 2 && polygon.m_edgeWidth > 0.0f)
            polygon.buildBand(0.0f, polygon.m_edgeWidth, false, true, polygon.m_colour, polygon.m_colour, scale);
        return true;
    }
    if (count < 3)
        return true;
    if (!tessellate(tessellator, state, polygon, scale))
        return false;
    // Offset -1 leaves one side on the outline in full colour and puts the other two widths away
    // with alpha 0, which gives the fill a soft edge.
    if (polygon.m_edgeWidth > 0.0f) {
        float faded[4] = {polygon.m_colour[0], polygon.m_colour[1], polygon.m_colour[2], 0.0f};
        polygon.buildBand(-1.0f, polygon.m_edgeWidth, true, false, faded, polygon.m_colour, scale);
    }
    return true;
}

} // namespace

// Lays a strip of quads along the points. Pass 0 walks them forwards and pass 1 backwards, so the
// same perpendicular formula yields opposite sides, and the single list can be paired from its two
// ends. endOffset shifts how the width is shared between the sides; colourA belongs to pass 0 and
// colourB to pass 1. alongLength runs the texture along the strip instead of mapping it by
// position. Width must be above zero, as it is a divisor.
void DecalPolygon::buildBand(float endOffset, float width, bool closed, bool alongLength, const float (&colourA)[4],
                             const float (&colourB)[4], float textureScale) const
{
    BuildState& state = buildState();
    const size_t count = m_points.size();
    if (count == 0)
        return;
    const Matrix<float> toLocal = m_placement.getInverseAffine();
    // A closed walk visits its first point again at the end, which gives the closing segment its
    // far corners.
    const size_t steps = closed ? count + 1 : count;
    // The point at a step of a walk, forwards (pass 0) or backwards (pass 1).
    auto pointAt = [&](int pass, long step) -> size_t {
        if (closed) {
            const long n = static_cast<long>(count);
            // The second modulo handles step -1: with four points, -1 becomes 3. Pass 0 then
            // visits 0, 1, 2, 3, 0 and pass 1 visits 0, 3, 2, 1, 0.
            const long wrapped = ((step % n) + n) % n;
            return static_cast<size_t>(pass == 0 ? wrapped : (n - wrapped) % n);
        }
        return static_cast<size_t>(pass == 0 ? step : static_cast<long>(count) - 1 - step);
    };
    auto perpendicular = [](const Vector3<float>& d) { return Vector3<float>(-d.z, 0.0f, d.x); };
    auto direction = [](const Vector3<float>& d) {
        const float length = d.getLength();
        return length > 0.0f ? d * (1.0f / length) : Vector3<float>();
    };

    std::vector<BuildVertex> list;
    list.reserve(64);
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t step = 0; step < steps; ++step) {
            const long at = static_cast<long>(step);
            const DecalPoint& point = m_points[pointAt(pass, at)];
            const Vector3<float> p = placePoint(*this, point);
            const bool first = !closed && step == 0;
            const bool last = !closed && step + 1 == steps;
            const Vector3<float> previous = first ? p : placePoint(*this, m_points[pointAt(pass, at - 1)]);
            const Vector3<float> next = last ? p : placePoint(*this, m_points[pointAt(pass, at + 1)]);
            // A point equal to a neighbour has no direction on that side. The test is symmetric,
            // so both passes skip the same points and their vertices still pair up.
            if ((!first && p == previous) || (!last && p == next))
                continue;
            const Vector3<float> in = direction(p - previous);
            const Vector3<float> out = direction(next - p);
            // The sum of both perpendiculars points along the corner's bisector. Where the path
            // turns straight back they cancel, and the offset is zero.
            Vector3<float> offset = direction(perpendicular(in) + perpendicular(out));
            float bend = in.dotProduct(out);
            float alphaFactor = 1.0f;
            if (first || last) {
                // An end has one neighbour, so the offset follows its single segment. The alpha of
                // 0 fades open paths out at both ends.
                offset = perpendicular(first ? out : in);
                bend = 1.0f;
                alphaFactor = 0.0f;
            }
            // Corners are pushed out further: straight on gives 1, a right angle 1.5. The second
            // factor is 1 on both passes for offset 0, and 2 then 0 for offset -1.
            const float factor = ((1.0f - bend) * 0.5f + 1.0f) * std::fabs(2.0f * pass - 1.0f + endOffset);
            const Vector3<float> placed = p + offset * (m_edgeScale * factor * point.widthFactor * width);
            BuildVertex vertex;
            vertex.position[0] = placed.x;
            vertex.position[1] = placed.y;
            vertex.position[2] = placed.z;
            // Going back to local space gives the mapping tessellate uses, so the texture runs on
            // from the fill into its edge.
            if (!alongLength)
                setTexture(vertex, m_textureMatrix, toLocal.transformVector(placed), textureScale);
            setColour(vertex, pass == 0 ? colourA : colourB, alphaFactor * point.opacity);
            list.push_back(vertex);
        }
    }

    // Each segment pairs a vertex of pass 0 with its opposite of pass 1 at both of its ends; points
    // skipped as repeats can leave too few for that.
    const size_t total = list.size();
    const size_t segments = closed ? count : count - 1;
    // Keeps the corner indices inside the list: the largest is i + 1 = segments, and total - 2 - i
    // must not drop below zero.
    if (total < segments + 1)
        return;
    auto at = [&](size_t index) {
        const float* position = list[index].position;
        return Vector3<float>(position[0], position[1], position[2]);
    };
    // Texture lengths per world unit: a width of 3 and a scale of 0.2 give 15 x 0.2 / 6 = 0.5.
    const float lengthScale = 15.0f * textureScale / (2.0f * width);
    float length = 0.0f;
    for (size_t i = 0; i < segments; ++i) {
        // Stopping here leaves half a band behind, but the flag set by roomFor makes rebuild take
        // back the whole polygon.
        if (!state.roomFor(4))
            return;
        // With three open points the list holds six vertices: segment 0 joins 0, 5, 1, 4 and
        // segment 1 joins 1, 4, 2, 3.
        const size_t corners[4] = {i, total - 1 - i, i + 1, total - 2 - i};
        BuildVertex quad[4];
        for (int k = 0; k < 4; ++k)
            quad[k] = list[corners[k]];
        if (alongLength) {
            const float before = length * lengthScale;
            const float side = (at(corners[2]) - at(corners[0])).getLength();
            const float opposite = (at(corners[3]) - at(corners[1])).getLength();
            // The sides differ in length at bends, so their mean advances the texture and both
            // sides keep the same coordinate.
            length += (side + opposite) * 0.5f;
            const float after = length * lengthScale;
            const float coordinates[4][2] = {{0.0f, before}, {1.0f, before}, {0.0f, after}, {1.0f, after}};
            for (int k = 0; k < 4; ++k)
                setTexture(quad[k], m_textureMatrix, Vector3<float>(coordinates[k][0], 0.0f, coordinates[k][1]), 1.0f);
        }
        const size_t m = state.outputCount();
        for (const BuildVertex& vertex : quad)
            state.addOutput(vertex);
        // The two triangles share the diagonal from m + 1 to m + 2.
        state.addTriangle(m, m + 2, m + 1);
        state.addTriangle(m + 1, m + 3, m + 2);
    }
}

void DecalPolygonData::rebuild()
{
    if (!m_dirty)
        return;
    BuildState& state = buildState();
    thread::LockGuard hold(state.lock());
    m_dirty = false;
    state.reset();
    TessellatorHandle handle{newTessellator()};
    if (handle.tessellator == nullptr) {
        KZ_LOG_ERROR("No polygon tessellator: the decal keeps its old mesh\n");
        // Marked dirty again so that the next call retries; the old vertices and triangles have
        // not been touched yet.
        m_dirty = true;
        return;
    }
    m_textureScale = textureScaleOf(m_material.get());

    for (size_t index = 0; index < m_polygons.size(); ++index) {
        const DecalPolygon& stored = *m_polygons[index];
        if (!hasFinitePoints(stored)) {
            refuse(stored, index, "a point is not a finite number");
            continue;
        }
        DecalPolygon smoothed;
        const DecalPolygon* polygon = &stored;
        // Smoothing works on a copy, so the stored points stay as they were and repeated rebuilds
        // do not smooth them further.
        if (stored.m_smoothingPasses > 0) {
            smoothed = stored;
            for (int pass = 0; pass < stored.m_smoothingPasses; ++pass)
                smoothed.subdivide(0.5f);
            polygon = &smoothed;
        }
        float scale = m_textureScale;
        // Texture coordinates come from local space and would stretch with the placement. At a
        // placement scale of 2, 0.1875 becomes 0.375 per local unit, which is 0.1875 per world
        // unit again.
        if ((polygon->m_flags & DecalPolygon::FlagScaleTexture) != 0)
            scale *= polygon->m_placement.getMaxScale();

        const BuildState::Mark mark = state.startPolygon();
        const bool built = buildPolygon(handle.tessellator, state, *polygon, scale);
        const char* reason = nullptr;
        // Overflow is asked first, because it can also make buildPolygon return false and would
        // then be given the wrong reason.
        if (state.m_overflow)
            reason = "its mesh would pass 65536 vertices";
        else if (!built || !state.finiteSince(mark))
            reason = "its placement or shape gives no finite mesh";
        if (reason != nullptr) {
            state.rollBack(mark);
            refuse(stored, index, reason);
        }
    }

    m_vertices.clear();
    m_vertices.reserve(state.output().size());
    for (const BuildVertex& built : state.output()) {
        // The height is dropped here: the mesh is kept in x and z.
        DecalVertex vertex;
        vertex.x = built.position[0];
        vertex.z = built.position[2];
        vertex.u = built.uv[0];
        vertex.v = built.uv[1];
        std::copy(built.colour, built.colour + 4, vertex.colour);
        m_vertices.push_back(vertex);
    }

    float minX = kBoundsStart, minZ = kBoundsStart, maxX = -kBoundsStart, maxZ = -kBoundsStart;
    m_triangles.clear();
    const std::vector<uint16_t>& indices = state.indices();
    m_triangles.reserve(indices.size() / 3);
    for (size_t i = 0; i + 2 < indices.size(); i += 3) {
        DecalTriangle triangle;
        float low[2] = {kBoundsStart, kBoundsStart};
        float high[2] = {-kBoundsStart, -kBoundsStart};
        for (int k = 0; k < 3; ++k) {
            triangle.index[k] = indices[i + static_cast<size_t>(k)];
            const DecalVertex& vertex = m_vertices[triangle.index[k]];
            low[0] = std::min(low[0], vertex.x);
            low[1] = std::min(low[1], vertex.z);
            high[0] = std::max(high[0], vertex.x);
            high[1] = std::max(high[1], vertex.z);
        }
        triangle.minX = low[0];
        triangle.minZ = low[1];
        triangle.width = high[0] - low[0];
        triangle.depth = high[1] - low[1];
        // The bounds grow from triangles and not from the vertex list, so a vertex no triangle
        // uses does not widen them.
        minX = std::min(minX, low[0]);
        minZ = std::min(minZ, low[1]);
        maxX = std::max(maxX, high[0]);
        maxZ = std::max(maxZ, high[1]);
        m_triangles.push_back(triangle);
    }
    // An empty mesh covers nothing rather than an inverted rectangle.
    if (m_triangles.empty())
        minX = minZ = maxX = maxZ = 0.0f;
    m_bounds[0] = minX;
    m_bounds[1] = minZ;
    m_bounds[2] = maxX - minX;
    m_bounds[3] = maxZ - minZ;

    weldVertices();
    recentreTexture();
    dropMesh();
    updateCentre();
    float radiusSQ = 0.0f;
    for (const DecalVertex& vertex : m_vertices) {
        const float dx = vertex.x - m_centre[0];
        const float dz = vertex.z - m_centre[1];
        radiusSQ = std::max(radiusSQ, dx * dx + dz * dz);
    }
    // Squares are compared in the loop and the root is taken once, for the vertex farthest from
    // m_centre.
    m_radius = std::sqrt(radiusSQ);
}

// Merges vertices that lie together in x and z, whatever their texture coordinates and colour,
// then redirects the triangles and drops those that collapsed or repeat. The rectangles worked out
// in rebuild are carried over as they are.
void DecalPolygonData::weldVertices()
{
    if (m_vertices.empty())
        return;
    std::vector<uint32_t> order(m_vertices.size());
    std::iota(order.begin(), order.end(), 0u);
    // Sorting by x and then z brings equal positions together. Being stable, it keeps output order
    // among them, so a fill vertex wins over the band vertex its polygon added later.
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        const DecalVertex& va = m_vertices[a];
        const DecalVertex& vb = m_vertices[b];
        return va.x != vb.x ? va.x > vb.x : va.z > vb.z;
    });
    std::vector<uint32_t> remap(m_vertices.size());
    std::vector<DecalVertex> unique;
    const DecalVertex* before = nullptr;
    for (uint32_t index : order) {
        const DecalVertex& vertex = m_vertices[index];
        // Compared with the previous vertex in the order, not with the one kept, so x values of
        // 0.0016, 0.0008 and 0 at the same z chain into one vertex.
        if (before == nullptr || std::fabs(vertex.x - before->x) > kWeldTolerance ||
            std::fabs(vertex.z - before->z) > kWeldTolerance)
            unique.push_back(vertex);
        remap[index] = static_cast<uint32_t>(unique.size() - 1);
        before = &vertex;
    }

    for (DecalTriangle& triangle : m_triangles) {
        for (uint16_t& index : triangle.index)
            index = static_cast<uint16_t>(remap[index]);
    }
    // Of triangles over the same three vertices the last one stays.
    std::vector<bool> keep(m_triangles.size(), false);
    std::unordered_set<uint64_t> later;
    // Runs from the back so that the first insertion of a key belongs to the last of the repeated
    // triangles.
    for (size_t i = m_triangles.size(); i-- > 0;) {
        uint16_t sorted[3] = {m_triangles[i].index[0], m_triangles[i].index[1], m_triangles[i].index[2]};
        std::sort(sorted, sorted + 3);
        // Two equal corners mean that welding left no area.
        if (sorted[0] == sorted[1] || sorted[1] == sorted[2])
            continue;
        // Sorted 16-bit indices take separate bit ranges, so equal keys mean the same three
        // vertices in whatever order.
        const uint64_t key = uint64_t{sorted[0]} << 32 | uint64_t{sorted[1]} << 16 | sorted[2];
        keep[i] = later.insert(key).second;
    }
    std::vector<DecalTriangle> kept;
    kept.reserve(m_triangles.size());
    // Copying forwards keeps the drawing order of the triangles that remain.
    for (size_t i = 0; i < m_triangles.size(); ++i) {
        if (keep[i])
            kept.push_back(m_triangles[i]);
    }
    m_vertices = std::move(unique);
    m_triangles = std::move(kept);
}

// Moves the mesh's texture coordinates by whole numbers. Their fractions stay, so a repeating
// texture looks the same while the values become small: a mean u of 3.7 is shifted by 4.
void DecalPolygonData::recentreTexture()
{
    if (m_vertices.empty())
        return;
    // Summed in double, as many floats added together would lose their low digits.
    double sumU = 0.0;
    double sumV = 0.0;
    for (const DecalVertex& vertex : m_vertices) {
        sumU += vertex.u;
        sumV += vertex.v;
    }
    const double count = static_cast<double>(m_vertices.size());
    auto whole = [](double mean) { return mean > 0.0 ? std::floor(mean + 0.5) : std::floor(mean - 0.5); };
    const float shiftU = static_cast<float>(whole(sumU / count));
    const float shiftV = static_cast<float>(whole(sumV / count));
    for (DecalVertex& vertex : m_vertices) {
        vertex.u -= shiftU;
        vertex.v -= shiftV;
    }
}

} // namespace kz::graphics::engine
