#!/usr/bin/env bash
# The desktop program as a user meets it on a real X server: the windows carry exactly their own
# titles, Qt's dialogs speak Japanese, a window saved off-screen opens on the screen, a name
# saved without an extension in a folder with a dot gets the chosen type's, and every step ends
# in bounded time.
#   program_test.sh MOTTEL PICTURE
source "$(dirname "$0")/session.sh"

program=$1
picture=$2
screen_width=1280
screen_height=900

private_home
start_x_server "${screen_width}x${screen_height}"
start_session_bus

# The program in a folder of its own, with no help page anywhere it looks; it starts in a
# folder whose name holds a dot, as a home folder such as /home/jane.doe does.
mkdir -p "$SESSION_DIR/bin" "$SESSION_DIR/data" "$SESSION_DIR/jane.doe"
cp "$program" "$SESSION_DIR/bin/mottel"
cp "$picture" "$SESSION_DIR/jane.doe/picture.bmp"
export XDG_DATA_DIRS=$SESSION_DIR/data
# Bounds saved on a larger screen than this one.
mkdir -p "$XDG_CONFIG_HOME/Ketlow"
printf '[Form]\nWidth=500\nHeight=400\nX=5000\nY=4000\n' >"$XDG_CONFIG_HOME/Ketlow/Mottel.ini"

cd "$SESSION_DIR/jane.doe"
"$SESSION_DIR/bin/mottel" picture.bmp >"$SESSION_DIR/mottel.log" 2>&1 &
mottel=$!
STARTED_PIDS+=("$mottel")

step "main window"
main=$(wait_for_window "$mottel" "Mottel" 60)
eval "$(timeout 10 xdotool getwindowgeometry --shell "$main")"
echo "main window at $X,$Y, $WIDTH x $HEIGHT"
((X >= 0 && Y >= 0 && X + WIDTH <= screen_width && Y + HEIGHT <= screen_height)) ||
    fail "the window at $X,$Y ($WIDTH x $HEIGHT) is not on the ${screen_width}x${screen_height} screen"
((WIDTH == 500 && HEIGHT == 400)) || fail "the saved size 500 x 400 became $WIDTH x $HEIGHT"
snapshot main-window

step "open dialog"
keys_to "$main" ctrl+o
dialog=$(wait_for_window "$mottel" "開く")
snapshot open-dialog
keys_to "$dialog" Escape
wait_until_closed "$dialog"

step "save dialog: out becomes out.bmp"
keys_to "$main" ctrl+s
dialog=$(wait_for_window "$mottel" "名前を付けて保存")
snapshot save-dialog
keys_to "$dialog"
timeout 10 xdotool type --delay 50 out
keys_to "$dialog" Return
wait_until_closed "$dialog"
for _ in $(seq 50); do [[ -s out.bmp ]] && break; sleep 0.2; done
[[ $(head -c 2 out.bmp 2>/dev/null) == BM ]] || fail "no BMP named out.bmp; the folder holds: $(ls)"
[[ ! -e out ]] || fail "the picture was also written without an extension"

step "colour settings and the colour picker"
menu_keys "$mottel" "$main" alt+v c
settings=$(wait_for_window "$mottel" "色の設定")
# The first swatch, inside the frame "使う色".
timeout 10 xdotool mousemove --window "$settings" 45 45 click 1
picker=$(wait_for_window "$mottel" "色を選択")
snapshot colour-picker
keys_to "$picker" Escape
wait_until_closed "$picker"
keys_to "$settings" Escape
wait_until_closed "$settings"

step "About"
menu_keys "$mottel" "$main" alt+h a
about=$(wait_for_window "$mottel" "ﾊﾞｰｼﾞｮﾝ情報")
snapshot about
keys_to "$about" Return
wait_until_closed "$about"

step "missing help page"
menu_keys "$mottel" "$main" alt+h h
error=$(wait_for_window "$mottel" "エラー")
snapshot help-error
keys_to "$error" Return
wait_until_closed "$error"

step "exit"
menu_keys "$mottel" "$main" alt+f e
wait_for_clean_exit "$mottel" "$SESSION_DIR/mottel.log"
# The window's own bounds are saved at the end, on the screen.
grep -q '^X=5000$' "$XDG_CONFIG_HOME/Ketlow/Mottel.ini" && fail "the off-screen position was saved again"
echo "PASSED: titles, Japanese dialogs, bounds on the screen, default extension, clean exit"
