#pragma once

#include "Source/GameStates/tGameState.h"
#include "Source/GameStates/tTextInputListener.h"
#include "kz/base/kzString.h"

// The SWF menus: it watches which menu the menu movie shows and starts the main menu music on
// arriving in a menu that should have it, completes the menus' pending text-entry requests and
// keeps the frame cleared behind the menus.
class GameStateMenus : public GameState, public ITextInputListener {
public:
    // What the menu watch does with the music on a menu name.
    enum class MusicChange {
        None,
        StartFirst, // stop what plays, start StateMusic::kMenuMusicFirst
        Start,      // stop what plays, start StateMusic::kMenuMusic
    };
    // The music rule of one menu watch: a new menu name other than the credits, the in-game and
    // result menus and the lobbies (the track menu only from silence) starts the menu music
    // unless it already plays; the first start of a program run is the voiced one.
    static MusicChange decideMusic(const kz::String& lastSeen, const kz::String& name,
                                   const kz::String& currentMusic, bool firstMenuMusic);

    // The process-wide first-menu-music flag: set until the menus start their music once.
    static bool isFirstMenuMusic();
    static void setFirstMenuMusic(bool first);

    GameStateMenus();

    bool init() override;
    void uninit() override;
    // The menu watch.
    void prepareTick(bool skipVisuals) override;
    void tickLogic() override;
    void tickParticles() override {}
    void tickCuller() override {}
    void tickRender() override;

    // The entered text goes back to the menus.
    void onTextEntered() override;
    void onTextCancelled() override {}

    const kz::String& getLastMenuName() const { return m_lastMenuName; }

protected:
    // Neighbours not part of the game yet; each comment in the source says what it does.
    // The member "currentMenuName" of the menu movie's "MenuManager" object; false when there is
    // no such object.
    virtual bool readCurrentMenuName(kz::String& name);
    virtual void sendVirtualKeyboardResult(const kz::String& text);
    virtual void clearFrame();

private:
    kz::String m_lastMenuName;
};
