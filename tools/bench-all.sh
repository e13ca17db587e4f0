#!/usr/bin/env bash
# Every benchmark of the project. Each section prints its own figures; none of them fails a build.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}

# The load beside each section goes into the log: tools/bench-page.mjs puts it on the figures page.
step() { printf '\n== %s\nload %s\n' "$*" "$(cut -d' ' -f1-3 /proc/loadavg)"; }

# What the figures belong to, for tools/bench-page.mjs (make bench keeps the log in $BUILD/bench.log).
printf 'bench-run date=%s commit=%s cores=%s\n' "$(date -u +%Y-%m-%dT%H:%MZ)" \
  "$(git rev-parse --short HEAD 2>/dev/null || echo unknown)$(git diff --quiet HEAD 2>/dev/null || echo +changes)" \
  "$(nproc)"

# Inside a ( … ) section: a private X display with a window manager, stopped when the section ends.
in_xsession() {
  source tools/xsession.sh
  start_xsession
  trap stop_xsession EXIT
}

# One bench file under vitest; its figures are printed, nothing fails.
vbench() { npx vitest bench --run --config vitest.bench.config.ts "$@"; }

# A bench of the host window in a display of its own; INKORA_BASE_BIN and INKORA_BASE_DIST, when
# set, name today's build for it to compare against.
host_bench() {
  (
    in_xsession
    INKORA_BIN="$PWD/$BUILD/src/inkora" vbench "$@"
  )
}

step "shape recogniser: 1,000-point strokes (must stay far under a 16 ms frame) (Node; then mean and p99 per kind in Chromium)"
vbench bench/recognize.bench.ts
vbench bench/recognize-chromium.bench.ts

step "application: live-stroke frame on 5,000 strokes with the whole App vs the bare canvas (goal ≤ 1.2×) (Chromium, 1920 × 1080); an undo on 5,000 strokes vs 10 (goal ≤ 1.5×)"
vbench bench/app-frame.bench.ts
vbench bench/app-undo.bench.ts

step "document: one edit on 50 notes × 2,000 strokes vs one note (goal ≤ 2×); 10 MB save vs JSON.stringify"
vbench bench/document.bench.ts

step "first save after start: boards of 10,000, 100,000 and 300,000 items, the slices' whole work vs JSON.stringify of the same document (goal ≤ 2×) and the longest slice (goal ≤ 8 ms) (Node)"
vbench bench/first-save.bench.ts

step "hit testing: the board's tap (pickItem) over 10,000 mixed items, cold and warm, vs a plain box loop (goal ≤ 3×), with hitTest on every item as a reference; shape geometry per kind (Chromium)"
vbench bench/hittest.bench.ts

step "board (Chromium, built page, 1920 × 1080): pan and pinch frame intervals on 5,000 handwritten strokes in view vs an empty note (goal ≤ 1.5×), the gaps after the release (goal ≤ 50 ms); longest frame gap while writing during autosaves of a 27 MB document vs an empty one (goal ≤ 1.5×); input to paint; pointer moves on a 1,000- vs 10-point stroke (goal ≤ 1.5×); the select tap on 10,000 strokes, first after an edit vs warm (reported). The spread over runs: tools/bench-board.sh [runs]"
vbench bench/board-chromium.bench.ts

step "edits on a full note: the frame that shows a select-drag start, a drag, the release and a delete on 12,000 handwritten strokes (crowded on two screens, and spread over twelve) vs 10, input to pixels (goal ≤ 1.5×), each such frame checked against the straightforward render (goal: all right) (Chromium, 1920 × 1080)"
vbench bench/edit-frame.bench.ts

step "PNG export: exportPng of a 5,000-stroke handwritten note at the 8,000 px cap, cold and warm; render vs encoding; the page's peak memory against the picture's raw size (Chromium)"
vbench bench/export.bench.ts

step "classroom link: a commit on a linked 5,000-stroke note vs unlinked (goal ≤ 1.5×); autosave text with 10,000 unsent log entries vs none (reported); one upload run of 10,000 entries to a loopback HTTPS board API: entries/s and peak heap (Chromium)"
vbench bench/classroom.bench.ts

step "opening 50,000 handwritten strokes in Chromium: page start to strokes shown (goal ≤ 6 s), the longest frame gap meanwhile, the renderer process's peak resident memory (goal ≤ 450 MB) with the script heap beside it; against today's page when INKORA_BASE_DIST names its built files"
vbench bench/open-chromium.bench.ts

step "board file: JSON check on 1, 10 and 50 MB vs JSON.parse in Node (goal ≥ 1×); memory of a save and a load"
cmake --build "$BUILD" --target boards_bench -j"$(nproc)" >/dev/null
"./$BUILD/tools/boards_bench" "$(mktemp -d)"

step "permission check: an admitted shell command (lookup, window pattern, scope and address match) vs the plain dispatch of an own command, through the shell's routing"
cmake --build "$BUILD" --target acl_bench -j"$(nproc)" >/dev/null
"./$BUILD/tools/acl_bench"

step "host: the UI thread's longest stall (a 1 ms GLib timeout's lateness) while the host takes a 20 MB autosave of handwriting, read, checked and written off the UI thread vs on it as before (goal: no stall above 50 ms)"
cmake --build "$BUILD" --target save_stall_bench -j"$(nproc)" >/dev/null
"./$BUILD/tools/save_stall_bench" "$(mktemp -d)"

step "updates: update_fetch in the host window downloading a 20 MB package vs checking the held version (manifest only); the host's memory while holding it (× the package)"
host_bench bench/update-host.bench.ts

step "host window: start-up to the board visible (its colour, and ink when written) vs Chromium --app on the same page and document: empty, 20 MB over 20 notes, 5,000 strokes, cold and warm (goal ≤ 1×); peak memory with an empty board (the first paint of the window, blank, is printed as well); canvas with acceleration off vs on"
(
  in_xsession
  probe=$(mktemp -d)/startup_probe
  g++ -std=c++20 -O2 bench/startup_probe.cpp -lX11 -o "$probe"
  INKORA_BIN="$PWD/$BUILD/src/inkora" STARTUP_PROBE="$probe" \
    vbench bench/startup-board.bench.ts
  node bench/startup.mjs "$probe" "$PWD/$BUILD/src/inkora"
  INKORA_BIN="$PWD/$BUILD/src/inkora" node bench/startup_canvas.mjs
)

step "host window: start to the board view (rail, dock, board) and to a stroke taken, empty board and one-note handwritten boards of 20 and 45 MB, first start and again (goals ≤ 0.5 s empty above WebKit's own start, ≤ 1.0 s at 45 MB), against today's build when INKORA_BASE_BIN names it"
host_bench bench/board-view-native.bench.ts

step "board in the host window (WebKit, maximized on 1920 × 1080): the same figures as in Chromium, through the real shell's load and saves"
host_bench bench/board-native.bench.ts

step "opening and Save as image in the host window, against today's build when INKORA_BASE_BIN names it: 5,000 strokes from page start to all shown (goal ≤ 0.5× today's), the longest frame gap during Save as image of that note (goal ≤ 100 ms), a stored 1,000,000-point stroke: page start to a stroke drawn and shown (goal ≤ 5 s)"
host_bench bench/open-native.bench.ts

step "board, host window against Chromium --app on the same page and display: pan frame median and p95, input to paint, longest gap while writing, empty and 5,000 strokes, acceleration off and on (goal ≤ 1.2× each), with the page's own work in the frame beside each"
host_bench bench/board-app.bench.ts

step "Save as image and autosaves in the host window, acceleration off: a 5,000-stroke note over 3,600 × 1,900 units from press to toast and its longest frame gap (goal ≤ 100 ms); the longest gap while writing during autosaves on 5,000 strokes vs an empty note (goal ≤ 1.5×); against today's build when INKORA_BASE_BIN names it"
host_bench bench/save-image-native.bench.ts

step "first start on a fresh data folder against a later start on it, host window, acceleration as the host chooses: pan frame median, empty note and 5,000 strokes (goal ≤ 1.2×), against today's build when INKORA_BASE_BIN names it"
host_bench bench/first-start.bench.ts

step "zooms, six Ctrl+wheel notches on 5,000 distinct handwritten strokes, in the host window (acceleration off, real X input, grabbed from the X server): from the last notch out until 95 % of the board's screen cells match the settled picture (goal ≤ 300 ms), from the last notch in until the screen is exactly the settled one (goal ≤ 300 ms), a stroke drawn at once after six notches in and six out, how long after its release a grab misses it (goal: never); in Chromium the longest frame gap over a zoom out (goal ≤ 50 ms); each against a base build when INKORA_BASE_BIN and INKORA_BASE_DIST name it"
host_bench bench/zoom-out.bench.ts

step "pan by a right-button drag with the X pointer on 5,000 handwritten strokes over 3,600 × 1,900 px and on an empty note, host window with acceleration off, cold and warm: frame median and p95 (against the base: goal ≤ 1.1×; full / empty ≤ 1.3×), the same pan in Chromium --app (host / --app ≤ 1.2×), pan frames per second in headless Chromium (goal ≥ the base's); against a base build when INKORA_BASE_BIN and INKORA_BASE_DIST name it"
host_bench bench/pan-native.bench.ts

step "frame pace: the host window against Chromium --app under the same display, same page: frame intervals with nothing drawn, a small spot, the whole window and a pan-like frame changed per frame (acceleration off and on), and the display's own cost of a window-sized frame"
(
  in_xsession
  blit=$(mktemp -d)/display_blit
  g++ -std=c++20 -O2 bench/display_blit.cpp -lX11 -lXext -o "$blit"
  INKORA_BIN="$PWD/$BUILD/src/inkora" DISPLAY_BLIT="$blit" node bench/frame-pace.mjs
)

step "pointer-up to disk in the host window: a stroke on an empty board, on 20, 45 and 100 MB of handwriting over many notes and on one-note boards of 20 and 45 MB, settled and right after opening (goals ≤ 1.2, 1.5, 2.5 s; ≤ 4× an fsync copy of the file above the empty board; no frame gap over 50 ms), against today's build when INKORA_BASE_BIN names it; then a stroke as a board of 300,000 items shows (goal ≤ 2 s)"
host_bench bench/first-save-native.bench.ts

step "abrupt ends of the host window: after a stroke, a whole-session stop (SIGTERM to the host and its web process together) and a display that dies; the shortest delay after pointer-up from which the stroke is kept, against its time to disk with nothing ending (empty board and 20 MB of handwriting)"
host_bench bench/abrupt-end-native.bench.ts

step "board file in the host window: load_boards of a 100 MB handwritten board, the host's peak memory against the file (goal ≤ 2.5×), and the page's wait against reading the file, cold and warm"
host_bench bench/board-load-native.bench.ts

step "memory in the host window: the web process's and the host's peak against the board file (10, 30 and 100 MB of handwriting, 1,000,000 dots; goal ≤ 15× at 100 MB), and the web process over 2,000 strokes on the 30 MB board with pauses and saves (goals: peak ≤ 12× the file, the board as loaded beside it, the last 1,000 strokes add ≤ 10 %), against today's build when INKORA_BASE_BIN names it"
host_bench bench/board-memory-native.bench.ts

step "memory of the page in Chromium over 1,000 strokes on the 30 MB board with its saves: the script heap before and after a full collection every 250 strokes, and the kinds of object the kept growth is made of"
vbench bench/board-memory-chromium.bench.ts

step "shape recogniser in the host window: mean and p99 per kind on 1,000-point strokes (WebKit)"
host_bench bench/recognize-native.bench.ts

step "long messages posted to the host window: the host's peak rise against the body (256 MiB with the right and a wrong key, 520 MiB and 1 GiB past the cap, four 256 MiB at once; in the bridge's bodies and as one body; goals ≤ 1.1× taken, ≤ 0.1× refused); a small invoke's round trip as a script message and as a POST"
(
  in_xsession
  INKORA_BIN="$PWD/$BUILD/src/inkora" \
    vbench bench/post-memory-native.bench.ts
  INKORA_BIN="$PWD/$BUILD/src/inkora" \
    vbench bench/small-invoke-native.bench.ts
)
