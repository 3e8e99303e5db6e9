#pragma once

#include "Source/GameStates/tGameState.h"

class Editor;
class GameProcessor;
class Track;

// Editing a track: every frame and logic tick goes first to the editor's current editor state,
// then to the track (with the track renderer) or, while the editor test-drives the track, to the
// race processor. The state to route by is read after the editor state's own step, so a switch
// made inside it takes effect for the rest of that frame.
class GameStateEditor : public GameState {
public:
    GameStateEditor() : GameState(TypeEditor) {}
    ~GameStateEditor() override = default;

    // The track gets its editor bike, then the editor starts in its load and save menu.
    bool init() override;
    void uninit() override;
    void prepareTick(bool skipVisuals) override;
    void tickLogic() override;
    void tickParticles() override;
    void tickCuller() override;
    void tickRender() override;

protected:
    // Where the frame's and the tick's work goes after the editor state's step.
    virtual void runRaceFrame(bool skipVisuals);
    virtual void runTrackFrame(bool skipVisuals);
    virtual void runRaceTick();
    virtual void runTrackTick();

private:
    static Track* track();
    static GameProcessor* processor();
    static Editor* editor();
    static bool isTestDriving();
};
