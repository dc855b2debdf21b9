# Sourced: booted_prefix DIR makes DIR a booted wine prefix in which a crash ends the program
# instead of starting the debugger. Booting takes a while, so one prefix is booted once per
# wine version, without a display, in the user's cache, and copied.
booted_prefix() {
    local dir=$1 cache=${XDG_CACHE_HOME:-$HOME/.cache}/viscboard
    local template
    template=$cache/wine-prefix-$(wine --version 2>/dev/null | tr -c 'A-Za-z0-9.\n' '-')
    mkdir -p "$cache"
    (
        flock 9
        if [ ! -e "$template/.booted" ]; then
            rm -rf "$template"
            WINEPREFIX=$template DISPLAY= WINEDEBUG=-all wineboot -i >/dev/null 2>&1
            WINEPREFIX=$template WINEDEBUG=-all wine reg delete \
                'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /f \
                >/dev/null 2>&1 || true
            WINEPREFIX=$template wineserver -w
            touch "$template/.booted"
        fi
    ) 9>"$template.lock"
    rm -rf "$dir"
    cp -a "$template" "$dir"
    rm -f "$dir/.booted"
}
