#!/usr/bin/env bash
# Runs the README's shell blocks, in order, as a newcomer would type them at the top of a
# checkout whose build is in build/. A block fenced "```sh skip" is not run: it builds, runs the
# whole suite, needs a lab SQL Server or a network share, or runs for minutes.
# Usage: readme_check.sh README BUILD_DIR
set -euo pipefail
readme=$1
build=$(cd "$2" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ln -s "$build" "$tmp/build"
awk '/^```sh$/ { inside = 1; next } /^```/ { inside = 0; next } inside { print }' "$readme" \
    > "$tmp/blocks.sh"
blocks=$(grep -c '^```sh$' "$readme")
[ "$blocks" -gt 0 ] || { echo "no shell block to run"; exit 1; }
cd "$tmp"
if ! bash -euo pipefail blocks.sh > out.txt 2>&1; then
    echo "FAIL: a README command failed:"
    cat out.txt
    exit 1
fi
echo "$blocks README blocks ran ($(wc -l < blocks.sh) commands); 0 failed"
