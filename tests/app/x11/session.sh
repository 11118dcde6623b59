# Helpers for the tests that run the desktop program on a real X server (Xvfb): a private home,
# display and D-Bus session bus for each test, driving the program's windows from outside with
# xdotool, screenshots of the screen, and bounded waits everywhere, so that nothing can hang.
# Sourced by the test scripts in this folder; every process they start ends with the script.

set -euo pipefail
export LC_ALL=C.UTF-8

# The program is built with the sanitizers; fontconfig's caches are no leak of ours.
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/leaks.supp:print_suppressions=0"

SESSION_DIR=$(mktemp -d "${TMPDIR:-/tmp}/mottel-x11.XXXXXX")
STARTED_PIDS=()
BUS_PID=""
# Screenshots of a failed step are kept here for the report.
SHOTS_DIR=${MOTTEL_X11_SHOTS:-}

end_session() {
    local status=$?
    # Services the session bus started for us (dconf, xfconf) go with it.
    if [[ -n $BUS_PID ]]; then
        local child
        for child in $(pgrep -P "$BUS_PID" || true); do kill "$child" 2>/dev/null || true; done
        STARTED_PIDS+=("$BUS_PID")
    fi
    local pid
    for ((i = ${#STARTED_PIDS[@]} - 1; i >= 0; i--)); do
        pid=${STARTED_PIDS[i]}
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${STARTED_PIDS[@]}"; do
        # Give each a moment, then make sure.
        for _ in 1 2 3 4 5 6 7 8 9 10; do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$pid" 2>/dev/null || true
    done
    rm -rf "$SESSION_DIR"
    exit "$status"
}
trap end_session EXIT

fail() {
    echo "FAILED: $*" >&2
    [[ -z ${DISPLAY:-} ]] || snapshot "failed-$(date +%s)"
    exit 1
}

step() { echo "-- $*"; }

# Keeps a screenshot of the screen under this name, when MOTTEL_X11_SHOTS names a folder.
snapshot() {
    [[ -n $SHOTS_DIR ]] || return 0
    mkdir -p "$SHOTS_DIR"
    timeout 20 import -window root "$SHOTS_DIR/$1.png" || true
}

# A home of our own: the program's settings, the desktop's settings and caches all go here.
private_home() {
    export HOME=$SESSION_DIR/home
    export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache
    export XDG_RUNTIME_DIR=$SESSION_DIR/runtime
    mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
    mkdir -m 700 -p "$XDG_RUNTIME_DIR"
    unset XDG_CURRENT_DESKTOP DESKTOP_SESSION GSETTINGS_BACKEND SESSION_MANAGER
    unset QT_QPA_PLATFORM QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_FONT_DPI WAYLAND_DISPLAY
}

# Starts Xvfb on a free display with a screen of the given size (WIDTHxHEIGHT). A machine where
# no X server can be started skips the test; everything after that must work.
start_x_server() {
    local size=$1
    if ! command -v Xvfb >/dev/null; then
        echo "SKIPPED: no X server can be started here (Xvfb is not installed)"
        exit 77
    fi
    local displayfile=$SESSION_DIR/display
    Xvfb -displayfd 3 -screen 0 "${size}x24" -dpi 96 -nolisten tcp -noreset 3>"$displayfile" \
        >"$SESSION_DIR/xvfb.log" 2>&1 &
    STARTED_PIDS+=($!)
    for _ in $(seq 100); do
        [[ -s $displayfile ]] && break
        kill -0 "${STARTED_PIDS[-1]}" 2>/dev/null || break
        sleep 0.1
    done
    if [[ ! -s $displayfile ]]; then
        echo "SKIPPED: no X server can be started here: $(tail -n 3 "$SESSION_DIR/xvfb.log" | tr '\n' ' ')"
        exit 77
    fi
    export DISPLAY=":$(tr -d '[:space:]' <"$displayfile")"
}

# A session bus of our own; the services it starts on demand (dconf, xfconf) live in our home.
start_session_bus() {
    local address
    {
        read -r address
        read -r BUS_PID
    } < <(timeout 10 dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1)
    [[ -n $address && -n $BUS_PID ]] || fail "no D-Bus session bus"
    export DBUS_SESSION_BUS_ADDRESS=$address
}

# The program's windows that are on the screen, one line each: window id, tab, title.
program_windows() {
    local pid=$1 window
    for window in $(timeout 10 xdotool search --onlyvisible --pid "$pid" 2>/dev/null || true); do
        printf '%s\t%s\n' "$window" "$(timeout 10 xdotool getwindowname "$window" 2>/dev/null || true)"
    done
}

# Waits until the program shows a window with exactly this title; prints its id.
wait_for_window() {
    local pid=$1 title=$2 seconds=${3:-30} line
    for _ in $(seq $((seconds * 5))); do
        kill -0 "$pid" 2>/dev/null || fail "the program ended while waiting for \"$title\""
        while IFS=$'\t' read -r id name; do
            if [[ $name == "$title" ]]; then
                echo "$id"
                return 0
            fi
        done < <(program_windows "$pid")
        sleep 0.2
    done
    fail "no window titled \"$title\"; the program shows: $(program_windows "$pid" | cut -f2 | paste -sd '|')"
}

# Waits until the window is gone from the screen.
wait_until_closed() {
    local window=$1 seconds=${2:-15}
    for _ in $(seq $((seconds * 5))); do
        timeout 10 xwininfo -id "$window" 2>/dev/null | grep -q 'IsViewable' || return 0
        sleep 0.2
    done
    fail "window $window did not close"
}

# Types keys into the window once it has the keyboard focus.
keys_to() {
    local window=$1
    shift
    timeout 10 xdotool windowfocus --sync "$window" || fail "cannot focus window $window"
    local key
    for key in "$@"; do
        timeout 10 xdotool key --clearmodifiers "$key"
    done
}

# Walks the window's menus by their keys: each key but the last opens a menu, and the next key
# goes to it only once it is on the screen.
menu_keys() {
    local pid=$1 window=$2
    shift 2
    local before
    before=$(program_windows "$pid" | wc -l)
    keys_to "$window"
    while (($# > 1)); do
        timeout 10 xdotool key --clearmodifiers "$1"
        shift
        local opened=""
        for _ in $(seq 50); do
            (($(program_windows "$pid" | wc -l) > before)) && opened=1 && break
            sleep 0.2
        done
        [[ -n $opened ]] || fail "the menu of key $1 did not open"
        before=$((before + 1))
    done
    timeout 10 xdotool key --clearmodifiers "$1"
}

# Waits for the program to end by itself and fails unless it ends well: status 0, and nothing
# reported by the sanitizers.
wait_for_clean_exit() {
    local pid=$1 log=$2 seconds=${3:-30} status=0
    for _ in $(seq $((seconds * 5))); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.2
    done
    kill -0 "$pid" 2>/dev/null && fail "the program did not end within $seconds s"
    wait "$pid" || status=$?
    ((status == 0)) || { cat "$log" >&2; fail "the program ended with status $status"; }
}

# The grey value (0..255) of screen pixels, one "x,y" per argument, on one line.
screen_pixels() {
    local shot=$SESSION_DIR/screen.png format="" point
    timeout 20 import -window root "$shot" || fail "no screenshot"
    for point in "$@"; do
        format+="%[fx:int(255*p{$point}.intensity+0.5)] "
    done
    timeout 20 convert "$shot" -format "$format" info:
}
