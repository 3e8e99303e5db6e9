#pragma once

#include "Source/GameUtils/tLibraryTypes.h"
#include "kz/base/kzQuaternion.h"
#include "kz/base/kzVector2.h"
#include "kz/base/kzVector3.h"

#include <cstdint>

class Bike;
class IObjectReferenceCodec;
class Track;

namespace kz {
class BaseObject;
class ByteReader;
class ByteWriter;
} // namespace kz

// The track's physics activation volume: a pair of editor objects, the activation object whose
// position is the centre of the sphere in which the track simulates physics, and the volume object
// whose x scale is its radius. The activation object follows a reference (the track's game
// character or a custom object) at the offset captured when it was placed, turning that offset
// with the reference in one of four ways. One per track; the track creates and deletes it.
class PhysicsActivationObject {
public:
    // Result of a record that cannot be read.
    static constexpr int32_t kReadError = 1025;
    // The record version the writer writes.
    static constexpr int32_t kRecordVersion = 3;

    enum FollowMode : int32_t {
        FollowGameCharacter = 0,
        FollowCustomObject = 1,
    };
    enum PositionBehaviour : int32_t {
        BehaviourDrivingLine = 0,
        BehaviourGlueToTarget = 1,
        BehaviourKeepPosition = 2,
        BehaviourStatic = 3,
    };

    // Where the reference stands, how it is turned and its driving heading (x, z).
    struct Reference {
        kz::Vector3<float> position;
        kz::Quaternion<float> rotation;
        kz::Vector2<float> heading;
    };

    explicit PhysicsActivationObject(Track& track);
    // Removes both objects from the track.
    virtual ~PhysicsActivationObject();
    PhysicsActivationObject(const PhysicsActivationObject&) = delete;
    PhysicsActivationObject& operator=(const PhysicsActivationObject&) = delete;

    // In the editor: the volume object stands on the activation object and is shown while the
    // activation object is selected or the volume is shown always; hidden otherwise.
    virtual void refreshEditorDisplay();
    // In the pro editor: the line from the reference to the activation object.
    virtual void drawEditorLink();
    // The record, in version kRecordVersion.
    virtual void save(kz::ByteWriter& out, IObjectReferenceCodec& references) const;
    // Reads a record of version 0 to 3 after resetting to the defaults; with skip set references
    // are read but not resolved and no object is placed. 0, or kReadError (the fields then keep
    // the defaults).
    virtual int32_t load(kz::ByteReader& in, IObjectReferenceCodec& references, int32_t version, bool skip);

    // Creates the missing objects and gives everything its default: the activation object at
    // (1, 0, 0) and shown, the volume object there with scale 20 and hidden.
    void resetToDefaults();

    kz::BaseObject* getObject() const { return m_activationObject; }
    kz::BaseObject* getVolumeObject() const { return m_volumeObject; }
    // The activation centre: the activation object's position. Without one (a library without its
    // type) a stand-in centre takes its place: (1, 0, 0) at the defaults, moved after the reference
    // as the object would be, so that the physics around the riders goes on with them.
    kz::Vector3<float> getPosition() const;
    // The activation radius: the volume object's x scale (20 without one).
    float getVolumeSize() const;
    // The volume object goes to (1, 0, 0), unturned, with the size on every axis.
    void setVolumeSize(float size);

    int32_t getFollowMode() const { return m_followMode; }
    void setFollowMode(int32_t mode) { m_followMode = mode; }
    kz::BaseObject* getCustomObject() const { return m_customObject; }
    void setCustomObject(kz::BaseObject* object) { m_customObject = object; }
    int32_t getPositionBehaviour() const { return m_positionBehaviour; }
    // Stores the behaviour; the editor's object-property and object-picker states recapture.
    void setPositionBehaviour(int32_t behaviour);
    bool getShowVolumeAlways() const { return m_showVolumeAlways; }
    void setShowVolumeAlways(bool show) { m_showVolumeAlways = show; }
    const kz::Vector3<float>& getOffset() const { return m_offset; }
    const kz::Quaternion<float>& getReferenceRotation() const { return m_referenceRotation; }
    const kz::Vector2<float>& getReferenceHeading() const { return m_referenceHeading; }

    // Takes the offset, rotation and heading of the current reference (the origin, unturned,
    // heading (0, 0) when there is none).
    void captureOffset();
    // Where the activation object goes for the reference, by the position behaviour.
    kz::Vector3<float> computePosition(const kz::Vector3<float>& position, const kz::Quaternion<float>& rotation,
                                       const kz::Vector2<float>& heading) const;
    // Moves the activation object (or the stand-in centre) after its reference (not while the
    // editor has it selected, unless forced) and refreshes it on the track.
    void updatePosition(bool force);

    void onObjectMoved(kz::BaseObject* object);
    // A removed custom object is let go and the offset recaptured; a removed activation or volume
    // object is forgotten.
    void onObjectRemoved(kz::BaseObject* object);
    // Both objects are shown in the pro editor's editing display (mode 2) outside game mode 2,
    // hidden otherwise.
    void setDisplayMode(int32_t mode);

private:
    // The bike, else the followed object; moving (needDrivingLine) takes the followed object only
    // while the track has a driving line, capturing takes it in any case.
    bool findReference(Reference& out, bool needDrivingLine) const;
    // The first local bike as reference, when the game character is not a custom object with an
    // object.
    bool bikeReference(Reference& out) const;
    kz::Vector3<float> bikePosition(Bike& bike) const;
    // The custom object in follow mode 1, else the game character's object when the game
    // character is a custom object; null for none.
    kz::BaseObject* followedObject() const;
    Reference referenceOf(kz::BaseObject* object) const;
    kz::BaseObject* createPart(uint32_t typeId);
    void setHidden(kz::BaseObject* object, bool hidden) const;

    // The editor's parts the object works with; without an editor they answer as no editor does.
    bool editorSelects(kz::BaseObject* object) const;
    bool editorTestDriving() const;
    bool isProEditor() const;
    int32_t editorMode() const;
    bool editorRecapturesOnBehaviour() const;
    void forgetEditorHighlight(kz::BaseObject* object) const;
    void addEditorLine(const kz::Vector3<float>& from, const kz::Vector3<float>& to) const;

    Track& m_track;
    kz::BaseObject* m_activationObject = nullptr;
    kz::BaseObject* m_volumeObject = nullptr;
    int32_t m_followMode = FollowGameCharacter;
    kz::BaseObject* m_customObject = nullptr;
    kz::Vector3<float> m_offset;
    kz::Vector3<float> m_standInPosition{1.0f, 0.0f, 0.0f};
    kz::Quaternion<float> m_referenceRotation;
    kz::Vector2<float> m_referenceHeading;
    int32_t m_positionBehaviour = BehaviourDrivingLine;
    bool m_showVolumeAlways = false;
    bool m_missingLogged = false;
};
