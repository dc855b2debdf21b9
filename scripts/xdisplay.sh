# Sourced by the scripts that need a virtual X display. start_virtual_display [SIZE [WM]] starts
# Xvfb on a free display with a window manager (matchbox by default, so that "stays on top"
# means something; openbox behaves like a desktop's), exports DISPLAY and adds both processes
# to the caller's pids array. It returns once the window manager has said it is up: windows
# mapped before that would not be managed.
start_virtual_display() {
    exec 5< <(exec Xvfb -displayfd 1 -screen 0 "${1:-800x760x24}" -nolisten tcp 2>/dev/null)
    pids+=($!)
    local d="" wm=${2:-matchbox} wm_pid="" _
    read -r -t 30 d <&5 || true
    if [ -z "$d" ]; then
        echo "Xvfb did not start" >&2
        return 1
    fi
    export DISPLAY=:$d
    for _ in $(seq 1 300); do
        # Started, and started again should it end before it is up (a busy machine).
        if [ -z "$wm_pid" ] || ! kill -0 "$wm_pid" 2>/dev/null; then
            if [ "$wm" = openbox ]; then
                openbox --sm-disable >/dev/null 2>&1 &
            else
                matchbox-window-manager -use_titlebar no -use_dialog_mode free >/dev/null 2>&1 &
            fi
            wm_pid=$!
            pids+=($wm_pid)
        fi
        # Up once it has said so on the root window (EWMH).
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && return 0
        sleep 0.1
    done
    echo "the window manager did not come up" >&2
    return 1
}
