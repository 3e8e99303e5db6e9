// The recording overlay, drawn over the game while a run is being recorded to a video: a red
// mark with "REC" at the top left and, under it, the key that stops the recording, worded for
// the pad or the keyboard as SaveReplayOverlay.setUsingX360Controller says.

registerFont("$ui", "fonts/DejaVuSans.ttf");
registerFont("$title", "fonts/DejaVuSans-Bold.ttf");

#include "controls.as"

_root.createEmptyMovieClip("SaveReplayOverlay", 1);
SaveReplayOverlay.mark = SaveReplayOverlay.createEmptyMovieClip("mark", 1);
ui.fill(SaveReplayOverlay.mark, 40, 30, 240, 60, 0x000000, 50);
// The dot: a square with cut corners, drawn as one fill.
SaveReplayOverlay.mark.beginFill(0xE02020, 100);
SaveReplayOverlay.mark.moveTo(62, 48);
SaveReplayOverlay.mark.lineTo(70, 40);
SaveReplayOverlay.mark.lineTo(82, 40);
SaveReplayOverlay.mark.lineTo(90, 48);
SaveReplayOverlay.mark.lineTo(90, 72);
SaveReplayOverlay.mark.lineTo(82, 80);
SaveReplayOverlay.mark.lineTo(70, 80);
SaveReplayOverlay.mark.lineTo(62, 72);
SaveReplayOverlay.mark.lineTo(62, 48);
SaveReplayOverlay.mark.endFill();
SaveReplayOverlay.label = ui.label(SaveReplayOverlay, "label", 2, 104, 36, 170, 32, "$title", ui.colours.text, "left");
SaveReplayOverlay.label.show(ui.tr("MENU_RECORDING"));
SaveReplayOverlay.hint = ui.label(SaveReplayOverlay, "hint", 3, 40, 96, 600, 28, "$ui", ui.colours.text, "left");
SaveReplayOverlay.frames = 0;

SaveReplayOverlay.setUsingX360Controller = function (usingPad) {
    SaveReplayOverlay.hint.show(ui.tr(usingPad ? "MENU_RECORDING_STOP_PAD" : "MENU_RECORDING_STOP_KEYBOARD"));
};
SaveReplayOverlay.setUsingX360Controller(false);

// The mark blinks once a second.
SaveReplayOverlay.onEnterFrame = function () {
    SaveReplayOverlay.frames++;
    SaveReplayOverlay.mark._alpha = SaveReplayOverlay.frames % 60 < 40 ? 100 : 30;
};
