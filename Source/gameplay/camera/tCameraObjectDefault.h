#pragma once

#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/camera/tCameraObject.h"
#include "kz/base/kzVector2.h"

// One of the track's two default cameras, which follow the rider along the driving line: the
// global one (every game mode) and the local one (supercross only). Each is made of two track
// objects of its own, a camera object and a target object, that the editor shows and the track
// file names by special reference codes. Their places follow from a reference point (the rider,
// or an object the author chose) and two offsets that the author records by moving the objects.
class CameraObjectDefault : public CameraObject {
public:
    using Vec2 = kz::Vector2<float>;

    // Library type ids of the two objects.

    // Values of relativeObjectType.
    static constexpr uint32_t RelativeCharacter = 0;
    static constexpr uint32_t RelativeObject = 1;
    // Values of positionBehaviour and targetBehaviour.
    static constexpr uint32_t BehaviourDrivingLine = 0;
    static constexpr uint32_t BehaviourGlueToTarget = 1;
    static constexpr uint32_t BehaviourKeepPosition = 2;
    static constexpr uint32_t BehaviourStatic = 3;

    static constexpr float kDefaultFov = 0.9948377f;
    // Accepted ranges of the stored values of the newest records.
    static constexpr float kMinFov = 0.17453294f;
    static constexpr float kMaxFov = 2.0943952f;
    static constexpr float kMinRange = 0.1f;
    static constexpr float kMaxRange = 1000.0f;

    // Creates and activates the two objects (the camera object at the origin, the target object
    // at (1, 1, 1)), colours them for the editor and resets the camera.
    CameraObjectDefault(CameraObjectManager& manager, bool global);
    // Takes both objects out of the track.
    ~CameraObjectDefault() override;

    bool isGlobal() const { return m_global; }

    void resetToDefaults() override;
    float getDefaultFov() const override { return kDefaultFov; }
    float getDefaultExposure() const override { return 1.0f; }
    void getDefaultColorTint(kz::Color& out) const override { out = kz::Color(1.0f, 1.0f, 1.0f, 1.0f); }
    uint32_t getDefaultPostEffect() const override { return 0; }
    float getDefaultFocusDistance() const override { return 20.0f; }
    uint32_t getDefaultFocusTargetType() const override { return FocusCharacter; }
    float getDefaultNearBlur() const override { return 0.5f; }
    float getDefaultFarBlur() const override { return 2.0f; }
    bool getDefaultDofEnabled() const override { return false; }
    // The computed place and look-at point, pending changes or not.
    void getPosition(Vec3& out, bool includePending) const override;
    void getTarget(Vec3& out, bool includePending) const override;
    void getReferencePoint(Vec3& out) const override;
    void drawVisualization() override;
    void write(kz::ByteWriter& out, const CameraRecordObjects& objects) const override;
    // The default camera record (versions 0 to 8, stored by the track settings). 0, or 1025 for
    // a value out of range in versions 7 and 8 or a record that ends early.
    virtual int32_t readDefaultRecord(kz::ByteReader& in, const CameraRecordObjects& objects, int32_t version,
                                      bool dryRun);
    void writeDefaultRecord(kz::ByteWriter& out, const CameraRecordObjects& objects) const;

    // What the camera follows and from where; the outputs of one placement.
    struct Reference {
        Vec3 position;
        Quat rotation;
        Vec2 direction{1.0f, 0.0f};
        Vec3 further[2];
        float values[2] = {0.0f, 0.0f};
    };
    // Places both objects from the reference and the behaviours (queued with queue) and updates
    // the view. With useHeading the reference turns with the driving direction.
    void computeView(Reference& reference, bool queue, bool useHeading);
    // Takes the offsets, the reference rotation and the driving direction from where the two
    // objects stand now.
    void recordOffsets();
    // The reference of steps 1 and 2 of a placement; false when neither applies.
    bool findReference(Reference& reference, bool useHeading) const;
    Vec3 applyPositionBehaviour(const Vec3& position, const Quat& rotation, const Vec2& direction) const;
    Vec3 applyTargetBehaviour(const Vec3& position, const Quat& rotation, const Vec2& direction) const;

    bool isAssisted() const { return m_assisted; }
    void setAssisted(bool assisted) { m_assisted = assisted; }
    uint32_t getRelativeObjectType() const { return m_relativeObjectType; }
    void setRelativeObjectType(uint32_t type) { m_relativeObjectType = type; }
    kz::BaseObject* getRelativeObject() const { return m_relativeObject; }
    // The followed object; the offsets are recorded again.
    void setRelativeObject(kz::BaseObject* object);
    uint32_t getPositionBehaviour() const { return m_positionBehaviour; }
    uint32_t getTargetBehaviour() const { return m_targetBehaviour; }
    // Both re-record the offsets while the editor's test drive is in state 2, or while it is idle
    // in editor mode 3.
    void setPositionBehaviour(uint32_t behaviour);
    void setTargetBehaviour(uint32_t behaviour);
    float getPositionInterpolation() const { return m_positionInterpolation; }
    void setPositionInterpolation(float rate) { m_positionInterpolation = rate; }
    float getTargetInterpolation() const { return m_targetInterpolation; }
    void setTargetInterpolation(float rate) { m_targetInterpolation = rate; }
    const Vec3& getPositionOffset() const { return m_positionOffset; }
    const Vec3& getTargetOffset() const { return m_targetOffset; }
    void setOffsets(const Vec3& position, const Vec3& target) { m_positionOffset = position, m_targetOffset = target; }
    const Quat& getReferenceRotation() const { return m_referenceRotation; }
    const Vec2& getReferenceDirection() const { return m_referenceDirection; }
    void setReferenceDirection(const Vec2& direction) { m_referenceDirection = direction; }

    // Shows or hides both objects (scene-group flag 2).
    void setObjectsHidden(bool hidden);

protected:
    bool isDefaultCamera() const override { return true; }

private:
    Vec3 applyBehaviour(uint32_t behaviour, const Vec3& offset, kz::BaseObject* own, const Vec3& position,
                        const Quat& rotation, const Vec2& direction) const;
    // The point the editor line starts from: the followed object, the bike body or the head.
    bool followedPoint(Vec3& out) const;
    bool reRecordsOnBehaviourChange() const;
    void placeObject(kz::BaseObject* object, const Vec3& position);
    int32_t readRecordBody(kz::ByteReader& in, const CameraRecordObjects& objects, int32_t version, bool dryRun,
                           bool placeObjects);
    int32_t readOldRecord(kz::ByteReader& in, int32_t version);
    void readPlacement(kz::ByteReader& in, int32_t version, bool dryRun, bool placeObjects);

    bool m_global = true;
    // Members in declaration order.
    uint32_t m_relativeObjectType = RelativeCharacter;
    kz::BaseObject* m_relativeObject = nullptr;
    Vec3 m_targetOffset;
    Vec3 m_positionOffset;
    Quat m_referenceRotation;
    Vec2 m_referenceDirection{1.0f, 0.0f};
    uint32_t m_positionBehaviour = BehaviourDrivingLine;
    uint32_t m_targetBehaviour = BehaviourDrivingLine;
    bool m_assisted = true;
    float m_positionInterpolation = 0.05f;
    float m_targetInterpolation = 0.09f;
};
