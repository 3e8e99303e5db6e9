#include "Source/DelayedOperation/tDOUserTrackSaveFinished.h"

// [call site] Editor track loading, new tracks and saving: the editor's save-finished handling
// (kind, result, running id), then FlashCallBacks "MenuManager.execute.endEditorSaving". Until the
// editor object and the game-to-menu calls land nothing is told.
void DOUserTrackSaveFinished::run() {}
