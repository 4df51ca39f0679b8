#!/usr/bin/env bash
# The resident size of idle headless emulators: starts N of them (default 20) on virtual lines of a
# private folder, waits until each has its line, and prints the median and the largest VmRSS.
#   bench/resident/idle_resident.sh [PROGRAM] [N]     (PROGRAM default build/bin/tarvik)
set -euo pipefail
program=${1:-build/bin/tarvik} count=${2:-20}
work=$(mktemp -d /tmp/tarvik_resident.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
for i in $(seq "$count"); do
  XDG_CONFIG_HOME=$work/config "$program" --headless --line "pty:$work/line$i" \
    --config "$work/Tarvik$i.INI" >/dev/null 2>&1 &
  pids+=($!)
done
for i in $(seq "$count"); do
  for _ in $(seq 200); do [ -L "$work/line$i" ] && break; sleep 0.05; done
done
sleep 1  # idle: waiting for a tool
for pid in "${pids[@]}"; do awk '/^VmRSS/ {print $2}' "/proc/$pid/status"; done | sort -n >"$work/rss"
echo "$count idle emulators: median $(sed -n "$(((count + 1) / 2))p" "$work/rss") kB, largest $(tail -1 "$work/rss") kB resident"
