#!/usr/bin/env bash
# The wallpaper commands on real desktop software: the program runs on Xvfb beside the desktop's
# own programs, the user picks Centre, Stretch and Tile from the menu, and after each the
# desktop's settings hold the picture and the style, and the screen shows the picture where the
# desktop draws its wallpaper (Xfce and plain X11).
#   wallpaper_test.sh MOTTEL DESKTOP      DESKTOP: xfce, gnome, cinnamon, mate, feh or xwallpaper
source "$(dirname "$0")/session.sh"

program=$1
desktop=$2
screen_width=1024
screen_height=768

private_home
start_x_server "${screen_width}x${screen_height}"
start_session_bus

mkdir -p "$SESSION_DIR/bin"
cp "$program" "$SESSION_DIR/bin/mottel"
wallpaper=$SESSION_DIR/bin/_mottel.bmp
# 64 x 48: the top left quarter black, the rest white. The dot picture of pure black and white
# is the picture itself, so the screen shows exactly these pixels, and no two styles place it
# alike.
picture=$SESSION_DIR/quarter.bmp
timeout 20 convert -size 64x48 xc:white -fill black -draw 'rectangle 0,0 31,23' -type TrueColor "BMP3:$picture"
# A small window in the bottom right corner (the saved position is off the screen), away from
# the points looked at.
mkdir -p "$XDG_CONFIG_HOME/Ketlow"
printf '[Form]\nWidth=300\nHeight=200\nX=5000\nY=5000\n' >"$XDG_CONFIG_HOME/Ketlow/Mottel.ini"

# The grey value the picture has at (x, y) of its own.
picture_value() { (($1 < 32 && $2 < 24)) && echo 0 || echo 255; }

# Points of the screen and what each style puts there: "x,y=value", where "bg" is the desktop's
# own background (anything but the picture's white).
expected_screen() {
    local x y points=()
    case $1 in
    center)
        local left=$(((screen_width - 64) / 2)) top=$(((screen_height - 48) / 2))
        for p in 16,12 48,12 16,36 48,36; do
            x=${p%,*} y=${p#*,}
            points+=("$((left + x)),$((top + y))=$(picture_value "$x" "$y")")
        done
        points+=("48,12=bg" "768,192=bg")
        ;;
    tile)
        for p in 16,12 48,12 16,36 80,12 528,396; do
            x=${p%,*} y=${p#*,}
            points+=("$x,$y=$(picture_value $((x % 64)) $((y % 48)))")
        done
        ;;
    stretch)
        for p in 256,192 768,192 256,576 600,450; do
            x=${p%,*} y=${p#*,}
            points+=("$x,$y=$(picture_value $((x * 64 / screen_width)) $((y * 48 / screen_height)))")
        done
        ;;
    esac
    echo "${points[@]}"
}

# True when the screen shows the picture in the style.
screen_shows() {
    local expected=($(expected_screen "$1")) coordinates=() values
    for e in "${expected[@]}"; do coordinates+=("${e%=*}"); done
    values=($(screen_pixels "${coordinates[@]}"))
    seen_screen="screen: ${values[*]}"
    for i in "${!expected[@]}"; do
        local want=${expected[i]#*=}
        if [[ $want == bg ]]; then
            ((values[i] != 255)) || return 1
        else
            ((values[i] == want)) || return 1
        fi
    done
}

gsettings_value() { timeout 10 gsettings get "$@" 2>/dev/null || true; }

# True when the desktop's settings hold the wallpaper in the style.
settings_hold() {
    local style=$1 option
    case $style in center) option=centered ;; tile) option=wallpaper ;; stretch) option=stretched ;; esac
    local uri="'file://$wallpaper'"
    case $desktop in
    xfce)
        local number
        case $style in center) number=1 ;; tile) number=2 ;; stretch) number=3 ;; esac
        local property
        seen_settings="$(timeout 10 xfconf-query -c xfce4-desktop -lv | grep /backdrop/ | tr -s ' ' | paste -sd ';')"
        for property in $(timeout 10 xfconf-query -c xfce4-desktop -l | grep '/last-image$'); do
            [[ $(timeout 10 xfconf-query -c xfce4-desktop -p "$property") == "$wallpaper" ]] || return 1
            [[ $(timeout 10 xfconf-query -c xfce4-desktop -p "${property%last-image}image-style") == "$number" ]] ||
                return 1
        done
        ;;
    gnome)
        local schema=org.gnome.desktop.background
        seen_settings="$(gsettings_value $schema picture-uri) $(gsettings_value $schema picture-uri-dark)"
        seen_settings+=" $(gsettings_value $schema picture-options)"
        [[ $seen_settings == "$uri $uri '$option'" ]] || return 1
        ;;
    cinnamon)
        local schema=org.cinnamon.desktop.background
        seen_settings="$(gsettings_value $schema picture-uri) $(gsettings_value $schema picture-options)"
        [[ $seen_settings == "$uri '$option'" ]] || return 1
        ;;
    mate)
        local schema=org.mate.background
        seen_settings="$(gsettings_value $schema picture-filename) $(gsettings_value $schema picture-options)"
        [[ $seen_settings == "'$wallpaper' '$option'" ]] || return 1
        ;;
    esac
}

program_path=$PATH
case $desktop in
xfce)
    export XDG_CURRENT_DESKTOP=XFCE
    # No desktop icons over the wallpaper.
    timeout 10 xfconf-query -c xfce4-desktop -p /desktop-icons/style -n -t int -s 0
    xfdesktop --disable-wm-check >"$SESSION_DIR/xfdesktop.log" 2>&1 &
    STARTED_PIDS+=($!)
    # xfdesktop names its backdrops after the monitors once it is up.
    for _ in $(seq 100); do
        timeout 10 xfconf-query -c xfce4-desktop -l 2>/dev/null | grep -q '/last-image$' && break
        sleep 0.2
    done
    timeout 10 xfconf-query -c xfce4-desktop -l | grep -q '/last-image$' || fail "xfdesktop made no backdrop"
    ;;
gnome) export XDG_CURRENT_DESKTOP=GNOME GSETTINGS_BACKEND=dconf ;;
cinnamon) export XDG_CURRENT_DESKTOP=X-Cinnamon GSETTINGS_BACKEND=dconf ;;
mate) export XDG_CURRENT_DESKTOP=MATE GSETTINGS_BACKEND=dconf ;;
feh) command -v feh >/dev/null || fail "feh is not installed" ;;
xwallpaper)
    # A plain X11 session that has xwallpaper and not feh.
    command -v xwallpaper >/dev/null || fail "xwallpaper is not installed"
    mkdir -p "$SESSION_DIR/tools"
    ln -s "$(command -v xwallpaper)" "$SESSION_DIR/tools/xwallpaper"
    program_path=$SESSION_DIR/tools
    ;;
*) fail "unknown desktop $desktop" ;;
esac

cd "$SESSION_DIR"
PATH=$program_path "$SESSION_DIR/bin/mottel" "$picture" >"$SESSION_DIR/mottel.log" 2>&1 &
mottel=$!
STARTED_PIDS+=("$mottel")
main=$(wait_for_window "$mottel" "Mottel" 60)

for style in center stretch tile; do
    step "$desktop: $style"
    case $style in center) key=c ;; stretch) key=s ;; tile) key=t ;; esac
    menu_keys "$mottel" "$main" alt+f b "$key"
    seen_settings=""
    seen_screen=""
    shown=""
    for _ in $(seq 40); do
        case $desktop in
        xfce) settings_hold "$style" && screen_shows "$style" && shown=1 ;;
        feh | xwallpaper) screen_shows "$style" && shown=1 ;;
        *) settings_hold "$style" && shown=1 ;;
        esac
        [[ -n $shown ]] && break
        sleep 0.5
    done
    [[ -n $shown ]] || fail "$desktop does not show the picture $style; last seen: $seen_settings $seen_screen"
    echo "$style: $seen_settings $seen_screen"
    if [[ -n $SHOTS_DIR ]]; then
        mkdir -p "$SHOTS_DIR"
        cp "$SESSION_DIR/screen.png" "$SHOTS_DIR/$desktop-$style.png" 2>/dev/null || true
    fi
done

menu_keys "$mottel" "$main" alt+f e
wait_for_clean_exit "$mottel" "$SESSION_DIR/mottel.log"
echo "PASSED: $desktop shows the picture centred, stretched and tiled"
