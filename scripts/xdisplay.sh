# Sourced by the scripts that need a virtual X display. start_virtual_display [SIZE [WM]] starts
# Xvfb on a free display with a window manager (matchbox by default, so that "stays on top"
# means something; openbox behaves like a desktop's), exports DISPLAY and adds both processes
# to the caller's pids array.
start_virtual_display() {
    exec 5< <(exec Xvfb -displayfd 1 -screen 0 "${1:-800x760x24}" -nolisten tcp 2>/dev/null)
    pids+=($!)
    local d
    read -r -t 10 d <&5
    export DISPLAY=:$d
    if [ "${2:-matchbox}" = openbox ]; then
        openbox --sm-disable >/dev/null 2>&1 &
    else
        matchbox-window-manager -use_titlebar no -use_dialog_mode free >/dev/null 2>&1 &
    fi
    pids+=($!)
    # Up once it has said so on the root window (EWMH); windows mapped before it would not be
    # managed.
    local _
    for _ in $(seq 1 100); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && return 0
        sleep 0.05
    done
    echo "the window manager did not come up" >&2
    return 1
}
