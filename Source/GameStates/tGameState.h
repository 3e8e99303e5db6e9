#pragma once

#include <cstdint>

// The game is always in one game state: GameBase owns the current one, starts it with init and
// ends it with uninit when it switches states, and calls one tick operation of it from each of its
// threads every frame. A new state reaches GameBase only through a DOSwitchGameState, so the
// switch happens between frames on the main thread and no lock guards the state object.
class GameState {
public:
    // The type ids of the states. 3 is not used by any state.
    enum TypeId : uint32_t {
        TypeMenus = 0,
        TypePlay = 1,
        TypeReplay = 2,
        TypeEditor = 4,
        TypeGarage = 5,
    };

    explicit GameState(uint32_t typeId) : m_typeId(typeId) {}
    virtual ~GameState() = default;

    GameState(const GameState&) = delete;
    GameState& operator=(const GameState&) = delete;

    // Main thread, once the state is current; its result is GameBase::switchState's.
    virtual bool init() = 0;
    // Main thread, while the state is still current: undoes init.
    virtual void uninit() = 0;
    // Main thread, between frames, after delayed-operation rows 0 to 5; skipVisuals is set in
    // frames that run the logic without drawing.
    virtual void prepareTick(bool skipVisuals) = 0;
    // Logic thread, once per 1/60 s tick, before the volume settings and the sound update.
    virtual void tickLogic() = 0;
    // Particles thread, once per frame.
    virtual void tickParticles() = 0;
    // Culler thread, once per frame.
    virtual void tickCuller() = 0;
    // Menu thread, once per frame once the start-up job is done. By default the race processor
    // updates the track world's terrain from the renderer's current values; nothing in the menus.
    virtual void tickMenu();
    // Render thread, once per frame whenever a state exists.
    virtual void tickRender() = 0;

    uint32_t getTypeId() const { return m_typeId; }

protected:
    // The play state flips it between play and replay.
    uint32_t m_typeId;
};
