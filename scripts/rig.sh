#!/usr/bin/env bash
# The test rig the tests share: a Wine prefix of the project's own (win32, fonts, no crash
# dialog), the zh_CN.UTF-8 locale (so Wine's ANSI code page is 936), an X display (Xvfb when none
# is usable) and a private PulseAudio server whose null sink's monitor is the default microphone.
#   rig.sh up     start what is missing, write .cache/rig/env; prints nothing on success
#   rig.sh down   stop only what "up" started
#   rig.sh env    print the environment (for eval) without starting anything
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cache=${VANT_CACHE:-$root/.cache}
rig=$cache/rig
mkdir -p "$rig"
export WINEPREFIX=${VANT_WINEPREFIX:-$cache/wine}
export WINEARCH=win32
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml="
export LOCPATH=$cache/locale
export PULSE_SERVER=unix:$rig/pulse/native
export PULSE_CLIENTCONFIG=$rig/pulse/client.conf
export DBUS_SESSION_BUS_ADDRESS=unix:path=$rig/no-dbus

log() { echo "rig: $*" >&2; }

# zh_CN gives Wine the ANSI code page 936 of the default suite; en_US (1252) and ja_JP (932) are
# the code pages of the tests that a Western or a Japanese system reads the texts right.
ensure_locale() {
    local name
    for name in zh_CN en_US ja_JP; do
        if [ ! -d "$LOCPATH/$name.UTF-8" ]; then
            mkdir -p "$LOCPATH"
            localedef -i "$name" -f UTF-8 "$LOCPATH/$name.UTF-8" 2>/dev/null || true
            [ -d "$LOCPATH/$name.UTF-8" ] || { log "cannot make the $name.UTF-8 locale"; exit 1; }
        fi
    done
}

display_alive() { [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; }

ensure_display() {
    if [ -f "$rig/display" ]; then
        DISPLAY=$(cat "$rig/display")
        export DISPLAY
        display_alive && return
        rm -f "$rig/display" "$rig/xvfb.pid"
    fi
    if [ -z "${VANT_OWN_DISPLAY:-}" ] && display_alive; then
        return
    fi
    local n
    for n in $(seq 91 140); do
        [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] && continue
        # A server of another mount namespace can still answer on the abstract socket.
        DISPLAY=:$n xdpyinfo >/dev/null 2>&1 && continue
        Xvfb :$n -screen 0 1366x768x24 -nolisten tcp >"$rig/xvfb.log" 2>&1 &
        echo $! >"$rig/xvfb.pid"
        export DISPLAY=:$n
        for _ in $(seq 1 50); do
            display_alive && { echo ":$n" >"$rig/display"; return; }
            sleep 0.1
        done
        kill "$(cat "$rig/xvfb.pid")" 2>/dev/null || true
        rm -f "$rig/xvfb.pid"
    done
    log "cannot start Xvfb"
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
export VANT_LANG=zh_CN.UTF-8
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
    ensure_display
    ensure_prefix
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
