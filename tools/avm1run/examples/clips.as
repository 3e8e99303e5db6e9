// A small movie for avm1run --movie: build it with menuc, then play it:
//   build/menuc tools/avm1run/examples/clips.as -o /tmp/clips.swf
//   build/avm1run --movie /tmp/clips.swf --frames 30
class Ball extends MovieClip {
    var speed = 4;
    function Ball() { trace("ball " + this._name + " made"); }
    function onEnterFrame() {
        this._x += this.speed;
        if (this._x >= 40) {
            trace(this._name + " arrived at frame " + _root.frames);
            this.onEnterFrame = null;
        }
    }
}
#symbol "BallSymbol" Ball

var frames = 0;
onEnterFrame = function () { frames++; };
var panel = createEmptyMovieClip("panel", 1);
panel._x = 100;
panel._y = 50;
panel.beginFill(0x336699);
panel.moveTo(0, 0);
panel.lineTo(200, 0);
panel.lineTo(200, 100);
panel.lineTo(0, 100);
panel.endFill();
panel.attachMovie("BallSymbol", "red", 2, {speed: 8});
panel.attachMovie("BallSymbol", "blue", 1);
trace("panel is " + panel._width + " x " + panel._height);
