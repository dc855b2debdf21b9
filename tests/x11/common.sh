# Sourced by the real-window tests: counted checks, a pixel's colour, and waiting for an event.
fails=0 passes=0
check() { # name, then a command that must succeed
    local name=$1; shift
    if "$@"; then passes=$((passes + 1)); echo "PASS: $name"; else fails=$((fails + 1)); echo "FAIL: $name"; fi
}
pixel() { # file x y -> "r,g,b"
    convert "$1" -format "%[fx:int(255*p{$2,$3}.r)],%[fx:int(255*p{$2,$3}.g)],%[fx:int(255*p{$2,$3}.b)]" info:
}
# A test's size: the small one by default, which crosses every boundary the full one does; the
# full one with VISC_SOAK=1.
sized() { # SMALL FULL
    if [ "${VISC_SOAK:-}" = 1 ]; then echo "$2"; else echo "$1"; fi
}
# Screenshots into $out/NAME.png until the condition on the picture holds.
shot_until() { # SECONDS NAME COMMAND...
    local n=$(( $1 * 10 )) name=$2; shift 2
    for _ in $(seq 1 "$n"); do
        import -window root "$out/$name.png" && "$@" && return 0
        sleep 0.1
    done
    return 1
}
wait_for() { # seconds, command: true as soon as the command succeeds
    local n=$(( $1 * 10 )); shift
    for _ in $(seq 1 "$n"); do "$@" && return 0; sleep 0.1; done
    return 1
}
