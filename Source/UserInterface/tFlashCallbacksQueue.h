#pragma once

#include "Source/DelayedOperation/tDOFlashCallBack.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/UserInterface/tMenuValues.h"
#include "kz/swf/player.h"

// The one way the game-to-menu calls are queued: the path and up to four values on a row.
template <typename... Values>
void queueMenuCall(int32_t row, const char* path, const Values&... values)
{
    FlashCallBacks::queueOperation(new DOFlashCallBack(path, gameswf::as_value(values)...), row);
}

// Held by a call that builds objects or arrays of the menu player's heap for a queued call, from
// whatever row or thread it runs on: until the queued call's values hold them nothing counts them,
// so a collection on the Menu row would free them, and the heap must not grow while one walks it.
// Without a menu host it holds nothing (the objects cannot be made either).
class MenuHeapLock {
public:
    MenuHeapLock() : m_player(getMenuPlayer())
    {
        if (m_player != nullptr)
            m_player->lock().lock();
    }
    ~MenuHeapLock()
    {
        if (m_player != nullptr)
            m_player->lock().unlock();
    }
    MenuHeapLock(const MenuHeapLock&) = delete;
    MenuHeapLock& operator=(const MenuHeapLock&) = delete;

private:
    gameswf::player* m_player;
};
