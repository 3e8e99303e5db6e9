#pragma once

#include "Source/gameplay/bike/tBike.h"
#include "kz/mp/kzRemoteSceneObject.h"

#include <cstdint>

// The image of another machine's bike: its scene part takes the image bike's model over, its
// remote dummies stand in for the model's bodies, and the states received move them. Every state
// starts with the owner's image head, which the image bike's fields take.
class Bike::RemoteImage : public kz::mp::RemoteSceneObject {
public:
    explicit RemoteImage(Bike& owner) : m_owner(&owner) {}
    ~RemoteImage() override;

    // The model's place, name, transform and children go to the image's scene part, and every
    // body of the tree is replaced by a remote dummy; logs the count.
    void createRemoteObjects(kz::BaseObject* model);
    // The owner's smoke puff (not while the image leaves its synchroniser), then the ring of
    // received states and the image's own state cleared; a pose not yet shown is dropped.
    void reset() override;
    // The head into the image bike's fields, then the replicated tree; a head cut short stops
    // the reading where it ends.
    void setInitialState(kz::mp::StateReader& reader, uint32_t tick) override;
    // The replicated tree moves to the display tick; the scene objects stay where they are until
    // showPendingPose (the synchroniser steps on the Logic row while the Culler walks them).
    void update(uint32_t tick, int32_t delay) override;
    // Between frames: the scene part and its dummies take the state of the last update, and the
    // bike commits its attachments. False, and nothing moves, when no update came since the last.
    bool showPendingPose();
    bool isPosePending() const { return m_posePending; }

    // Registers the image under the owner's bike number.
    void setupSynchronization(kz::mp::StateSynchronizer& synchronizer);
    void leaveSynchronization();

    // The head's eleven values into the image bike; false when the message ended inside it (the
    // field whose bytes are missing and all after it keep their values).
    bool readHead(kz::mp::StateReader& reader);
    // The race progress of a line position: the position × 10000, clamped to the signed 32-bit
    // range, sign-extended; false (no progress) for a value that is not a number.
    static bool raceProgressOf(float linePosition, int64_t& progress);

    Bike& getOwner() const { return *m_owner; }
    kz::mp::StateSynchronizer* getSynchronizer() const { return m_synchronizer; }
    uint32_t getRemoteObjectCount() const { return m_remoteObjects; }
    // Messages whose head was cut short, and head floats that were not finite numbers.
    uint32_t getShortMessages() const { return m_shortMessages; }
    uint32_t getNonFiniteValues() const { return m_nonFiniteValues; }

private:
    // One value of the head; false when fewer than four bytes are left.
    bool take(kz::mp::StateReader& reader, uint32_t& value);
    bool takeFloat(kz::mp::StateReader& reader, float& field);
    void noteShortMessage(kz::mp::StateReader& reader);
    // The image bike's race progress to the race flow's session ranking (the entry of its bike
    // number), unless that entry holds a final result; without a session nothing is reported.
    void reportProgress();

    Bike* m_owner;
    kz::mp::StateSynchronizer* m_synchronizer = nullptr;
    uint32_t m_remoteObjects = 0;
    uint32_t m_shortMessages = 0;
    uint32_t m_nonFiniteValues = 0;
    bool m_leaving = false;
    bool m_posePending = false;
};
