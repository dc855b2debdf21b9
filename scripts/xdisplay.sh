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
    sleep 0.5
}
