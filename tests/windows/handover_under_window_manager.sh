#!/usr/bin/env bash
# The real program on a real X server (Xvfb, 1366 x 768) under a real window manager (openbox):
# the connection window comes up centred by the showing rule (its saved top lies above the
# desktop), Connect hands over to the main window, which must stand where the connection window
# stood; the message window must stand centred on the main window; after a drag of the title
# strip, Disconnect hands back, and the connection window must stand where the main window stood.
# Ten runs of the program; the controller is the fake one on loopback.
#
# usage: handover_under_window_manager.sh PROGRAM FAKE_CONTROLLER
set -uo pipefail
program=$(realpath "$1")
fake_controller=$(realpath "$2")
runs=${HANDOVER_RUNS:-10}
controller_n=221
limit_s=30 # for every wait: generous, the machine may be busy

for tool in Xvfb openbox xdotool xwininfo xprop; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (bash scripts/deps installs it)"; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# ------------------------------------------------------------------ the settings file
# One 4180-byte record; the CRC-32 (zlib's, the one gzip keeps in its trailer) is taken over
# the record with its checksum field zero and stored little-endian in its first four bytes.
le32() {
  local v=$(($1 & 0xFFFFFFFF))
  printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((v & 255)) $(((v >> 8) & 255)) $(((v >> 16) & 255)) \
    $(((v >> 24) & 255))
}
put() { printf "$3" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }
write_settings() { # file left top
  head -c 4180 /dev/zero >"$1"
  put "$1" 8 "$(le32 "$2")"
  put "$1" 12 "$(le32 "$3")"
  put "$1" 16 '\x04Mill'
  put "$1" 49 "\\x7f\\x00\\x00\\x$(printf %02x $controller_n)"
  put "$1" 0 "$(gzip -c "$1" | tail -c8 | head -c4 | od -An -tx1 | tr -d ' \n' | sed 's/../\\x&/g')"
}

# ------------------------------------------------------------------ the X server and the manager
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1366x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
exec 3>&-
for ((i = 0; i < limit_s * 10; i++)); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(head -1 "$work/display")"
openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
for ((i = 0; i < limit_s * 10; i++)); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' || { echo "openbox did not start"; exit 1; }

"$fake_controller" --address "127.0.0.$controller_n" >"$work/fake.log" 2>&1 &
pids+=($!)

# ------------------------------------------------------------------ looking at the windows
# "id x y" of each viewable window of the program with the given size, as the X server has it.
windows_sized() { # width height
  local id geometry
  for id in $(xdotool search --onlyvisible --name '^ORVEK Link$' 2>/dev/null); do
    geometry=$(xwininfo -id "$id" 2>/dev/null |
      awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} /Width:/ {w=$2}
           /Height:/ {h=$2} /Map State: IsViewable/ {v=1} END {if (v) print x, y, w, h}')
    set -- "$1" "$2" $geometry
    [ $# -eq 6 ] && [ "$5" = "$1" ] && [ "$6" = "$2" ] && echo "$id $3 $4"
  done
}

# Waits until exactly one program window of the size is viewable (and, when given, is not the
# window excluded); prints "id x y".
wait_single() { # width height [excluded id]
  local found
  for ((i = 0; i < limit_s * 5; i++)); do
    found=$(windows_sized "$1" "$2")
    if [ "$(echo "$found" | grep -c .)" = 1 ] && [ "${found%% *}" != "${3:-}" ]; then
      echo "$found"
      return 0
    fi
    sleep 0.2
  done
  echo "no single ${1}x$2 window; seen: $(echo $found)" >&2
  return 1
}

# Waits until the window stands at x y; prints where it stands last.
wait_at() { # id x y
  local at
  for ((i = 0; i < limit_s * 5; i++)); do
    at=$(xwininfo -id "$1" 2>/dev/null |
      awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y}')
    [ "$at" = "$2 $3" ] && break
    sleep 0.2
  done
  echo "$at"
}

# Waits until the window has left x y and stands still (the same place over half a second);
# prints where it rests, or x y when it never left.
at_rest() { # id "x y"
  local at last="$2" same=0
  for ((i = 0; i < limit_s * 10 && same < 5; i++)); do
    sleep 0.1
    at=$(xwininfo -id "$1" 2>/dev/null |
      awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y}')
    if [ "$at" = "$last" ] && [ "$at" != "$2" ]; then same=$((same + 1)); else same=0; fi
    last=$at
  done
  echo "$last"
}

gone() { # id: waits until it is no longer viewable
  for ((i = 0; i < limit_s * 5; i++)); do
    xwininfo -id "$1" 2>/dev/null | grep -q 'IsViewable' || return 0
    sleep 0.2
  done
  return 1
}

click() { # id x y, in the window's own pixels
  xdotool mousemove --sync --window "$1" "$2" "$3" click 1
}

# ------------------------------------------------------------------ the runs
misplaced=0
failed=0
check() { # what expected-x expected-y seen
  if [ "$4" != "$2 $3" ]; then
    echo "run $run: $1 stands at $4, expected $2 $3"
    misplaced=$((misplaced + 1))
  fi
}

# Window sizes at 96 dots per inch: the main and connection windows 268 x 435, the message
# window 303 x 143. Monitor 0 is 1366 x 768, so the showing rule centres at 549, 166.
for ((run = 1; run <= runs; run++)); do
  mkdir -p "$work/run$run"
  write_settings "$work/run$run/ORVEK_Link.dat" 400 -51
  (cd "$work/run$run" && exec env QT_QPA_PLATFORM=xcb "$program" >"$work/run$run/program.log" 2>&1) &
  program_pid=$!
  pids+=($program_pid)

  step() { echo "run $run: $1"; failed=$((failed + 1)); kill "$program_pid" 2>/dev/null; }

  read -r connect_id _ < <(wait_single 268 435) || { step "no connection window"; continue; }
  at=$(wait_at "$connect_id" 549 166)
  check "the connection window (centred)" 549 166 "$at"
  read -r cx cy <<<"$at"

  click "$connect_id" 134 234 # Connect
  read -r main_id _ < <(wait_single 268 435 "$connect_id") || { step "no main window"; continue; }
  check "the main window after Connect" "$cx" "$cy" "$(wait_at "$main_id" "$cx" "$cy")"

  click "$main_id" 15 36 # the settings icon shows a message
  read -r message_id _ < <(wait_single 303 143) || { step "no message window"; continue; }
  check "the message window" $((cx - 18)) $((cy + 146)) \
    "$(wait_at "$message_id" $((cx - 18)) $((cy + 146)))"
  click "$message_id" 151 121 # OK
  gone "$message_id" || { step "the message window stays"; continue; }

  # Drag the main window by its title strip; wherever it comes to rest, the connection window
  # must come up there after Disconnect.
  xdotool mousemove --sync --window "$main_id" 120 9 mousedown 1
  for ((d = 1; d <= 6; d++)); do xdotool mousemove_relative --sync 10 5; done
  xdotool mouseup 1
  at=$(at_rest "$main_id" "$cx $cy")
  [ "$at" != "$cx $cy" ] || { step "the drag did not move the main window"; continue; }
  read -r mx my <<<"$at"

  click "$main_id" 134 82 # Disconnect
  gone "$main_id" || { step "the main window stays after Disconnect"; continue; }
  read -r back_id _ < <(wait_single 268 435) || { step "no connection window after Disconnect"; continue; }
  [ "$back_id" = "$connect_id" ] || { step "another window came up after Disconnect"; continue; }
  check "the connection window after Disconnect" "$mx" "$my" "$(wait_at "$back_id" "$mx" "$my")"

  kill "$program_pid"
  wait "$program_pid" 2>/dev/null
done

echo "hand-over under openbox: $runs runs, $misplaced misplaced, $failed failed"
[ "$misplaced" -eq 0 ] && [ "$failed" -eq 0 ]
