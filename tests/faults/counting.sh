# Sourced by the fault tests: what the embedded lab database recorded against the lines the
# analyser wrote into $tmp/share ($bin: the programs, $tmp: the test's folder).
determinations() { "$bin/viscboard-labdb" --db "$tmp/lab.db" list | tail -n +2; }
# Waited for in the board's log, not by asking the database again and again: results the
# board logged as answered ("line N lab ... -> OUTCOME").
results_logged() { grep -c -- ' -> ' "$1" 2>/dev/null || true; }
logged_at_least() { [ "$(results_logged "$1")" -ge "$2" ]; } # LOG COUNT
settled() { # EXPECTED: that many determinations, and nothing left on the share
    # The share first: the database is counted only once the share is empty.
    [ ! -e "$tmp/share/viscosities.txt" ] && [ ! -e "$tmp/share/viscosities.tmp" ] &&
        [ "$(determinations | wc -l)" -ge "$1" ]
}
# Lines per lab number written (files of the analyser's lines), against determinations per lab
# number recorded.
per_lab_written() { awk '{printf "%08d\n", $1}' "$@" | sort | uniq -c; }
per_lab_recorded() { determinations | cut -d, -f2 | sort | uniq -c; }
# Lines lost: for each lab number, lines written beyond its determinations recorded.
lost_lines() {
    awk 'NR == FNR { w[$2] = $1; next } { r[$2] = $1 } END {
         n = 0; for (l in w) if (r[l] < w[l]) n += w[l] - r[l]; print n }' \
        <(per_lab_written "$@") <(per_lab_recorded)
}
