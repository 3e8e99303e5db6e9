/*
 * Drives the track editor as a game state by handing each call on to the editor, the track or the
 * race processor. These objects belong to GameBase and are fetched anew for each use; a step whose
 * object is null is skipped. prepareTick and tickLogic run the editor state first and then choose
 * between the race and track variants, which are virtual so that a subclass can redirect them. The
 * particle, culler and render ticks go to the race processor whether or not a test drive is on.
 */
#include "Source/GameStates/tGameStateEditor.h"

#include "Source/gameplay/Editor/States/tEditorState.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/race/tGameProcessor.h"
#include "Source/gameplay/render/tTrackRenderer.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/tGameBase.h"

Track* GameStateEditor::track()
{
    GameBase* base = GameBase::getInstance();
    return base != nullptr ? base->m_pTrack : nullptr;
}

GameProcessor* GameStateEditor::processor()
{
    GameBase* base = GameBase::getInstance();
    return base != nullptr ? base->m_pGameProcessor : nullptr;
}

Editor* GameStateEditor::editor()
{
    GameBase* base = GameBase::getInstance();
    return base != nullptr ? base->m_pEditor : nullptr;
}

bool GameStateEditor::isTestDriving()
{
    const Editor* current = editor();
    // Without an editor the answer is false, so the work goes to the track.
    return current != nullptr && current->getStateType() == EditorState::TypeTestDrive;
}

bool GameStateEditor::init()
{
    // The editor bike must exist before the editor is entered.
    if (Track* world = track())
        world->initEditorBike();
    if (Editor* current = editor())
        current->enterEditor();
    return true;
}

void GameStateEditor::uninit()
{
    // Undoes init from the inside out: the current editor state exits while the editor is still
    // active, then the editor leaves, and only then are the track's bikes restored.
    if (Editor* current = editor()) {
        if (EditorState* state = current->getState())
            state->onExit();
        current->leaveEditor();
    }
    if (Track* world = track()) {
        world->restoreBikes();
        if (TrackRenderer* renderer = world->getRenderer()) {
            renderer->resetStatistics();
            renderer->clearLineBatches();
        }
        // Comes last, once the bikes are restored and the renderer's leftovers are cleared.
        world->setState(Track::StateInited);
    }
}

void GameStateEditor::prepareTick(bool skipVisuals)
{
    Editor* current = editor();
    if (current != nullptr && current->getState() != nullptr)
        current->getState()->prepareTick();
    if (current != nullptr)
        current->publishTrackStatus();
    // Asked only now, because the editor state's step above may have started or ended the test
    // drive.
    if (isTestDriving())
        runRaceFrame(skipVisuals);
    else
        runTrackFrame(skipVisuals);
}

void GameStateEditor::tickLogic()
{
    Editor* current = editor();
    if (current != nullptr && current->getState() != nullptr)
        current->getState()->tick();
    // Asked after the state's tick for the same reason as in prepareTick.
    if (isTestDriving())
        runRaceTick();
    else
        runTrackTick();
}

void GameStateEditor::tickParticles()
{
    if (GameProcessor* race = processor())
        race->tickParticles();
}

void GameStateEditor::tickCuller()
{
    if (GameProcessor* race = processor())
        race->tickCuller();
}

void GameStateEditor::tickRender()
{
    if (GameProcessor* race = processor())
        race->tickRender();
}

void GameStateEditor::runRaceFrame(bool skipVisuals)
{
    if (GameProcessor* race = processor())
        race->prepareTick(skipVisuals ? 1 : 0);
}

// The track's share, then the track renderer's frame.
void GameStateEditor::runTrackFrame(bool skipVisuals)
{
    Track* world = track();
    if (world == nullptr)
        return;
    world->prepareRaceFrame(skipVisuals ? 1 : 0);
    if (TrackRenderer* renderer = world->getRenderer())
        renderer->prepareFrame(skipVisuals);
}

void GameStateEditor::runRaceTick()
{
    if (GameProcessor* race = processor())
        race->runTickLogic();
}

void GameStateEditor::runTrackTick()
{
    if (Track* world = track())
        world->runTickLogic();
}
