#pragma once

#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/base/kzVector2.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"

// Bike state that only the riding, reset and model-building code set, set directly by the tests.
struct BikeTestAccess {
    // Gives the bike a tree of its own, as createItem does, without the object library and
    // without handing it to the track. The bike takes over the caller's reference.
    static void installModel(Bike& bike, kz::BaseObject* model)
    {
        auto* group = new kz::OctreeItem();
        group->attachObject(model);
        group->updateAllAttachedObjects();
        bike.m_root = group;
        bike.m_model = model;
    }
    static void setFallbackTransforms(Bike& bike, const kz::Vector3<float>& body, const kz::Quaternion<float>& rotation,
                                      const kz::Vector3<float>& head)
    {
        bike.m_lastBodyPosition = body;
        bike.m_lastBodyRotation = rotation;
        bike.m_lastHeadPosition = head;
    }
    static int partCacheCount(const Bike& bike) { return bike.m_partCache.getCount(); }
    static void setBikeId(Bike& bike, int32_t id) { bike.m_bikeId = id; }
    static bool enduranceCurrentTime(const Bike& bike, int32_t checkpointIndex, uint32_t& time)
    {
        return bike.enduranceCurrentTime(checkpointIndex, time);
    }

    // Body control: the bike type's values, the line bodies and the line progress.
    static Bike::BikeParameters& bikeParameters(Bike& bike) { return bike.m_bike; }
    static const kz::List<kz::BaseObject*>& lineBodies(const Bike& bike) { return bike.m_lineBodies; }
    static int32_t& lineSegment(Bike& bike) { return bike.m_lineSegment; }
    static float& linePosition(Bike& bike) { return bike.m_linePosition; }
    static float lineDistance(const Bike& bike) { return bike.m_lineDistance; }
    static void setLineDistance(Bike& bike, float distance) { bike.m_lineDistance = distance; }
    static kz::Vector2<float> lineDir(const Bike& bike) { return kz::Vector2<float>(bike.m_lineDirX, bike.m_lineDirZ); }
    static void setLineDir(Bike& bike, const kz::Vector2<float>& direction)
    {
        bike.m_lineDirX = direction.x;
        bike.m_lineDirZ = direction.y;
    }
    static const kz::Vector3<float>& lineDirection(const Bike& bike) { return bike.m_lineDirection; }
    static int32_t headLineSegment(const Bike& bike) { return bike.m_headLineSegment; }
    static float headLinePosition(const Bike& bike) { return bike.m_headLinePosition; }
    static void setGraphicsOffset(Bike& bike, const kz::Vector3<float>& offset) { bike.m_graphicsOffset = offset; }
    // Damage and feedback.
    static Bike::RiderParameters& riderParameters(Bike& bike) { return bike.m_rider; }
    static void setBailoutLeanBlend(Bike& bike, float blend) { bike.m_bailoutLeanBlend = blend; }
    static void setLineDirection(Bike& bike, const kz::Vector3<float>& direction) { bike.m_lineDirection = direction; }
    static kz::BulletSpring* grabSpring(const Bike& bike, int hand) { return bike.m_grabSprings[hand]; }
    static void damagePart(Bike& bike, int32_t index, kz::BulletObject& body, float waterHeight)
    {
        bike.damagePart(index, body, waterHeight);
    }
    // The hands' grab springs (right, left), owned by the bike.
    static kz::BulletSpring** grabSprings(Bike& bike) { return bike.m_grabSprings; }
    // Riding: the bike type's values and the line progress that the line hold keeps.
    static void setLinePosition(Bike& bike, float position) { bike.m_linePosition = position; }
    // Checkpoints: where the head stood along the line at this and the previous update.
    static void setHeadLine(Bike& bike, float previous, float current)
    {
        bike.m_prevHeadLinePosition = previous;
        bike.m_headLinePosition = current;
    }
    static void setLinePosition(Bike& bike, int32_t segment, float position)
    {
        bike.m_lineSegment = segment;
        bike.m_linePosition = position;
    }

    // The bike stood on its driving line as a reset stands it there: its bodies bound to the line
    // segment under the bike body, its joints restored, its collision groups set and the model on
    // the body.
    static void standOnDrivingLine(Track& track, Bike& bike)
    {
        int32_t segment = 0;
        kz::Vector2<float> point;
        kz::Vector2<float> direction;
        track.projectOnDrivingLine(point, *bike.getDrivingLineRecord(), segment, bike.getBikeBodyPosition(), direction);
        bike.collectLineBodies(bike.getModel());
        bike.bindBodiesToLine(segment);
        bike.restoreConstraints(true);
        bike.setBodyCollisions(1.0f, false);
        bike.placeModelOnBody();
    }

    // The race buttons of applyControls alone, and the catalogue's answer for the fault
    // achievement.
    static void handleRaceButtons(Bike& bike, uint32_t pressed) { bike.handleRaceButtons(pressed); }
    static bool eventAllowsFaultAchievement(const Bike& bike) { return bike.eventAllowsFaultAchievement(); }
};
