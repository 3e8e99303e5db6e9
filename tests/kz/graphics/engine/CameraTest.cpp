/*
 * Checks the camera's lens, view, culling, screen rays, record and copy against values worked out
 * by hand. Cameras here start with new and end with release(), and many come from one helper that
 * sets the lens and brings it up to date. Setters only store values: updateMatrices() turns them
 * into view and projection, and updateFrustum() then turns those into culling planes, so the tests
 * call the two in that order before asking about spheres. A positive field of view gives a
 * perspective lens, while zero or less gives an orthographic one using the rectangle. View space
 * has z forward, and projected depth runs from 0 at near to 1 at far.
 */
#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/scene/kzObjectFactory.h"
#include "kz/graphics/engine/kzSceneObjectKinds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// Named: unity builds put this file beside others with helpers of their own.
namespace camera_test {

using kz::Matrix;
using kz::MemoryStream;
using kz::Quaternion;
using kz::Vector3;
using kz::graphics::engine::Camera;

constexpr float kPi = 3.14159265f;

// Compares each component with an absolute tolerance, so callers working at a large distance scale
// the tolerance themselves. The checks are non-fatal, so one failure still reports the remaining
// components.
void expectNear(const Vector3<float>& actual, const Vector3<float>& expected, float tolerance, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// A camera with near 1, far 100, aspect factor 0.75 and an off-centre rectangle, up to date; posed
// away from the origin and turned towards a point off every axis, or at the origin looking along +z.
Camera* lensCamera(float fieldOfView, bool posed = true)
{
    // The caller owns the returned camera and has to call release() on it.
    auto* camera = new Camera();
    if (posed) {
        camera->setPosition({5.0f, 2.0f, -3.0f});
        camera->lookAt({-4.0f, 7.0f, 20.0f});
    }
    camera->setFieldOfView(fieldOfView);
    camera->setNear(1.0f);
    camera->setFar(100.0f);
    camera->setAspectFactor(0.75f);
    // The order is left, right, bottom, top. The aspect factor of 0.75 shrinks the vertical pair,
    // so the visible range is x from -10 to 14 and y from -3 to 6.
    camera->setOrthoRect(-10.0f, 14.0f, -4.0f, 8.0f);
    // The matrices come first because the frustum is built from them; in the other order the
    // planes would describe the camera before it was posed.
    camera->updateMatrices();
    camera->updateFrustum();
    return camera;
}

// The world point of a point given in the camera's view space.
Vector3<float> worldOf(const Camera& camera, const Vector3<float>& viewPoint)
{
    // The view matrix takes world to view, so its inverse takes view to world. It has to be up to
    // date, which holds for a camera fresh from lensCamera.
    return camera.getView().getInverseAffine().transformVector(viewPoint);
}

TEST(CameraTest, NearAndFarPlanesProjectToDepthZeroAndOne)
{
    // Zero selects the orthographic projection, so both kinds go through the same depth checks.
    for (const float fieldOfView : {kPi / 3.0f, 0.0f}) {
        Camera* camera = lensCamera(fieldOfView);
        // The second offset is multiplied by 100 for the far point, which keeps near and far
        // points on one line through the eye: (0.5, -0.25, 1) and (50, -25, 100). In the
        // orthographic pass x = 50 lies outside the rectangle, which does no harm as only depth is
        // compared.
        for (const Vector3<float>& side : {Vector3<float>(0, 0, 0), Vector3<float>(0.5f, -0.25f, 0)}) {
            const Vector3<float> nearPoint = camera->getView().getInverseAffine().transformVector(
                Vector3<float>(side.x, side.y, 1.0f));
            const Vector3<float> farPoint = worldOf(*camera, Vector3<float>(side.x * 100, side.y * 100, 100.0f));
            EXPECT_NEAR(camera->getViewProjection().transformProjectVector(nearPoint).z, 0.0f, 1e-4f)
                << "field of view " << fieldOfView;
            EXPECT_NEAR(camera->getViewProjection().transformProjectVector(farPoint).z, 1.0f, 1e-4f)
                << "field of view " << fieldOfView;
        }
        camera->release();
    }

    // The orthographic rectangle, scaled vertically by the aspect factor, fills the screen.
    Camera* camera = lensCamera(0.0f);
    // Orthographic depth is linear, so a point at z = 50 lands at (50 - 1) / (100 - 1) = 49/99,
    // about 0.495. The lower edge is at -4 x 0.75 = -3 and the upper one at 8 x 0.75 = 6.
    const Vector3<float> corner = worldOf(*camera, Vector3<float>(-10.0f, -4.0f * 0.75f, 50.0f));
    const Vector3<float> opposite = worldOf(*camera, Vector3<float>(14.0f, 8.0f * 0.75f, 50.0f));
    expectNear(camera->getViewProjection().transformProjectVector(corner), {-1.0f, -1.0f, 49.0f / 99.0f}, 1e-4f,
               "lower left");
    expectNear(camera->getViewProjection().transformProjectVector(opposite), {1.0f, 1.0f, 49.0f / 99.0f}, 1e-4f,
               "upper right");
    camera->release();
}

TEST(CameraTest, LookAtPutsTheTargetOnTheViewAxis)
{
    struct Case {
        Vector3<float> m_position;
        Vector3<float> m_target;
    };
    // The poses include looking backwards along -z and a nearly vertical view, from (1, 1, 1) to
    // (1, -30, 1.5). The half unit in z keeps that one off the up axis, so a side axis can still
    // be found.
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 10}},
        {{0, 0, 0}, {0, 0, -10}},
        {{5, 2, -3}, {-4, 7, 20}},
        {{1, 1, 1}, {1, -30, 1.5f}},
        {{-8, 0, 4}, {20, 0, 4}},
    };
    for (const Case& c : cases) {
        auto* camera = new Camera();
        camera->setPosition(c.m_position);
        camera->lookAt(c.m_target);
        camera->updateMatrices();
        EXPECT_EQ(camera->getTarget(), c.m_target);
        // In view space the target should sit at x = y = 0 with its distance as depth. The
        // tolerance grows with the distance, as rounding error does.
        const float distance = (c.m_target - c.m_position).getLength();
        expectNear(camera->getView().transformVector(c.m_target), {0, 0, distance}, 1e-4f * distance, "target");
        // The side axis stays level: perpendicular to the up vector.
        EXPECT_NEAR(camera->getView().m[1][0], 0.0f, 1e-5f);
        camera->release();
    }

    // Straight above or below (along the up vector), or on the camera itself: the identity.
    for (const Vector3<float>& target : {Vector3<float>(0, 5, 0), Vector3<float>(0, -2, 0), Vector3<float>(0, 0, 0)}) {
        auto* camera = new Camera();
        // Starting from a turned camera shows that lookAt itself writes the identity; otherwise an
        // untouched rotation would pass as well. The position is not set, and the targets count on
        // a new camera standing at the origin.
        camera->setRotation(Quaternion<float>(Vector3<float>(0, 1, 0), 1.0f));
        camera->lookAt(target);
        EXPECT_EQ(camera->getRotation(), Quaternion<float>(0, 0, 0, 1));
        camera->release();
    }
}

TEST(CameraTest, SpheresAreClassifiedAgainstTheFrustum)
{
    // Centres in view space (x right, y up, z forward); near 1, far 100.
    struct Case {
        float m_fieldOfView;
        Vector3<float> m_centre;
        float m_radius;
        int32_t m_expected;
        const char* m_what;
    };
    const float quarter = kPi / 2.0f; // 90 degrees: the side planes are the diagonals x = +-z / aspect
    // For the perspective rows the right plane at z = 50 is at x = 50 / 0.75 = 66.7, and a centre
    // at x = -80 is 8 units outside the left plane, more than its radius of 1. The sphere behind
    // the camera is only about 3.54 from the top and bottom planes, within its radius of 4, so the
    // near plane has to reject it. The orthographic rows at y = 6.5 and y = -3.5 would be inside
    // the unscaled rectangle, so they show that the aspect factor is applied.
    const Case cases[] = {
        {quarter, {0, 0, 50}, 1, Camera::kInside, "well inside"},
        {quarter, {0, 0, 200}, 1, Camera::kOutside, "beyond far"},
        {quarter, {0, 0, 100}, 0, Camera::kInside, "on the far distance, no radius"},
        {quarter, {0, 0, 100}, 1, Camera::kIntersecting, "across the far distance"},
        {quarter, {0, 0, 0.5f}, 1, Camera::kIntersecting, "across the eye plane"},
        {quarter, {0, 0, -5}, 4, Camera::kOutside, "behind the camera, side planes would admit it"},
        {quarter, {50 / 0.75f, 0, 50}, 1, Camera::kIntersecting, "on the right plane"},
        {quarter, {-80, 0, 50}, 1, Camera::kOutside, "left of the left plane"},
        {quarter, {0, 49, 50}, 2, Camera::kIntersecting, "on the top plane"},
        {quarter, {0, -70, 50}, 1, Camera::kOutside, "below"},
        // Orthographic: x in [-10, 14], y in [-4, 8] x 0.75 = [-3, 6]; neither centred on the eye.
        {0.0f, {0, 0, 50}, 1, Camera::kInside, "well inside"},
        {0.0f, {13.5f, 0, 50}, 1, Camera::kIntersecting, "across the right side"},
        {0.0f, {-10.5f, 0, 50}, 1, Camera::kIntersecting, "across the left side"},
        {0.0f, {-12, 0, 50}, 1, Camera::kOutside, "left of the rectangle"},
        {0.0f, {5, 5.5f, 50}, 0.25f, Camera::kInside, "high up, inside"},
        {0.0f, {0, 6.5f, 50}, 0.25f, Camera::kOutside, "above"},
        {0.0f, {0, -3.5f, 50}, 0.25f, Camera::kOutside, "below"},
        {0.0f, {0, 0, 100}, 0, Camera::kInside, "on the far distance, no radius"},
        {0.0f, {0, 0, 102}, 1, Camera::kOutside, "beyond far"},
        {0.0f, {0, 0, 1}, 0.5f, Camera::kIntersecting, "across near"},
        {0.0f, {0, 0, -1}, 1, Camera::kOutside, "before near"},
        // Below zero counts as orthographic too.
        {-1.0f, {13.5f, 0, 50}, 1, Camera::kIntersecting, "negative field of view, across the right side"},
        {-1.0f, {0, 0, -1}, 1, Camera::kOutside, "negative field of view, before near"},
    };
    for (const Case& c : cases) {
        // Once at the origin looking along +z, once posed.
        for (const bool posed : {false, true}) {
            Camera* camera = lensCamera(c.m_fieldOfView, posed);
            // With the camera at the origin looking along +z, world and view coordinates are the
            // same, so the centre is used as it stands.
            const Vector3<float> centre = posed ? worldOf(*camera, c.m_centre) : c.m_centre;
            // Posed, a centre exactly on a boundary may land either side of it by rounding.
            const bool exact = c.m_radius == 0.0f;
            if (!posed || !exact) {
                EXPECT_EQ(camera->isSphereVisible(centre, c.m_radius), c.m_expected)
                    << c.m_what << (posed ? " (posed)" : "");
            }
            camera->release();
        }
    }

    // The maximum view distance caps far for culling.
    auto* camera = new Camera();
    camera->setFieldOfView(quarter);
    camera->setNear(1.0f);
    camera->setFar(100.0f);
    camera->setAspectFactor(1.0f);
    // Set before the update calls, since the planes take the limit in when they are built. The
    // effective far becomes the smaller of 100 and 40, so a sphere spanning 49 to 51 is outside
    // and one spanning 29 to 31 is inside.
    camera->setMaxViewDistance(40.0f);
    camera->updateMatrices();
    camera->updateFrustum();
    EXPECT_EQ(camera->getEffectiveFar(), 40.0f);
    EXPECT_EQ(camera->isSphereVisible({0, 0, 50}, 1), Camera::kOutside);
    EXPECT_EQ(camera->isSphereVisible({0, 0, 30}, 1), Camera::kInside);
    camera->release();
}

TEST(CameraTest, FrustumIsRebuiltOnceAfterEachMatrixUpdate)
{
    auto* camera = new Camera();
    camera->setFieldOfView(kPi / 2.0f);
    camera->setNear(1.0f);
    camera->setFar(100.0f);
    camera->setAspectFactor(1.0f);
    camera->updateMatrices();
    // Updating the matrices marks the frustum as stale, and updateFrustum() clears the mark.
    EXPECT_TRUE(camera->isDirty());
    camera->updateFrustum();
    EXPECT_FALSE(camera->isDirty());
    EXPECT_EQ(camera->isSphereVisible({0, 0, 50}, 1), Camera::kInside);

    // Moving the camera changes nothing until the matrices are rebuilt.
    camera->setPosition({0, 0, 60});
    camera->updateFrustum();
    EXPECT_EQ(camera->isSphereVisible({0, 0, 50}, 1), Camera::kInside);
    camera->updateMatrices();
    camera->updateFrustum();
    // From z = 60 looking along +z, the sphere at z = 50 has a view depth of -10. Even with its
    // radius it reaches only -9, well before near.
    EXPECT_EQ(camera->isSphereVisible({0, 0, 50}, 1), Camera::kOutside);

    // Locked matrices are the owner's.
    Matrix<float> own;
    own.setIdentity();
    // A shift of 7 along x makes the product recognisable: own * own shifts by 14. That shows the
    // combined matrix is still recomputed while both of its factors are locked.
    own.m[3][0] = 7.0f;
    // The getters return references that can be written through, which is how an owner supplies
    // its own matrices. The locks then stop updateMatrices() from overwriting them.
    camera->getView() = own;
    camera->getProjection() = own;
    camera->setViewLocked(true);
    camera->setProjectionLocked(true);
    camera->updateMatrices();
    EXPECT_EQ(camera->getView(), own);
    EXPECT_EQ(camera->getProjection(), own);
    EXPECT_EQ(camera->getViewProjection(), own * own);
    camera->release();
}

TEST(CameraTest, ScreenRaysPassThroughWhatIsSeenThere)
{
    // The screen's height over its width, 600 / 800, equals the lens's aspect factor of 0.75.
    const float width = 800.0f;
    const float height = 600.0f;
    for (const float fieldOfView : {kPi / 3.0f, 0.0f}) {
        Camera* camera = lensCamera(fieldOfView);
        Vector3<float> direction;
        Vector3<float> origin;

        // The screen centre.
        if (fieldOfView > 0.0f) {
            // Only the perspective lens is checked at the centre. The orthographic rectangle is
            // off-centre, so its screen middle is at (2, 1.5) in view space and not on the axis
            // towards the target.
            camera->screenToWorldRay(width / 2, height / 2, direction, origin, width, height);
            expectNear(origin, camera->getPosition(), 1e-4f, "eye");
            const Vector3<float> toTarget = camera->getTarget() - origin;
            // The length of the cross product divided by the direction's length is the target's
            // distance from the ray's line, so the direction need not be normalised. This cannot
            // tell forwards from backwards, hence the dot product after it.
            EXPECT_NEAR(direction.crossProduct(toTarget).getLength() / direction.getLength(), 0.0f, 1e-3f);
            EXPECT_GT(direction.dotProduct(toTarget), 0.0f);
        }

        // Corners and a point between: the ray through the pixel a world point projects to passes
        // through that point.
        for (const Vector3<float>& ndc : {Vector3<float>(-1, 1, 0.5f), Vector3<float>(1, -1, 0.5f),
                                          Vector3<float>(1, 1, 0.9f), Vector3<float>(-0.3f, 0.6f, 0.2f)}) {
            // The view-space point that projects to ndc: invert the projection by hand.
            const Matrix<float>& p = camera->getProjection();
            Vector3<float> view;
            if (fieldOfView > 0.0f) {
                // Perspective depth is m[2][2] + m[3][2] / z, solved here for z. With near 1 and
                // far 100 the two terms are about 1.0101 and -1.0101, so a depth of 0.5 gives z of
                // about 1.98.
                const float z = p.m[3][2] / (ndc.z - p.m[2][2]);
                view = Vector3<float>(ndc.x * z / p.m[0][0], ndc.y * z / p.m[1][1], z);
            } else {
                // Without a division by depth each axis is just a scale and an offset. Across the
                // x range from -10 to 14 the scale is 1/12 and the offset -1/6, so ndc.x = 1 gives
                // (1 + 1/6) x 12 = 14.
                view = Vector3<float>((ndc.x - p.m[3][0]) / p.m[0][0], (ndc.y - p.m[3][1]) / p.m[1][1],
                                      (ndc.z - p.m[3][2]) / p.m[2][2]);
            }
            const Vector3<float> point = worldOf(*camera, view);
            // Confirms the inversion by hand first, so that a failure below points at the ray and
            // not at the test's own arithmetic.
            expectNear(camera->getViewProjection().transformProjectVector(point), ndc, 1e-3f, "projection inverted");
            const float x = (ndc.x + 1.0f) * 0.5f * width;
            // Pixel rows count downwards while ndc y points up, hence the flip: ndc (-0.3, 0.6)
            // becomes pixel (280, 120).
            const float y = (1.0f - ndc.y) * 0.5f * height;
            camera->screenToWorldRay(x, y, direction, origin, width, height);
            const Vector3<float> toPoint = point - origin;
            EXPECT_NEAR(direction.crossProduct(toPoint).getLength() / direction.getLength(), 0.0f,
                        1e-3f * toPoint.getLength())
                << "field of view " << fieldOfView << ", ndc " << ndc.x << " " << ndc.y;
        }
        camera->release();
    }
}

TEST(CameraTest, RecordRoundTripsAndShortRecordsFail)
{
    Camera* camera = lensCamera(1.25f);
    camera->setUpVector({0.0f, 0.0f, 1.0f});
    camera->m_focusDistance = 4.0f; // run-time only
    MemoryStream out(kz::BaseStream::FLAG_BINARY);
    ASSERT_TRUE(camera->write(out));
    // A copy of the record, so that it can be read again at many shorter lengths. The reading
    // streams are told not to own these bytes, so the vector has to outlive them.
    std::vector<uint8_t> bytes(out.getData(), out.getData() + out.getSize());

    MemoryStream in(bytes.data(), static_cast<int>(bytes.size()),
                    kz::BaseStream::FLAG_BINARY | kz::BaseStream::FLAG_NOT_OWNER);
    auto* readBack = new Camera();
    ASSERT_TRUE(readBack->read(in));
    // Exact equality is right here, because the record stores the floats in binary and nothing is
    // recomputed.
    EXPECT_EQ(readBack->getPosition(), camera->getPosition());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(readBack->getOrthoRect()[i], camera->getOrthoRect()[i]);
    EXPECT_EQ(readBack->getTarget(), camera->getTarget());
    EXPECT_EQ(readBack->getUpVector(), Vector3<float>(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(readBack->getFieldOfView(), 1.25f);
    EXPECT_EQ(readBack->getFar(), 100.0f);
    EXPECT_EQ(readBack->getNear(), 1.0f);
    EXPECT_EQ(readBack->getAspectFactor(), 0.75f);
    // The value of 4 set before writing is not part of the record, so the new camera keeps its
    // initial 0.
    EXPECT_EQ(readBack->m_focusDistance, 0.0f);
    kz::graphics::engine::registerSceneObjectKinds();
    EXPECT_TRUE(kz::graphics::engine::ObjectFactory::isGraphicsKindRegistered(kz::OBJECT_TYPE_CAMERA));
    // A record cut anywhere inside the camera's part is refused.
    for (size_t cut = bytes.size() - 57; cut < bytes.size(); ++cut) {
        MemoryStream shortIn(bytes.data(), static_cast<int>(cut),
                             kz::BaseStream::FLAG_BINARY | kz::BaseStream::FLAG_NOT_OWNER);
        auto* shortRead = new Camera();
        EXPECT_FALSE(shortRead->read(shortIn)) << "cut at " << cut;
        shortRead->release();
    }
    readBack->release();
    camera->release();
}

TEST(CameraTest, CloneCopiesTheLensAndRunTimeValuesOnly)
{
    // A posed camera, so its position, target and view matrix differ from those of a new one and
    // the checks can tell copied from untouched.
    Camera* camera = lensCamera(0.8f);
    camera->setMaxViewDistance(300.0f);
    camera->setViewLocked(true);
    camera->m_focusDistance = 12.0f;
    camera->m_focusScale = 0.5f;
    camera->m_nearBlur = 0.25f;
    camera->m_farBlur = 0.75f;
    camera->m_focusTargetType = 2;
    camera->m_sizeCullingDepth = 40.0f;
    camera->m_effectVector[3] = 9.0f;

    auto* copy = static_cast<Camera*>(camera->clone(false, kz::OBJECT_VARIATION_ALL));
    EXPECT_EQ(copy->getSubType(), kz::OBJECT_TYPE_CAMERA);
    EXPECT_EQ(copy->getPosition(), camera->getPosition());
    EXPECT_EQ(copy->getTarget(), camera->getTarget());
    EXPECT_EQ(copy->getFieldOfView(), 0.8f);
    EXPECT_EQ(copy->getFar(), 100.0f);
    EXPECT_EQ(copy->getNear(), 1.0f);
    EXPECT_EQ(copy->getAspectFactor(), 0.75f);
    EXPECT_EQ(copy->m_focusDistance, 12.0f);
    EXPECT_EQ(copy->m_focusScale, 0.5f);
    EXPECT_EQ(copy->m_nearBlur, 0.25f);
    EXPECT_EQ(copy->m_farBlur, 0.75f);
    EXPECT_EQ(copy->m_focusTargetType, 2);
    EXPECT_EQ(copy->m_sizeCullingDepth, 40.0f);
    EXPECT_EQ(copy->m_effectVector[3], 9.0f);
    // Not copied: the rectangle, the maximum view distance, the locks and the matrices.
    EXPECT_EQ(copy->getOrthoRect()[1], 1.0f);
    // The source holds 300 here and 14 in the rectangle entry above, so these are the copy's own
    // initial values.
    EXPECT_EQ(copy->getMaxViewDistance(), 1000.0f);
    EXPECT_FALSE(copy->isViewLocked());
    EXPECT_EQ(copy->getView(), Matrix<float>());
    // The copy has its own reference, so both cameras are released.
    copy->release();
    camera->release();
}

} // namespace camera_test
