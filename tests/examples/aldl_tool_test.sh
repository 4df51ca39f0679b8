#!/usr/bin/env bash
# The example ALDL tool against the emulator on a virtual line: refused while locked, unlocked by
# the key rule, writes and reads back; its key rule agrees with tarvik --key-for.
#   aldl_tool_test.sh TARVIK SOURCE_DIR
set -euo pipefail
tarvik=$1 tool=$2/examples/aldl_tool.py

work=$(mktemp -d "${TMPDIR:-/tmp}"/tarvik_aldl_tool.XXXXXX)
emulator=
cleanup() {
  if [ -n "$emulator" ]; then
    kill "$emulator" 2>/dev/null || true
    wait "$emulator" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
expect_exit() {  # expect_exit CODE COMMAND...
  local code=$1; shift
  set +e; "$@" >"$work/out" 2>&1; local got=$?; set -e
  [ "$got" = "$code" ] || fail "$* exited $got, not $code: $(cat "$work/out")"
}

for seed in 0 1 0x1234 0x8000 0xFFFF 4660; do
  [ "$(python3 "$tool" - key $seed)" = "$("$tarvik" --key-for $seed)" ] || fail "key for $seed differs"
done
expect_exit 2 python3 "$tool" - key 0x10000
expect_exit 2 python3 "$tool" "$work/none" frobnicate
expect_exit 1 python3 "$tool" "$work/none" --connect-timeout 0.5 seed
grep -q "aldl_tool: $work/none: No such file" "$work/out" || fail "missing line: $(cat "$work/out")"
# A plain file is no line: one message, no traceback.
: >"$work/plain"
expect_exit 1 python3 "$tool" "$work/plain" seed
grep -q "aldl_tool: $work/plain: not a terminal" "$work/out" && ! grep -q Traceback "$work/out" ||
  fail "plain file: $(cat "$work/out")"

"$tarvik" --headless --line "pty:$work/line" --config "$work/Tarvik.INI" --secure --seed 0xBEEF \
  >"$work/tarvik.log" 2>&1 &
emulator=$!
opts=(--connect-timeout 30 --timeout 20)
# Locked: a read is not answered.
expect_exit 1 python3 "$tool" "$work/line" "${opts[@]}" --timeout 1 read 0x2000
grep -q "no answer" "$work/out" || fail "locked read: $(cat "$work/out")"
expect_exit 2 python3 "$tool" "$work/line" "${opts[@]}" unlock write 0x2000
answer=$(python3 "$tool" "$work/line" "${opts[@]}" seed unlock write 0x2010 0x3C write 0x2011 255 read 0x2008) ||
  fail "session: $answer"
expected="seed BEEF
unlocked: seed BEEF, key $("$tarvik" --key-for 0xBEEF)
wrote 3C at 2010
wrote FF at 2011
2008: 00 00 00 00 00 00 00 00 3C FF 00 00 00 00 00 00
2018: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
2028: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
2038: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
[ "$answer" = "$expected" ] || fail "session printed:
$answer"
echo "aldl tool test passed"
