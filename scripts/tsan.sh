#!/usr/bin/env bash
# Builds the test executables of the modules that start threads with ThreadSanitizer in their own
# tree, build-tsan/, and runs each suite twice; any race report, from a suite or from a child
# process it starts (the station peer, the loopback back end), fails the run. Every report is kept,
# not only the first, and printed at the end. Run it before touching threads.
#   scripts/tsan.sh [jobs] [all | suite...]
# Without suites it runs the stage's suites, which run clean; "all" adds the OpenGL device tests
# and the rest of the game's suite. A suite written "suite:filter" runs only its tests that the
# gtest filter names (a suite of which only those are under the stage). Suppressions
# (scripts/tsan.supp) name third-party libraries only.
# The stage's build and run times are printed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${1:-$(nproc)}
shift || true
# Threads of their own: the thread and work pools, the I/O thread, file requests, sockets and
# networked objects, the SDK's transport and HTTP threads, the movie and encoder threads, the sound
# streamer and loader, the renderer's culler and virtual-texture loaders, the online and back-end
# clients' threads, the script machine's, the system's message queue and the debug service; the
# work pool's users (the renderer libraries, physics, the octree's walks in the base library), the
# menu player and its engine side, the SDK's socket stack and gateway thread, and the back end's
# service clients with the loopback back end each starts.
# Of the virtual texture's, the graphics back end's and the world's drawing suites: all but their
# OpenGL device tests, which draw on the caller's thread only and through the software rasteriser
# take minutes each under this runtime (with "all" they run too).
# Of the game's suite, its threaded tests (the whole suite takes over 40 minutes of one core under
# this runtime): the worker rows and the main loop, the start-up job, the loading screen and the
# program's bounded shutdown, the Logic row stepping the world while the render side reads one pose
# of it per frame, the automated race and the menu robot through the whole program (their start,
# loading and first frames: a whole ride takes over 20 minutes here), the content, platform and
# online clients' threads and the loopback back end they start, the video site's local stand-in,
# and the Menu row sending the other riders' markers while the Logic row places them. All of them
# are in the stage (about two minutes a run here).
game_threads="WorkerThreadsTest.*:RenderMonitor.*:MainLoop.*:GameBaseStartup.*:GameBaseLifetime.*:ProgramTest.*"
game_threads+=":LoaderThreadTest.*:LoadThreadSaveData.*:FlashCallBacksThreads.*:GameUtilsThreadRoles.*"
game_threads+=":DelayedOperationQueue.*:DLCEnumerateJobTest.*:DLCHandlerTest.*:UserTrackOperationsTest.*"
game_threads+=":VelbyWrapperTest.*:TrackingManagerTest.*:TrackingLoopbackTest.*:ProgramSdkLog.*:OnlineLoginLoopback.*:GMVOnlineLoopbackTest.*"
game_threads+=":VideoSiteServiceTest.*"
game_threads+=":TrackWorldStep.TheRenderSideReadsOnePoseOfTheWorldPerFrameWhileTheLogicSteps"
game_threads+=":DemoRunTest.AFrameLimitStopsTheRunFirst:DemoRunTest.ARefusedRecordOrATrackWithoutAFileEndsWithStatusOne"
game_threads+=":MenuRobotTest.AFrameLimitStopsItFirst:MenuRobotTest.ACareerTrackWithoutItsFileEndsWithStatusOne"
game_threads+=":TrackRace.TheMenuRowSendsTheMarkersOfTheLastHandOverWhileTheLogicPlacesThem"
game_threads+=":BikeNetworkImage.TheSynchroniserStepLeavesTheRemoteBikeToTheHandOverWhileTheCullerReadsIt"
game_threads+=":TrackRendererTest.TheSceneTablesChangeMarkIsClearedAtThePrepareNotUnderTheTick"
game_threads+=":LeaderboardFileCacheOverManagerTest.*:UserContentStateTest.TheDetailsReadEndsAtTheNextUpdateNotOnTheWorker"
game_threads+=":SharingDownloadTest.TheSaveEndOnRowZeroAnswersTheWaitingDownload"
# The game's suite is built here only from the test files that hold these tests (found below by
# their suites' names), not the whole suite's. The suites run under filters run one after another
# after the others.
stage_suites=(kz_thread kz_io kz_file kz_network kz_mp vx_platform vx_sdk vx_http vx_transport
              kz_video kz_soundevents kz_soundsystem kz_script kz_system kz_debug kz_graphics_engine
              kz_online gm_core kz_base kz_graphics kz_scene kz_terrain kz_physics kz_script_scene
              kz_gameswf kz_swf kz_localization kz_mp_session vx_stack vx_upnp hs_sdk
              gm_hovauthentication gm_tracking gm_playerstats gm_hovaccountmanagement gm_ugc
              gm_userstorage gm_titlestorage gm_matchmaking gm_nattraversal gm_velbywin gm_youtube
              "kz_virtualtexture:-VTDeviceGL.*" "kz_graphics_dx11:-*GL.*:GLDeviceTest.*"
              "kz_world_render:-*OnDevice*:FoliageFullFrame.*" "game_program:$game_threads")
more_suites=(kz_virtualtexture game_program kz_graphics_dx11 kz_world_render)
# Those suites draw on the OpenGL device through the software rasteriser, whose threads' own
# locking trips a check inside this runtime's lock-order detector (the failed check ends the
# process, with no report of ours): they run without that detector.
undetected=()
if (($# == 0)); then
  suites=("${stage_suites[@]}")
elif [[ "$1" == all ]]; then
  suites=("${stage_suites[@]}" "${more_suites[@]}")
  undetected=("${more_suites[@]}")
else
  suites=("$@")
fi

# Under the filter only, the game's suite builds only the test files that hold the filter's test
# suites; with the whole suite among the suites, all of them.
game_files=""
if [[ " ${suites[*]} " != *" game_program "* ]]; then
  for suite in "${suites[@]}"; do
    [[ "$suite" == game_program:* ]] || continue
    IFS=':' read -r -a patterns <<< "${suite#game_program:}"
    for pattern in "${patterns[@]}"; do
      name=${pattern%%.*}
      found=$(grep -rlE "^(TEST|TEST_F|TEST_P|TYPED_TEST)\($name," tests/Source | sort)
      if [[ -z "$found" ]]; then
        echo "tsan: no test file holds the game's test suite '$name'" >&2
        exit 2
      fi
      for file in $found; do
        [[ ";$game_files;" == *";$file;"* ]] || game_files+="${game_files:+;}$file"
      done
    done
  done
fi

bash scripts/setup.sh
started=$SECONDS
cmake -S . -B build-tsan -G Ninja -DZV_TSAN=ON -DZV_TESTS=ON -DZV_BENCH=OFF "-DZV_TSAN_GAME_TEST_FILES=$game_files" >/dev/null
# Whole suites, and the suites run under a filter with their filters.
whole=()
whole_undetected=()
filtered=()
for suite in "${suites[@]}"; do
  if [[ "$suite" == *:* ]]; then
    filtered+=("$suite")
  elif [[ " ${undetected[*]} " == *" $suite "* ]]; then
    whole_undetected+=("$suite")
  else
    whole+=("$suite")
  fi
done
targets=()
for suite in "${suites[@]}"; do
  target="test_${suite%%:*}"
  [[ " ${targets[*]} " == *" $target "* ]] || targets+=("$target")
done
# The suites depend on the processes they start (the station peer, the loopback back end).
cmake --build build-tsan -j "$jobs" --target "${targets[@]}"
built=$SECONDS

# Every process writes its reports to a file of its own in the folder, children included.
reports=$PWD/build-tsan/tsan-reports
rm -rf "$reports"
mkdir -p "$reports"
# The out-of-memory tests ask for more than exists and expect null, as under the other sanitizers.
export TSAN_OPTIONS="halt_on_error=0 second_deadlock_stack=1 allocator_may_return_null=1 log_path=$reports/report suppressions=$PWD/scripts/tsan.supp"
# The ThreadSanitizer runtime needs the address space laid out as it expects; newer kernels randomise
# more of it than this runtime handles, so run without that randomisation where possible.
norandom=()
if setarch "$(uname -m)" -R true 2>/dev/null; then norandom=(setarch "$(uname -m)" -R); fi
# Runs one filtered suite ("suite:filter"): the suite's registered command and environment, with
# the filter as its last argument (the registered environment's own filter would win over one given
# to ctest). Its output is printed whole when it ends, so that runs side by side do not interleave.
run_filtered=$PWD/build-tsan/run-filtered.py
cat > "$run_filtered" <<'RUN'
import json, os, subprocess, sys
suite = sys.argv[1]
name, wanted = suite.split(":", 1)
listed = json.loads(subprocess.run(["ctest", "--test-dir", "build-tsan", "--show-only=json-v1"],
                                   check=True, capture_output=True, text=True).stdout)
# A suite split into shards: its first shard's registration, run whole.
test = next(t for t in listed["tests"] if t["name"] in (name, name + "_shard0"))
env, cwd = dict(os.environ), "build-tsan"
for item in test.get("properties", []):
    if item["name"] == "ENVIRONMENT":
        env.update(v.split("=", 1) for v in item["value"])
    elif item["name"] == "WORKING_DIRECTORY":
        cwd = item["value"]
for sharding in ("GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX"):
    env.pop(sharding, None)
run = subprocess.run(test["command"] + [f"--gtest_filter={wanted}"], env=env, cwd=cwd,
                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
sys.stdout.buffer.write(f"tsan: {name} --gtest_filter={wanted}\n".encode() + run.stdout)
sys.stdout.flush()
sys.exit(run.returncode)
RUN
status=0
for pass in 1 2; do
  echo "tsan: pass $pass of 2"
  if ((${#whole[@]} > 0)); then
    # A suite split into shards runs as its shards.
    regex=$(IFS='|'; echo "^(${whole[*]})(_shard[0-9]+)?\$")
    "${norandom[@]}" ctest --test-dir build-tsan --output-on-failure -j "$jobs" -R "$regex" || status=1
  fi
  if ((${#whole_undetected[@]} > 0)); then
    regex=$(IFS='|'; echo "^(${whole_undetected[*]})(_shard[0-9]+)?\$")
    TSAN_OPTIONS="$TSAN_OPTIONS detect_deadlocks=0" "${norandom[@]}" ctest --test-dir build-tsan \
      --output-on-failure -j "$jobs" -R "$regex" || status=1
  fi
  # The filtered suites run side by side, at most $jobs at a time (one of them alone leaves the
  # other cores idle for minutes).
  if ((${#filtered[@]} > 0)); then
    printf '%s\0' "${filtered[@]}" |
      xargs -0 -P "$jobs" -I{} "${norandom[@]}" python3 "$run_filtered" {} || status=1
  fi
done
ran=$SECONDS

shopt -s nullglob
found=("$reports"/report.*)
if ((${#found[@]} > 0)); then
  echo "tsan: ${#found[@]} process(es) reported; every report follows" >&2
  for file in "${found[@]}"; do
    echo "==== $file" >&2
    cat "$file" >&2
  done
  grep -h "^SUMMARY: ThreadSanitizer" "${found[@]}" | sort | uniq -c | sort -rn >&2 || true
  status=1
fi
echo "tsan: suites: ${suites[*]}"
echo "tsan: build $((built - started)) s, two runs $((ran - built)) s, $jobs jobs"
exit $status
