#pragma once

#include "Source/gameplay/race/tCheckpoint.h"
#include "Source/gameplay/track/effects/tEffectManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"

#include <btBulletCollisionCommon.h>
#include <memory>

// Track state that only the track's own start-up and sound starts set (the game type of a race
// start, the bike sound set drawn at a load, the object-sound mute), set directly by the tests.
struct TrackTestAccess {
    static void setGameType(Track& track, Track::GameType type) { track.m_gameType = type; }
    // The track owns the bike from now on.
    static void addLocalBike(Track& track, Bike* bike) { track.m_localBikes[track.m_localBikeCount++] = bike; }
    // The telemetry reports of a single-player start and of a restart.
    static void reportSinglePlayerStart(Track& track, int32_t bikeId) { track.reportSinglePlayerStart(bikeId); }
    static void reportRestartTelemetry(Track& track, int32_t kind) { track.reportRestartTelemetry(kind); }
    // A bike of a network player, as the online start adds one; the track owns it from now on.
    static void addRemoteBike(Track& track, Bike* bike) { track.m_remoteBikes[track.m_remoteBikeCount++] = bike; }
    // What an online race start reads of the race flow's session.
    using SessionPlayer = Track::SessionPlayer;
    static int32_t sessionRemotePlayers(const Track& track, SessionPlayer* out, int32_t capacity)
    {
        return track.sessionRemotePlayers(out, capacity);
    }
    static uint32_t sessionMemberCount(const Track& track) { return track.sessionMemberCount(); }
    static uint32_t sessionLocalPlayerId(const Track& track) { return track.sessionLocalPlayerId(); }
    static void copySessionLineAssignment(const Track& track, uint8_t (&assignment)[32])
    {
        track.copySessionLineAssignment(assignment);
    }
    static int32_t lineOfPlayer(const uint8_t (&assignment)[32], uint32_t playerId)
    {
        return Track::lineOfPlayer(assignment, playerId);
    }
    static void updateBikeMarkers(Track& track) { track.updateBikeMarkers(); }
    // The multiplayer race's schedule: the start poll, the per-tick multiplayer step, and where
    // the session's round start stands for the track.
    static void pollTrackStart(Track& track) { track.pollTrackStart(); }
    static void stepMultiplayer(Track& track) { track.stepMultiplayer(); }
    static void stepMultiplayerSynchroniser(Track& track) { track.stepMultiplayerSynchroniser(); }
    using SessionCountdown = Track::SessionCountdown;
    static SessionCountdown sessionCountdownStage(const Track& track, int32_t& remainingMs)
    {
        return track.sessionCountdownStage(remainingMs);
    }
    static bool sessionHasRaceStartTimer(const Track& track) { return track.sessionHasRaceStartTimer(); }
    static void setRandomSoundSet(Track& track, int32_t set) { track.m_randomSoundSet = set; }
    // The track renderer as the game's start-up hands it over (Track::initWorld), without the rest
    // of the start-up; the test owns it and takes it back (null) before it goes.
    static void setRenderer(Track& track, TrackRenderer* renderer) { track.m_renderer = renderer; }
    static bool virtualTexturePageStampQuiet(const Track& track, uint64_t nowMs)
    {
        return track.virtualTexturePageStampQuiet(nowMs);
    }
    // The world's area as the track's bounds objects would give it.
    static void setWorldBounds(Track& track, const float (&low)[3], const float (&high)[3])
    {
        for (int axis = 0; axis < 3; ++axis) {
            track.m_worldBoundsMin[axis] = low[axis];
            track.m_worldBoundsMax[axis] = high[axis];
        }
    }
    static void setObjectSoundsMuted(Track& track, int32_t frames) { track.m_objectSoundsMuted = frames; }
    // The complexity total as the track's objects would sum it.
    static void setComplexity(Track& track, int32_t complexity) { track.m_complexity = complexity; }
    // The track's questions to the editor.
    static bool editorHasRoom(const Track& track) { return track.editorHasRoom(); }
    static void raiseEditorLimitWarning(Track& track) { track.raiseEditorLimitWarning(); }
    static bool editorSimulationRunning(const Track& track) { return track.editorSimulationRunning(); }
    // The catalogue id of the loaded track and whether it is a player's own track.
    static void setPlaybackActive(Track& track, bool active) { track.m_playbackActive = active ? 1 : 0; }
    static void setTrackIdentity(Track& track, uint16_t id, bool userTrack)
    {
        track.m_trackId = id;
        track.m_isUserTrack = userTrack ? 1 : 0;
    }
    // Enters the object in the track's table of broken pieces, as a breaking object does.
    static void markBrokenPiece(Track& track, kz::BaseObject* object) { track.m_brokenPieces.insert(object, object); }
    static const Track::ObjectMap& brokenPieces(const Track& track) { return track.m_brokenPieces; }
    // A water contact of this physics step, as the collision handling keeps it.
    static void setWaterContact(Track& track, kz::BaseObject* body, const kz::Vector3<float>& point, float distance)
    {
        track.m_waterContacts.erase(body);
        track.m_waterContacts.insert(body, Track::WaterContact{point, distance});
    }
    static const kz::HashMap<kz::BaseObject*, Track::WaterContact>& waterContacts(const Track& track)
    {
        return track.m_waterContacts;
    }
    // ---- Collision handling ----
    static const kz::DynamicArray<ImpactRecord*>& impactRecords(const Track& track) { return track.m_collisionRecords; }
    // What the start of every tick does: the last contact pair is forgotten.
    static void forgetLastContact(Track& track)
    {
        track.m_lastContactPair[0] = track.m_lastContactPair[1] = nullptr;
        track.m_lastContactShapes[0] = track.m_lastContactShapes[1] = -1;
        track.m_inWaterObject = nullptr;
        track.m_waterDepth = 1000000.0f;
    }
    // The probe sphere that the track's start-up makes (radius and margin 0.05, no owner), for
    // tests that skip the start-up; the track deletes it.
    static void createProbe(Track& track)
    {
        auto* shape = new btSphereShape(0.05f);
        shape->setMargin(0.05f);
        track.m_probeObject = new btCollisionObject();
        track.m_probeObject->setCollisionShape(shape);
    }
    // The effect manager that the track's start-up makes (no renderer data, no particle system);
    // the track deletes it.
    static void makeEffectManager(Track& track) { track.m_effects = new EffectManager(&track, nullptr, nullptr); }
    // The race step's part for the effects: update, advance by the step, and their poses posted for
    // the frame's hand-over.
    static void tickEffects(Track& track, float seconds)
    {
        track.prepareEffects();
        track.stepEffects(seconds);
        track.finishEffects();
    }
    // The object octree that the base world's start-up makes.
    static void makeSceneObjectTable(Track& track, float rootHalfSize)
    {
        track.m_sceneObjectTable = std::make_unique<kz::Octree<kz::OctreeItem>>(rootHalfSize, 1.0f);
    }

    // World step: the race-state inputs that the race step and the countdown set, the scene
    // objects that the object restore files, and the activation tables that the activation pass
    // fills.
    static void setPaused(Track& track, bool paused) { track.m_paused = paused ? 1 : 0; }
    static void setPauseRequested(Track& track, bool requested) { track.m_pauseRequested = requested ? 1 : 0; }
    static void setMenuRequestSent(Track& track, bool sent) { track.m_menuRequestSent = sent ? 1 : 0; }
    // What every reset does for the controllers' input: it reaches the bikes again.
    static void allowBikeInput(Track& track) { track.m_firstTickAfterReset = 1; }
    static void setCountdownVisible(Track& track, bool visible) { track.m_countdownVisible = visible ? 1 : 0; }
    static void setRaceTicks(Track& track, uint32_t ticks) { track.m_raceTicks = ticks; }
    static void addSceneObject(Track& track, kz::BaseObject* object, TrackObjectData* data)
    {
        track.m_sceneObjects.insert(object, Track::SceneObjectEntry{object, data});
    }
    static void markActivated(Track& track, kz::BaseObject* body) { track.m_activatedObjects.insert(body, body); }
    // The motor strengths asked of a pad in this tick (left, right).
    static kz::Vector2<float> requestedVibration(const Track& track, int32_t pad)
    {
        return kz::Vector2<float>(track.m_vibration[pad].left, track.m_vibration[pad].right);
    }
    static void markPending(Track& track, kz::BaseObject* object) { track.m_pendingActivation.insert(object, object); }
    static void markActiveRoot(Track& track, kz::OctreeItem* group) { track.m_activeRoots.insert(group, group); }

    // Reset: the race's finish tick, which the race step sets.
    static void setAllFinishedTick(Track& track, int32_t tick) { track.m_allFinishedTick = tick; }
    // Physics activation: the centre the scene animations turn around.
    static kz::Vector3<float> animationCentre(const Track& track) { return track.animationCentre(); }
    // The body positions the world step hands the renderer; the count of local bikes.
    static uint32_t localBikeBodyPositions(const Track& track, kz::Vector3<float> (&positions)[Track::kMaxBikes])
    {
        return track.localBikeBodyPositions(positions);
    }

    // Countdown: what a checkpoint restart (short) and a fast reset (at once) leave behind.
    static void setShortCountdown(Track& track, bool shortCountdown, bool showAtOnce)
    {
        track.m_shortCountdown = shortCountdown ? 1 : 0;
        track.m_showCountdownAtOnce = showAtOnce ? 1 : 0;
    }

    // The countdown's tick counter, as the countdown polls leave it.
    static void setCountdownTicks(Track& track, int32_t ticks) { track.m_countdownTicks = ticks; }

    // Track files: a respawn marker on the checkpoint's line, as the editor gives one.
    static void addLineMarker(Track& track, Checkpoint& checkpoint, int line)
    {
        checkpoint.m_lineMarker[line] = track.createLineMarker();
    }

    // Track files: lists an object in the track's own table, as a load or the editor adds it, without
    // the scene work of an add; the caller keeps the object alive and unlists it.
    static void listObject(Track& track, kz::BaseObject* object) { track.m_objects.insert(object, object); }
    static void unlistObject(Track& track, kz::BaseObject* object) { track.m_objects.erase(object); }

    // The object browser: files a library entry under a subcategory key, and a ready-made object
    // group, as a base-world load does.
    static void fileCategoryObject(Track& track, uint32_t key, Track::LibraryEntry entry)
    {
        if (track.m_categoryObjects.find(key) == nullptr)
            track.m_categoryObjects.insert(key, Track::LibraryEntryArray(2));
        track.m_categoryObjects.find(key)->pushBack(entry);
    }
    static void fileObjectGroup(Track& track, uint32_t key, const ObjectGroupEntry& group)
    {
        if (track.m_objectGroupEntries.find(key) == nullptr)
            track.m_objectGroupEntries.insert(key, Track::ObjectGroupArray(2));
        track.m_objectGroupEntries.find(key)->pushBack(group);
    }
};
