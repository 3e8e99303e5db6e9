#pragma once

#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "kz/base/kzColor.h"
#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzHashMap.h"
#include "kz/base/kzQuaternion.h"
#include "kz/base/kzRef.h"
#include "kz/base/kzVector3.h"

#include <cstdint>

class GlueGroup;
namespace kz {
class BaseObject;
namespace graphics {
class Material;
namespace engine {
class Camera;
}
} // namespace graphics
} // namespace kz

// The editor's selection: an object group that owns the gizmo, never edits an object the track
// has registered (such an object is replaced by a clone when selected, and the selection keeps
// which object each clone replaced), records each member's start transform so that the object
// mover can be cancelled, and answers the editor's toolbar questions and selection-wide commands.
// The editor makes one for its whole life; making it fills the property registry.
class ObjectGroupSelection : public ObjectGroup {
public:
    using Vec3 = kz::Vector3<float>;
    using Quat = kz::Quaternion<float>;

    // Library ids of the gizmo templates: 0..2 the axis gizmo for axis 0..2, 3..5 the free-move
    // gizmo for axis 0..2.
    static constexpr int kTemplateCount = 6;
    static constexpr uint32_t kTemplateIds[kTemplateCount] = {0xE8C25D4Bu, 0x7B6E1197u, 0x6071232Cu,
                                                              0x549D29DAu, 0x74C614FEu, 0x91A445C2u};
    // The box gizmos of kinds 3 (scale) and 4 (height).
    // A group wider than this gets the large gizmo variations.
    static constexpr float kLargeRadius = 5.0f;
    // Selection-wide editor warnings.
    static constexpr uint32_t kWarningCurveChanged = 2;
    static constexpr uint32_t kWarningLinePointsMoved = 128;
    // The object mover's velocity factor while the editor simulates.
    static constexpr float kPushFactor = 200.0f;
    // The hidden bit of the instance flags.
    static constexpr uint16_t kHiddenFlag = 0x20;

    // Gizmo kinds (getGizmoKind).
    enum GizmoKind : int32_t {
        GizmoNone = 0,
        GizmoAxes = 1,
        GizmoSingleAxis = 2,
        GizmoScaleBox = 3,
        GizmoHeightBox = 4,
        GizmoFreeMove = 5,
        GizmoLinePoint = 6,
    };
    // Coordinate frames of the editor.
    enum Frame : int32_t { FrameGlobal = 0, FrameLocal = 1, FrameScreen = 2 };
    // Pivot modes of the editor.
    enum PivotMode : int32_t { PivotAverage = 0, PivotObject = 1, PivotUser = 2, PivotSolo = 3 };

    // The overlay parameters last sent to the scene renderer.
    struct GizmoOverlay {
        Vec3 position;
        Quat rotation;
        Vec3 scale;
        int32_t style = -1;
        int32_t hoveredAxis = -1;
        int32_t mask = 0;
        int32_t state = 0;
        kz::DynamicArray<Vec3> memberPositions{2};
        kz::DynamicArray<Quat> memberRotations{2};
        // How often the gizmo was sent.
        int32_t sends = 0;
    };
    // What a camera-object preview last set on the renderer and its camera.
    struct CameraPreview {
        kz::graphics::Material* postEffect = nullptr;
        kz::Color tint;
        bool depthOfField = false;
        float focusDistance = 0.0f;
        float focusScale = 0.0f;
        float nearBlur = 0.0f;
        float farBlur = 0.0f;
    };

    // Creates the six gizmo templates from the library, then fills the property registry.
    ObjectGroupSelection();
    ~ObjectGroupSelection() override;

    // ---- Membership and the object mover (tObjectGroupSelection.cpp) ----
    // Commits, removes the gizmo object and forgets start transforms and clones. Clones stay in
    // the track and the objects they replaced stay disabled.
    void clear() override;
    // Refreshes the group; while the editor simulates the gizmo follows the members; otherwise
    // a selected checkpoint becomes the test-drive checkpoint (selection mode) and the members'
    // lights recompute over the next frames.
    void refresh() override;
    // A registered object is replaced by its clone, which is what joins. False for a member, a
    // 501st member (editor warning 2048) or a refused object.
    bool addObject(kz::BaseObject* object) override;
    void removeMember(kz::BaseObject* object) override;
    // Records the object's own position and rotation as its start transform; a lone member of
    // its glue group has the glue group snapshot its objects. The glue group, or null.
    GlueGroup* storeMemberTransform(kz::BaseObject* object);
    void replaceMembersByClones();
    // The object mover accepted: clones are kept, replaced objects stay away.
    void finishTransform();
    // The object mover cancelled: members go back to their start transforms, replaced objects
    // come back and their clones go.
    void revertTransform();

    bool hasStartTransform(kz::BaseObject* object) const { return m_startPositions.find(object) != nullptr; }
    const Vec3* findStartPosition(kz::BaseObject* object) const { return m_startPositions.find(object); }
    const Quat* findStartRotation(kz::BaseObject* object) const { return m_startRotations.find(object); }
    // The object a clone replaced, or null.
    kz::BaseObject* findReplacedObject(kz::BaseObject* clone) const { return m_cloneMap.findValue(clone); }
    int getCloneCount() const { return m_cloneMap.getCount(); }

    // ---- Queries and commands (tObjectGroupSelection.cpp) ----
    // The editing capabilities (0..58) the toolbar offers, in increasing order.
    void getSharedCapabilities(kz::DynamicArray<int32_t>& capabilities) const;
    int32_t getGizmoKind() const;
    // The selection is exactly the scene object of one of the track's two default cameras.
    bool isOneDefaultCamera() const;
    // 0 nothing to glue, 1 the members can be glued, 2 a lone glue object with children, 3 some
    // members are glued.
    int32_t getGlueButtonState() const;
    // 0 nothing, 1 the members can form a group, 2 they are one whole group, 3 some are grouped.
    int32_t getGroupButtonState() const;
    // 1 forward, -1 back, anything else stays; the selection is unchanged when a member would
    // leave the line or reach one of its end points.
    void stepDrivingLinePoints(int32_t direction);
    void adjustCurve(float amount);
    void extendSeeds();
    void deleteSeeds();
    // The editor's camera looks through the first member's camera object: it takes the object's
    // position and orientation (unless takePose is clear) and its field of view, and the render view
    // the object's post effect, tint and depth of field. Nothing when the member has no camera.
    void previewCamera(kz::graphics::engine::Camera& camera, bool takePose = true);
    // The selection takes the camera's position and orientation (the previewed camera object
    // follows the editor camera); staged like every move.
    void followCamera(const kz::graphics::engine::Camera& camera);
    void alignToObject(kz::BaseObject* object);
    // Each member's physics connection re-chooses its pivot (mode 0 or 5); each connection is
    // rebuilt once, in the order first met.
    void resetConnectionPivots(int32_t mode);
    const CameraPreview& getCameraPreview() const { return m_cameraViewCheck; }

    // ---- The gizmo, moves and turns (tObjectGroupSelectionGizmo.cpp) ----
    void setGizmoAxis(int32_t axis);
    void placeGizmoObject();
    void updateGizmo();
    void translate(const Vec3& offset) override;
    void rotate(float angle) override;
    void snap() override;
    void moveSelection(const Vec3& offset);
    void pushMembersLocally(const Vec3& offset);
    void moveMembersLocally(const Vec3& offset);
    void rotateSelection(float angle);
    // A turn that would push any member out of the world limits is refused as a whole.
    void rotateMembers(float angle);
    void moveGizmo(const Vec3& offset);
    void rotateGizmo(float angle);
    void clampGizmoToRadius();
    // The input vector in the editor's coordinate frame.
    Vec3 frameVector(const Vec3& offset) const;
    // The turn by the angle about the editor's active axis, on the basis the frame gives for
    // the orientation.
    Quat turnQuaternion(float angle, const Quat& orientation) const;

    const Vec3& getGizmoPosition() const { return m_gizmoPosition; }
    const Quat& getGizmoOrientation() const { return m_gizmoOrientation; }
    void setGizmoPosition(const Vec3& position) { m_gizmoPosition = position; }
    void setGizmoOrientation(const Quat& orientation) { m_gizmoOrientation = orientation; }
    void resetGizmoToGroup();
    kz::BaseObject* getGizmoObject() const { return m_gizmoObject; }
    kz::BaseObject* getTemplate(int index) const { return m_templates[index].get(); }
    const GizmoOverlay& getGizmoOverlay() const { return m_overlay; }
    // The editor camera's yaw for the Screen frame, told each frame by the editor's camera check.
    void setCameraYaw(float yaw) { m_cameraYaw = yaw; }
    float getCameraYaw() const { return m_cameraYaw; }

    // Sets or clears flag bits on the object and, depth first, on all its descendants.
    static void setObjectFlagsRecursively(kz::BaseObject* object, uint16_t mask);
    static void clearObjectFlagsRecursively(kz::BaseObject* object, uint16_t mask);

private:
    void removeGizmoObject();
    // Sends the overlay parameters (the scene renderer's setTransformHandles) and the member
    // pivots (setSelectionPivots).
    void sendGizmo(const Vec3& position, const Quat& rotation, const Vec3& scale, int32_t style, int32_t hoveredAxis,
                   int32_t mask, int32_t state);
    void sendMemberGizmos(const kz::DynamicArray<Vec3>& positions, const kz::DynamicArray<Quat>& rotations);
    // The yaw turn of the editor camera.
    Quat cameraYawTurn() const;
    // Re-applies area clears and stamps after a commit or cancel; with seeds, also new seeds.
    void reapplyMemberEffects(bool createSeeds);

    kz::BaseObject* m_gizmoObject = nullptr;
    kz::Ref<kz::BaseObject> m_templates[kTemplateCount];
    kz::HashMap<kz::BaseObject*, Vec3> m_startPositions;
    kz::HashMap<kz::BaseObject*, Quat> m_startRotations;
    // Clone to the object it replaced.
    kz::HashMap<kz::BaseObject*, kz::BaseObject*> m_cloneMap;
    Vec3 m_gizmoPosition;
    Quat m_gizmoOrientation;
    float m_cameraYaw = 0.0f;
    GizmoOverlay m_overlay;
    CameraPreview m_cameraViewCheck;
};
