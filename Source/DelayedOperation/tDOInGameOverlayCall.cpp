/*
 * Hands the stored position to the overlay; spriteKind 0 passes false, and 1 or 2 both pass true.
 */
#include "Source/DelayedOperation/tDOInGameOverlayCall.h"

#include "Source/UserInterface/tFlashCallbacks.h"

void DOInGameOverlayCall::run()
{
    FlashCallBacks::showInGameOverlaySprite(m_position[0], m_position[1], m_position[2], m_spriteKind != 0, false);
}
