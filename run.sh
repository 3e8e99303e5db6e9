#!/usr/bin/env bash
# Installs what is missing, builds the optimised tree build/ (with the data packs in build/data/) and
# runs the game from game/, where the engine's "../build/data/" paths resolve.
# On a display: the loading screen, then the title (Enter), the main menu (Career, Quit), the track
# list (arrows move, Enter rides the focused track), the race (Escape pauses) and its results
# (Retry, Replay, Menu).
# Headless (no X display, or ZORVAN_MENU_ROBOT=1; never with ZORVAN_MENU_ROBOT=0): the menu robot
# plays those menus as a person would: it rides the sample track to its finish, prints
# "Race result: ...", watches the replay (the same line again), goes back to the main menu and
# quits with status 0; a screen that does not come, a track that does not load or a race without a
# finish prints "Race result: none (<reason>)" and exits 1. Without menus in the data the game plays
# the bundled replay of the sample track instead, with the same result line.
# The online race (no menus): `./run.sh -online_host 127.0.0.2:27910` hosts a party and
# `./run.sh -online_join 127.0.0.2:27910 -online_listen 127.0.0.3:27911` joins it (each with its
# own ZORVAN_DOCUMENTS and USER, either started first); each game's rider is ridden by the bundled
# record of the sample track to the finish, and each prints "Online result: track <id>, <n> players"
# and a line per member (time, faults, rank, points, total), the same table on both, status 0, or
# "Online result: none (<reason>)", status 1 (a host stopped during the race: the joiner's
# "ErrorHostDisconnect (...)").
# The shared track (no menus, logged in to the online back end): `./run.sh -share_upload` saves the
# sample track as a user track, uploads it, rides it scored and prints "Shared track: online id
# <id>, leaderboard <id>", "Score sent: ..." and the "Leaderboard <board>: rank ..." lines of its
# friends' board;
# `./run.sh -share_fetch ONLINEID` downloads that track, prints the same lines of its full
# leaderboard and plays its first full replay to "Race result: ...". Status 0, or "Shared result:
# none (<reason>)" and status 1; with the bundled configuration (offline) "Shared result: none (not
# logged in)" at once.
# Arguments pass through to zorvan (`./run.sh --help` lists its options and environment variables);
# ZORVAN_MAX_FRAMES=n stops it by itself after n frames. The game prints the path of its log file,
# the result lines and what a player must see; warnings and errors also go to standard error.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/setup.sh
jobs=$(nproc)
# The first configure looks for every library and takes a while: its progress shows.
echo "run.sh: configuring build/"
cmake -S . -B build -G Ninja -DZV_SANITIZE=OFF -DZV_TESTS=OFF -DZV_BENCH=ON
echo "run.sh: building build/ and the data packs"
cmake --build build -j "$jobs"
cd game
exec ../build/Source/zorvan "$@"
