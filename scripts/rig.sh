#!/usr/bin/env bash
# The test rig the tests share: a Wine prefix of the project's own (win32, fonts, no crash
# dialog), the zh_CN.UTF-8 locale (so Wine's ANSI code page is 936), an X display (Xvfb when none
# is usable) and a private PulseAudio server whose null sink's monitor is the default microphone.
# VANT_RIG_ROW names another configuration of scripts/rig-rows (locale, monitors, DPI): that row
# gets a rig of its own (prefix, display, sound server) under the cache's rows/<name>.
#   rig.sh up     start what is missing, write .cache/rig/env; prints nothing on success
#   rig.sh down   stop only what "up" started
#   rig.sh env    print the environment (for eval) without starting anything
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/rig-row.sh"
rig_row_load
cache=$VANT_CACHE
rig=$cache/rig
mkdir -p "$rig"
export WINEPREFIX=${VANT_WINEPREFIX:-$cache/wine}
export WINEARCH=win32
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml="
export LOCPATH=$rig_base/locale
export PULSE_SERVER=unix:$rig/pulse/native
export PULSE_CLIENTCONFIG=$rig/pulse/client.conf
export DBUS_SESSION_BUS_ADDRESS=unix:path=$rig/no-dbus

log() { echo "rig: $*" >&2; }

ensure_locale() {
    if [ ! -d "$LOCPATH/$rig_locale" ]; then
        mkdir -p "$LOCPATH"
        localedef -i "${rig_locale%%.*}" -f UTF-8 "$LOCPATH/$rig_locale" 2>/dev/null || true
        [ -d "$LOCPATH/$rig_locale" ] || { log "cannot make the $rig_locale locale"; exit 1; }
    fi
}

display_alive() { [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; }

# Two monitors as Wine sees them: one Xvnc screen that RandR monitors split (Xvfb refuses
# --setmonitor), the "*" making the right-hand one primary, so the left one lies at negative x.
split_monitors() {
    xrandr --setmonitor '*VantPrimary' 1366/361x768/203+1024+0 VNC-0 >/dev/null 2>&1 &&
        xrandr --setmonitor VantSecond 1024/271x768/203+0+0 none >/dev/null 2>&1
}

ensure_display() {
    local server=Xvfb pidname=xvfb
    if [ "$rig_monitors" = 2 ]; then server=Xvnc pidname=xvnc; fi
    if [ -f "$rig/display" ]; then
        DISPLAY=$(cat "$rig/display")
        export DISPLAY
        display_alive && return
        rm -f "$rig/display" "$rig/$pidname.pid"
    fi
    # A row other than the default is a configuration of its own, and a second rig a desktop of its
    # own: never the display it was called on.
    if [ -z "${VANT_OWN_DISPLAY:-}" ] && [ -z "${VANT_RIG_APART:-}" ] && [ "$rig_row" = default ] && display_alive; then
        return
    fi
    local n
    for n in $(seq 91 140); do
        [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] && continue
        # A server of another mount namespace can still answer on the abstract socket.
        DISPLAY=:$n xdpyinfo >/dev/null 2>&1 && continue
        if [ $server = Xvnc ]; then
            # No VNC port: only X clients of this machine reach the server.
            Xvnc :$n -geometry 2390x768 -depth 24 -SecurityTypes None -rfbport -1 -nolisten tcp \
                >"$rig/$pidname.log" 2>&1 &
        else
            Xvfb :$n -screen 0 1366x768x24 -nolisten tcp >"$rig/$pidname.log" 2>&1 &
        fi
        echo $! >"$rig/$pidname.pid"
        export DISPLAY=:$n
        for _ in $(seq 1 50); do
            if display_alive; then
                if [ $server = Xvnc ] && ! split_monitors; then
                    break
                fi
                echo ":$n" >"$rig/display"
                return
            fi
            sleep 0.1
        done
        kill "$(cat "$rig/$pidname.pid")" 2>/dev/null || true
        rm -f "$rig/$pidname.pid"
    done
    log "cannot start $server"
    exit 1
}

ensure_prefix() {
    if [ -f "$WINEPREFIX/.vant-ready" ]; then return; fi
    log "making the Wine prefix $WINEPREFIX (once)"
    rm -rf "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1 || true
    wineserver -w
    local reg=$rig/prefix.reg
    cat >"$reg" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\WineDbg]
"ShowCrashDialog"=dword:00000000

[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Managed"="N"
"Decorated"="N"
REG
    wine regedit /S "$reg" >/dev/null 2>&1
    wineserver -w
    local fonts=$WINEPREFIX/drive_c/windows/Fonts
    mkdir -p "$fonts"
    cp /usr/share/wine/fonts/* "$fonts"/ 2>/dev/null || true
    cp /usr/share/fonts/truetype/wqy/wqy-microhei.ttc "$fonts"/ 2>/dev/null || true
    touch "$WINEPREFIX/.vant-ready"
}

# The row's own settings of the prefix, written again whenever the row's line changes.
ensure_row_settings() {
    local signature="$rig_locale $rig_monitors $rig_dpi"
    [ "$(cat "$WINEPREFIX/.vant-row" 2>/dev/null)" = "$signature" ] && return
    local reg=$rig/row.reg xrandr=Y
    # Wine takes two monitors from Xinerama only; through XRandR it sees one screen.
    [ "$rig_monitors" = 2 ] && xrandr=N
    cat >"$reg" <<REG
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"UseXRandR"="$xrandr"

[HKEY_CURRENT_USER\Control Panel\Desktop]
"LogPixels"=dword:$(printf %08x "$rig_dpi")
REG
    wine regedit /S "$reg" >/dev/null 2>&1
    wineserver -w
    echo "$signature" >"$WINEPREFIX/.vant-row"
}

# Wine links the user's Desktop to $HOME when there is no XDG desktop folder; recordings of the
# tests belong in the prefix, not in the home folder.
ensure_desktop() {
    local user_dir
    for user_dir in "$WINEPREFIX"/drive_c/users/*; do
        [ "$(basename "$user_dir")" = Public ] && continue
        if [ -L "$user_dir/Desktop" ]; then
            rm -f "$user_dir/Desktop"
        fi
        mkdir -p "$user_dir/Desktop"
    done
}

pulse_alive() { pactl info >/dev/null 2>&1; }

ensure_pulse() {
    mkdir -p "$rig/pulse"
    echo "autospawn = no" >"$PULSE_CLIENTCONFIG"
    pulse_alive && return
    cat >"$rig/pulse/daemon.conf" <<CONF
exit-idle-time = -1
avoid-resampling = yes
enable-memfd = no
default-sample-rate = 44100
default-sample-format = s16le
default-sample-channels = 2
flat-volumes = no
CONF
    cat >"$rig/pulse/default.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$rig/pulse/native
load-module module-null-sink sink_name=vsink format=s16le rate=44100 channels=2
set-default-sink vsink
set-default-source vsink.monitor
PA
    rm -f "$rig/pulse/native"
    HOME=$rig/pulse XDG_RUNTIME_DIR=$rig/pulse XDG_CONFIG_HOME=$rig/pulse \
        pulseaudio -n --daemonize=no --use-pid-file=no --system=no --disallow-exit --exit-idle-time=-1 \
        --log-target=file:"$rig/pulse/pulse.log" -p /usr/lib/pulse-*/modules \
        -F "$rig/pulse/default.pa" --disable-shm=yes \
        >/dev/null 2>&1 &
    echo $! >"$rig/pulse.pid"
    for _ in $(seq 1 50); do
        pulse_alive && break
        sleep 0.1
    done
    pulse_alive || { log "cannot start the sound server (see $rig/pulse/pulse.log)"; exit 1; }
    # An idle null sink renders in 2 s blocks; a reader on the monitor keeps it ticking.
    parec --latency-msec=10 -d vsink.monitor >/dev/null 2>&1 &
    echo $! >"$rig/parec.pid"
}

write_env() {
    cat >"$rig/env" <<ENV
export DISPLAY=$DISPLAY
export WINEPREFIX=$WINEPREFIX
export WINEARCH=$WINEARCH
export WINEDEBUG=$WINEDEBUG
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES"
export LOCPATH=$LOCPATH
export VANT_LANG=$rig_locale
export VANT_RIG_ROW=$rig_row
export VANT_CACHE=$VANT_CACHE
export PULSE_SERVER=$PULSE_SERVER
export PULSE_CLIENTCONFIG=$PULSE_CLIENTCONFIG
export DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS
ENV
}

# Whether a process runs (this machine's init may leave an ended one unreaped for a while).
running() {
    local state
    state=$(ps -p "$1" -o stat= 2>/dev/null) || return 1
    [ -n "$state" ] && [ "${state#Z}" = "$state" ]
}

# Ends a process that "up" started: TERM (and CONT, for a sound server a test left stopped, which
# would not take the TERM before it runs again), then KILL if it is still there after 5 s.
stop_pid() {
    local f=$rig/$1.pid pid
    if [ -f "$f" ]; then
        pid=$(cat "$f")
        # A pid file older than the process now under that number (after a reboot, say) names another.
        if [ "$(ps -p "$pid" -o comm= 2>/dev/null)" != "$2" ]; then
            rm -f "$f"
            return
        fi
        kill -TERM "$pid" 2>/dev/null && kill -CONT "$pid" 2>/dev/null
        for _ in $(seq 1 50); do
            running "$pid" || break
            sleep 0.1
        done
        running "$pid" && kill -KILL "$pid" 2>/dev/null
        rm -f "$f"
    fi
}

case "${1:-}" in
up)
    ensure_locale
    # Wine sets a prefix's locale from the programs run in it (wineboot): the row's, as the tests'.
    if [ "$rig_row" != default ]; then
        { export LANG=$rig_locale LC_ALL=$rig_locale; } 2>/dev/null
    fi
    ensure_display
    ensure_prefix
    ensure_row_settings
    ensure_desktop
    ensure_pulse
    write_env
    # Keep the Wine server alive between test programs: a warm start is 10x faster.
    if ! pgrep -f "wineserver" >/dev/null 2>&1 || [ ! -f "$rig/wineserver.started" ]; then
        wineserver -p >/dev/null 2>&1 || true
        touch "$rig/wineserver.started"
    fi
    # Boot the Wine session (explorer, services) here with no terminal or pipe attached: started by
    # a test's program they would inherit its output pipes and keep the test's reader waiting.
    wineboot -u </dev/null >/dev/null 2>&1 || true
    ;;
down)
    if [ -f "$rig/wineserver.started" ]; then
        [ -f "$rig/env" ] && . "$rig/env"
        wineserver -k >/dev/null 2>&1 || true
        rm -f "$rig/wineserver.started"
    fi
    stop_pid parec parec
    stop_pid pulse pulseaudio
    stop_pid xvfb Xvfb
    stop_pid xvnc Xvnc
    rm -f "$rig/display" "$rig/env"
    ;;
env)
    [ -f "$rig/env" ] && cat "$rig/env"
    ;;
*)
    echo "usage: rig.sh up|down|env" >&2
    exit 2
    ;;
esac
