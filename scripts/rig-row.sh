# Sourced by rig.sh, with-rig and wine-exec: reads the row VANT_RIG_ROW (default "default") of
# scripts/rig-rows and sets rig_row, rig_locale, rig_monitors, rig_dpi, rig_base (the cache the
# rows share: locales) and VANT_CACHE (this row's own: rig state, Wine prefix). The default row
# keeps the cache itself; another row gets rows/<name> under it, so that rigs of two rows never
# share a prefix, a sound server or an owner. With VANT_RIG_APART set a row has a second rig, under
# rows/<name>-apart.
# shellcheck shell=bash

rig_row_load() {
    local here table
    here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
    table=$here/rig-rows
    rig_row=${VANT_RIG_ROW:-default}
    # shellcheck disable=SC2034
    read -r _ rig_locale rig_monitors rig_dpi < <(awk -v row="$rig_row" '$1 == row && $1 !~ /^#/ { print; exit }' "$table")
    if [ -z "${rig_locale:-}" ]; then
        echo "rig: no row \"$rig_row\" in $table (rows: $(awk '!/^#/ && NF { printf "%s ", $1 }' "$table"))" >&2
        return 1
    fi
    local cache=${VANT_CACHE:-$here/../.cache}
    cache=$(cd "$cache" 2>/dev/null && pwd || echo "$cache")
    # VANT_RIG_APART=1: a second rig of the row, with a display, prefix and sound server of its own.
    local name=$rig_row
    [ -n "${VANT_RIG_APART:-}" ] && name=$rig_row-apart
    # A call inside a row's rig (wine-exec, a nested with-rig) finds VANT_CACHE already the row's.
    if [ "$name" != default ] && [ "$(basename "$(dirname "$cache")")/$(basename "$cache")" != "rows/$name" ]; then
        rig_base=$cache
        cache=$cache/rows/$name
    elif [ "$name" != default ]; then
        rig_base=$(dirname "$(dirname "$cache")")
    else
        rig_base=$cache
    fi
    mkdir -p "$cache"
    export VANT_CACHE=$cache VANT_RIG_ROW=$rig_row
}
