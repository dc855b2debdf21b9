# Sourced by the scripts that need a virtual X display. start_virtual_display starts Xvfb on a
# free display with the matchbox window manager (so that "stays on top" means something),
# exports DISPLAY and adds both processes to the caller's pids array.
start_virtual_display() {
    exec 5< <(exec Xvfb -displayfd 1 -screen 0 "${1:-800x760x24}" -nolisten tcp 2>/dev/null)
    pids+=($!)
    local d
    read -r -t 10 d <&5
    export DISPLAY=:$d
    matchbox-window-manager -use_titlebar no -use_dialog_mode free >/dev/null 2>&1 &
    pids+=($!)
    sleep 0.5
}
