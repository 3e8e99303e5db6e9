#pragma once

namespace kz {

// Makes addTween and updateTweens builtin methods of every plain script object and function of
// the menu kit (the tweener library's class object calls them), and fills the easing table, each
// time the kit creates its builtin tables. Called once by the host's set-up, before the first
// player is made.
void installMenuTweening();

} // namespace kz
