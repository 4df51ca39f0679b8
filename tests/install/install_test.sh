#!/usr/bin/env bash
# Installs the build into a private DESTDIR, builds the C examples against that prefix alone
# (pkg-config, and a CMake project with find_package), and runs them and the installed programs
# with nothing of the build tree on any path.
#   install_test.sh BUILD_DIR SOURCE_DIR PREFIX
set -euo pipefail
build=$1 source=$2 prefix=$3

work=$(mktemp -d "${TMPDIR:-/tmp}"/tarvik_install.XXXXXX)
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
# `COMMAND | has [GREP OPTIONS] PATTERN`: true when a line of the command's output matches. The whole
# output is read first: a grep -q that leaves at its match would end the command with SIGPIPE, which
# pipefail reports as the pipe's failure.
has() {
  local text
  text=$(cat)
  [ -n "$text" ] && grep -q "$@" <<<"$text"
}

DESTDIR=$work/root cmake --install "$build" >/dev/null
root=$work/root$prefix
libdir=$root/lib
[ -d "$libdir" ] || libdir=$(dirname "$(find "$root" -name libmorlin.so.1 -print -quit)")

# Nothing of the build tree and no inherited search paths: only the system and the prefix.
clean() { env -i PATH=/usr/bin:/bin HOME="$work" LANG=C "$@"; }

# The pkg-config build's default output folder is one of the current folder's own.
(cd "$work" && clean PKG_CONFIG_PATH="$libdir/pkgconfig" make -s -f "$source/examples/Makefile" \
  CFLAGS="-O2") || fail "pkg-config build into build-examples/"
[ -x "$work/build-examples/srec2bin" ] || fail "make -f examples/Makefile did not build into build-examples/"

# The man pages name the documentation folder of the prefix the install used, whatever the
# configured one.
cmake --install "$build" --prefix "$work/other" >/dev/null
for page in tarvik chrtool class2bus connecttool; do
  grep -qF "$work/other/share/doc/tarvik" "$work/other/share/man/man1/$page.1" ||
    fail "$page(1) does not name $work/other/share/doc/tarvik"
done
grep -qF "@DOCDIR@" "$work/other"/share/man/man1/*.1 && fail "a man page keeps @DOCDIR@"

# What lands where.
for file in bin/tarvik bin/chrtool bin/connecttool include/morlin.h include/kelmora.h include/connect.h; do
  [ -f "$root/$file" ] || fail "$file not installed"
done
for library in morlin kelmora connect; do
  [ -L "$libdir/lib$library.so" ] || fail "lib$library.so is not a link"
  [ -f "$libdir/lib$library.so.1" ] || fail "lib$library.so.1 not installed"
  readelf -d "$libdir/lib$library.so.1" | has "Library soname: \[lib$library.so.1\]" ||
    fail "lib$library has no soname lib$library.so.1"
  [ -f "$libdir/pkgconfig/$library.pc" ] || fail "$library.pc not installed"
done
for package in Morlin Kelmora Connect; do
  [ -f "$libdir/cmake/$package/${package}Config.cmake" ] || fail "$package package file not installed"
done
for program in "$root"/bin/* "$libdir"/lib*.so.1; do
  readelf -d "$program" | grep -E "RPATH|RUNPATH" | has -F "$build" && fail "$program runs from the build tree"
  readelf -d "$program" | has 'RUNPATH.*\$ORIGIN' || fail "$program has no \$ORIGIN run path"
done

# The examples through pkg-config.
clean PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs kelmora | has -- "-lkelmora" ||
  fail "pkg-config does not give -lkelmora"
mkdir "$work/pc"
clean PKG_CONFIG_PATH="$libdir/pkgconfig" make -s -f "$source/examples/Makefile" OUT="$work/pc" \
  CFLAGS="-O2 -Wall -Wextra -Werror" || fail "pkg-config build"

# The examples through find_package.
clean cmake -S "$source/examples" -B "$work/cm" -G Ninja -DCMAKE_PREFIX_PATH="$root" >/dev/null ||
  fail "find_package configure"
clean cmake --build "$work/cm" >/dev/null || fail "find_package build"

# Inputs made by the installed chrtool.
cat >"$work/engine.json" <<'JSON'
{"header": {"codeName": "Q5382REVU", "revision": 4},
 "parameters": [{"label": "RPM", "address": "0x008020", "size": 2}, {"label": "COOLANT", "address": "0x008022", "size": 1}]}
JSON
clean "$root/bin/chrtool" build "$work/engine.json" -o "$work/engine.chr" || fail "installed chrtool build"
clean "$root/bin/chrtool" dump "$work/engine.chr" | has 'label: "COOLANT"' || fail "installed chrtool dump"
printf 'S00600004844521B\nS1071000DEADBEEFB0\nS1051008CAFE1A\nS9030000FC\n' >"$work/image.s19"
printf '\xde\xad\xbe\xef\xff\xff\xff\xff\xca\xfe' >"$work/expected.bin"
expected_params='Q5382REVU revision 4: 2 parameters
RPM      address 0x008020 size 2
COOLANT  address 0x008022 size 1'

# Both carry a run path to the prefix: they run without LD_LIBRARY_PATH.
for built in pc cm; do
  run=(clean)
  for program in srec2bin chrparams; do
    "${run[@]}" ldd "$work/$built/$program" | grep -E "lib(morlin|kelmora)" | has -vF "$libdir" &&
      fail "$built/$program finds a library outside the prefix"
  done
  "${run[@]}" "$work/$built/srec2bin" "$work/image.s19" "$work/$built.bin" >"$work/$built.out" ||
    fail "$built/srec2bin"
  cmp -s "$work/$built.bin" "$work/expected.bin" || fail "$built/srec2bin wrote a wrong image"
  [ "$(cat "$work/$built.out")" = $'block 0: 0x00001000, 4 bytes\nblock 1: 0x00001008, 2 bytes' ] ||
    fail "$built/srec2bin: $(cat "$work/$built.out")"
  [ "$("${run[@]}" "$work/$built/chrparams" "$work/engine.chr")" = "$expected_params" ] ||
    fail "$built/chrparams printed: $("${run[@]}" "$work/$built/chrparams" "$work/engine.chr")"
done

# Installed programs resolve their libraries in the prefix or the system.
for program in "$root"/bin/*; do
  clean ldd "$program" | has "not found" && fail "$program: a library is not found"
  clean ldd "$program" | grep -F "$build" && fail "$program loads from the build tree"
done
[ "$(clean "$root/bin/tarvik" --key-for 0x1234)" = 3463 ] || fail "installed tarvik --key-for"

# Python loading the installed libraries: in a sanitizer build their runtime must come first.
python=(python3)

# libconnect's suite libraries and the sample plugins it loads by file name, in the private folder
# below it, and nothing of them in the library folder itself.
private=$libdir/tarvik
suite="dorvane pellium quenlow ostrand sampleport sampletransaction"
plugins="ZUREZEZEZA UAXPORT CCXPORT KWXPORT CLXPORT HSXPORT VYX UAX CCX KWX CLX HSX QtrAnlog"
for library in $suite $plugins; do
  [ -f "$private/lib$library.so" ] || fail "lib$library.so not installed in $private"
  [ -e "$libdir/lib$library.so" ] && fail "lib$library.so is in the library folder itself"
  readelf -d "$private/lib$library.so" | grep -E "RPATH|RUNPATH" | has -F "$build" &&
    fail "lib$library.so runs from the build tree"
  clean ldd "$private/lib$library.so" | has "not found" && fail "lib$library.so: a library is not found"
  clean ldd "$private/lib$library.so" | grep -F "$build" && fail "lib$library.so loads from the build tree"
done
clean ldd "$libdir/libconnect.so.1" | has "libdorvane.so => $private/" ||
  fail "libconnect does not find libdorvane in $private"
# Every plugin loads from the installed folder and has its setup entry point.
clean "${python[@]}" - "$private" $plugins <<'PY' || fail "an installed plugin does not load"
import ctypes, sys
folder, names = sys.argv[1], sys.argv[2:]
for name in names:
    library = ctypes.CDLL(f"{folder}/lib{name}.so")
    entry = "PortDllSetupDialog" if name.endswith("PORT") or name == "ZUREZEZEZA" else "TransactionDllSetupDialog"
    getattr(library, entry)
PY

# The installed connecttool, through the installed libconnect, on a database the installed libdorvane
# makes and a project file of the test's own.
suite_env=(DORVANE_DATABASE="$work/instruments.db" PELLIUM_PROJECT="$work/project.ini"
           PELLIUM_ERROR_LOG="$work/errors.log")
clean "${suite_env[@]}" "${python[@]}" - "$private/libdorvane.so" <<'PY' || fail "the installed libdorvane made no database"
import ctypes, sys
db = ctypes.CDLL(sys.argv[1])
done = (db.DbOpen(0) != 0 and db.AddConnection(b"Bench", b"UAXPORT.DLL", b"UAX.DLL") == 1
        and db.SetServerAddress(b"Bench", b"10.1.2.3") == 1 and db.AddDevice(b"Bench", b"F4", None, 0) == 1
        and db.SelectDevice(b"Bench", b"F4") == 1 and db.DbClose() == 1)
sys.exit(0 if done else 1)
PY
printf '[Product1]\r\nConnection=Bench.F4\r\nTextA=Engine\r\nTextB=ECU\r\nTextC=third\r\n' >"$work/project.ini"
clean "${suite_env[@]}" LD_DEBUG=files "$root/bin/connecttool" project >"$work/connecttool.out" \
  2>"$work/connecttool.debug" || fail "installed connecttool project: $(cat "$work/connecttool.out")"
[ "$(cat "$work/connecttool.out")" = "1 record, count 1, flag 1
[0] Bench.F4
    server address:      10.1.2.3
    transaction library: UAX.DLL
    port library:        UAXPORT.DLL
    product text A:      Engine
    product text B:      ECU
    product text C:      third" ] || fail "installed connecttool project printed: $(cat "$work/connecttool.out")"
loaded=$(sed -n 's/.*needed by \(.*libconnect\.so[.0-9]*\) \[0\]$/\1/p;T;q' "$work/connecttool.debug")
[ -n "$loaded" ] && [ "$(realpath "$loaded")" = "$(realpath "$libdir/libconnect.so")" ] ||
  fail "installed connecttool did not load the installed libconnect: ${loaded:-nothing}"
grep -F "$build" "$work/connecttool.debug" && fail "installed connecttool loads from the build tree"

# The installed emulator answers the example tool on a virtual line.
# Started without the shell function, so that $! is the emulator itself (env execs it) and the
# clean-up ends it, not a subshell around it.
env -i PATH=/usr/bin:/bin HOME="$work" LANG=C "$root/bin/tarvik" --headless --line "pty:$work/line" \
  --config "$work/Tarvik.INI" --secure --seed 0x1234 >"$work/tarvik.log" 2>&1 &
emulator=$!
answer=$(clean python3 "$source/examples/aldl_tool.py" "$work/line" --connect-timeout 30 --timeout 20 \
  unlock write 0x2001 0xA5 read 0x2000) || fail "aldl_tool against the installed tarvik: $answer"
grep -q "^2000: 00 A5 00" <<<"$answer" || fail "read back: $answer"
echo "install test passed"
