#!/usr/bin/env bash
# The board stays in the top-most band under a desktop-like window manager (openbox) even
# after something takes the state away: every tick asks for it again.
# Usage: topmost_x11.sh BIN_DIR
set -euo pipefail
bin=$1
. "$(dirname "$0")/common.sh"
begin_test
. "$(dirname "$0")/../../scripts/xdisplay.sh"
start_virtual_display 800x760x24 openbox

mkdir -p "$tmp/share"
printf '[Share]\nFolder=%s\n[Database]\nConnectString=sqlite:%s/none.db\n[Log]\nFile=%s/board.log\n' \
    "$tmp/share" "$tmp" "$tmp" > "$tmp/board.ini"
start_viscboard "$tmp/board.ini"
above() { xprop -id "$win" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE; }
# Asks the window manager to take the state away, as another program or a workspace switch may.
drop_above() {
    python3 - "$win" <<'PY'
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]
class Event(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]
d = x.XOpenDisplay(None)
e = Event()
e.xclient.type = 33  # ClientMessage
e.xclient.window = int(sys.argv[1])
e.xclient.message_type = x.XInternAtom(d, b"_NET_WM_STATE", 0)
e.xclient.format = 32
e.xclient.data[0] = 0  # remove
e.xclient.data[1] = x.XInternAtom(d, b"_NET_WM_STATE_ABOVE", 0)
e.xclient.data[3] = 1
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XSendEvent(d, x.XDefaultRootWindow(d), 0, (1 << 19) | (1 << 20), ctypes.byref(e))
x.XFlush.argtypes = [ctypes.c_void_p]
x.XFlush(d)
PY
}
check "the first tick puts the board above" wait_for 5 above
drop_above
check "the window manager took the state away" \
    wait_for 2 sh -c "! xprop -id $win _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE"
check "the next tick puts it back" wait_for 5 above
[ "$fails" = 0 ]
