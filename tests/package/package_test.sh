#!/usr/bin/env bash
# The Debian packages as a team rolls them out: made once by `scripts/build package` (a second run
# only checks that they are up to date), each unpacked into a scratch root, and checked for where
# their files go, what their programs load, what lintian says, and where the installed emulator
# writes when a user who is not root runs it.
#   package_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1

work=$(mktemp -d "${TMPDIR:-/tmp}"/tarvik_package.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The package build compiles beside the other tests, at a lower priority than theirs.
(cd "$source_dir" && nice -n 10 scripts/build package >"$work/build.log" 2>&1) ||
  fail "scripts/build package: $(tail -20 "$work/build.log")"
debs=$source_dir/build-package
packages="tarvik tarvik-window libmorlin1 libmorlin-dev libkelmora1 libkelmora-dev libconnect1 libconnect-dev
          python3-tarvik"
triplet=$(dpkg-architecture -qDEB_HOST_MULTIARCH)

# One root with every package, one with the headless emulator and the libraries it needs alone. What
# installing does beyond unpacking is ldconfig's cache, which the library path stands in for here,
# and the Python package's byte-compiling (its only maintainer scripts, which compile its modules and
# remove what they made), which an interpreter reading the modules does not need.
chmod 755 "$work"
all=$work/all headless=$work/headless
for package in $packages; do
  deb=$(ls "$debs/${package}"_*.deb 2>/dev/null) || fail "no package $package"
  dpkg-deb -e "$deb" "$work/control-$package"
  for script in preinst postinst prerm postrm config; do
    [ -e "$work/control-$package/$script" ] || continue
    case $package:$script in
      python3-tarvik:postinst) grep -q "py3compile -p python3-tarvik" "$work/control-$package/$script" ;;
      python3-tarvik:prerm) grep -q "py3clean -p python3-tarvik" "$work/control-$package/$script" ;;
      *) false ;;
    esac || fail "$package has a $script script: $(cat "$work/control-$package/$script")"
  done
  # Files only under /usr and /etc.
  outside=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -Ev '^\./(usr|etc)(/|$)|^\./$' || true)
  [ -z "$outside" ] || fail "$package installs outside /usr and /etc: $outside"
  dpkg-deb -x "$deb" "$all"
  case $package in tarvik|libmorlin1|libkelmora1) dpkg-deb -x "$deb" "$headless" ;; esac
done
grep -q '^Depends:.*tarvik (= ' "$work/control-tarvik-window/control" || fail "tarvik-window does not need tarvik"
for needed in python3 tarvik libmorlin1 libkelmora1; do
  grep -Eq "^Depends:(.*[ ,])?$needed[ :,(]" "$work/control-python3-tarvik/control" ||
    fail "python3-tarvik does not need $needed: $(grep ^Depends: "$work/control-python3-tarvik/control")"
done
for package in $packages; do
  description=$(sed -n '/^Description:/,$p' "$work/control-$package/control" | tr '\n' ' ')
  for protocol in ALDL "Class 2" KW2000; do
    grep -q "$protocol" <<<"$description" || fail "$package's description does not name $protocol"
  done
done

# Nothing of the suite in the system's library folder: only the project's versioned libraries and
# their development links.
stray=$(find "$all/usr/lib/$triplet" -maxdepth 1 \( -type f -o -type l \) |
        grep -Ev '/lib(morlin|kelmora|connect)\.so(\.[0-9.]+)?$' || true)
[ -z "$stray" ] || fail "in the library folder itself: $stray"

# Every program and library resolves every library it needs to the system or to the packages.
resolve() {  # ROOT FILE
  local root=$1 file=$2 resolved
  resolved=$(env -i PATH=/usr/bin:/bin LD_LIBRARY_PATH="$root/usr/lib/$triplet" ldd "$file")
  grep -q "not found" <<<"$resolved" && fail "$file: $resolved"
  while read -r name arrow path rest; do
    [ "$arrow" = "=>" ] || continue
    case "$name" in
      libmorlin*|libkelmora*|libconnect*|libdorvane*|libpellium*|libquenlow*)
        [[ "$path" == "$root"/* ]] || fail "$file takes $name from $path" ;;
    esac
  done <<<"$resolved"
  printf '%s\n' "$resolved"
}
for file in "$all"/usr/bin/* $(find "$all/usr/lib" -name '*.so*' -type f); do
  resolve "$all" "$file" >/dev/null
done
tarvik_libraries=$(resolve "$headless" "$headless/usr/bin/tarvik")
grep -Ei 'qt|libx|xcb|wayland|libgl|egl' <<<"$tarvik_libraries" && fail "tarvik loads a window library"

run() {  # ROOT PROGRAM ARGUMENTS...: as a user would, with the root's libraries registered
  local root=$1; shift
  env -i PATH=/usr/bin:/bin HOME="$work/home" LANG=C LD_LIBRARY_PATH="$root/usr/lib/$triplet" "$@"
}
run "$all" "$all/usr/bin/chrtool" --help >/dev/null || fail "unpacked chrtool --help"
[ "$(run "$headless" "$headless/usr/bin/tarvik" --key-for 0x1234)" = 3463 ] || fail "unpacked tarvik --key-for"

# The Python package imports from the unpacked root, and its dist-info carries the version and the
# entry point through which pytest loads the fixture by itself.
python=(env -i PATH=/usr/bin:/bin HOME="$work/home" LANG=C PYTHONDONTWRITEBYTECODE=1
        PYTHONPATH="$all/usr/lib/python3/dist-packages" LD_LIBRARY_PATH="$all/usr/lib/$triplet" /usr/bin/python3)
imported=$("${python[@]}" -c 'import tarvik, tarvik.morlin, tarvik.kelmora; print(tarvik.__file__, tarvik.__version__)') ||
  fail "import tarvik from the unpacked root"
[[ "$imported" == "$all/usr/lib/python3/dist-packages/tarvik/__init__.py "* ]] || fail "tarvik imported from elsewhere: $imported"
version=$(dpkg-deb -f "$debs"/python3-tarvik_*.deb Version)
distribution=$("${python[@]}" -c '
import importlib.metadata as metadata
d = metadata.distribution("tarvik")
print(d.version, *[e.value for e in d.entry_points if e.group == "pytest11" and e.name == "tarvik"])')
[ "$distribution" = "$version tarvik.pytest_plugin" ] || fail "the dist-info says '$distribution'"
[[ "$imported" == *" $version" ]] || fail "tarvik.__version__ is not the package's $version: $imported"
mkdir "$work/pytest"
(cd "$work/pytest" && "${python[@]}" -m pytest -p no:cacheprovider --fixtures) >"$work/pytest.log" 2>&1 ||
  fail "pytest with the unpacked package: $(tail -20 "$work/pytest.log")"
grep -q '^tarvik_emulator' "$work/pytest.log" || fail "pytest did not load the fixture: $(cat "$work/pytest.log")"

# The shell completes each program's commands and option values from the packages' completion files.
completions() {  # FILE LINE: what FILE's completion offers at the end of LINE, one a line
  bash -c '
    source /usr/share/bash-completion/bash_completion
    source "$1"
    read -ra COMP_WORDS <<<"$2"
    [[ "$2" == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) COMP_LINE=$2 COMP_POINT=${#2}
    function=$(complete -p "${COMP_WORDS[0]}" | sed -n "s/.*-F \([^ ]*\).*/\1/p")
    "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}"' completion "$1" "$2"
}
while IFS='|' read -r line offered; do
  program=${line%% *}
  file=$all/usr/share/bash-completion/completions/$program
  [ -f "$file" ] || fail "no completion for $program"
  got=$(completions "$file" "$line" | LC_ALL=C sort | tr '\n' ' ')
  [ "$got" = "$offered " ] || fail "completing '$line' offers '$got', not '$offered'"
done <<'CASES'
tarvik --prot|--protocol
tarvik --protocol k|kw2000
tarvik --echo |both none self
tarvik --show-|--show-io --show-max
chrtool |--help --version build dump
chrtool dump --|--json
connecttool st|status
connecttool set --|--quiet
class2bus --w|--wait
tarvik --rep|--replay --replay-fallback --replay-timing
tarvik --c|--capture --chr --config --control
tarvik |decode proxy
tarvik proxy --|--capture --config --help --line --protocol --to
tarvik proxy --protocol |aldl class2 kw2000
tarvik decode --|--help --json
tarvik --headless |
connecttool --v|--version
connecttool ex|export
connecttool im|import
CASES

# Without tarvik-window the program says how to get the window, in one line, even with a display.
set +e
message=$(run "$headless" DISPLAY=:97 "$headless/usr/bin/tarvik" --config "$work/none.ini" 2>&1 >/dev/null)
status=$?
set -e
[ $status = 2 ] || fail "tarvik without its window exited $status: $message"
[[ "$message" == *tarvik-window*--headless* && $(wc -l <<<"$message") = 1 ]] ||
  fail "tarvik without its window said: $message"

# With it the window opens (on the offscreen platform): the module and Qt are loaded.
mkdir -m 700 "$work/window"
# Started without the shell function, so that $! is the emulator itself (env execs it).
env -i PATH=/usr/bin:/bin HOME="$work/home" LANG=C LD_LIBRARY_PATH="$all/usr/lib/$triplet" \
  QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/window" "$all/usr/bin/tarvik" \
  --line "pty:$work/window/line" --config "$work/window/Tarvik.INI" >"$work/window.log" 2>&1 &
pids+=($!)
window=$!
for _ in $(seq 300); do
  grep -q "/tarvik-window.so" "/proc/$window/maps" 2>/dev/null && grep -q libQt6Widgets "/proc/$window/maps" && break
  kill -0 "$window" 2>/dev/null || fail "the window ended: $(cat "$work/window.log")"
  sleep 0.1
done
grep -q "$all/usr/lib/$triplet/tarvik/tarvik-window.so" "/proc/$window/maps" ||
  fail "the window module was not loaded from the package: $(grep tarvik "/proc/$window/maps") $(cat "$work/window.log")"
kill -TERM "$window"
wait "$window" || fail "the window did not end with 0 on SIGTERM: $(cat "$work/window.log")"
pids=()

# lintian as Debian ships it: no error and no warning (overrides carry their reasons).
lintian --tag-display-limit 0 --fail-on error,warning "$debs"/*.deb >"$work/lintian.log" 2>&1 ||
  fail "lintian: $(cat "$work/lintian.log")"
grep -E '^[EW]: ' "$work/lintian.log" && fail "lintian reports"

# The installed emulator run by a user who is not root writes its settings under its
# XDG_CONFIG_HOME and nowhere else: not beside the program, not in the root.
user=nobody
mkdir -m 777 "$work/user"
touch "$work/before"
sleep 1  # file times are compared to the marker's, to the second on some file systems
setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups env -i PATH=/usr/bin:/bin HOME="$work/user/home" XDG_CONFIG_HOME="$work/user/config" LANG=C \
  LD_LIBRARY_PATH="$headless/usr/lib/$triplet" "$headless/usr/bin/tarvik" --headless \
  --line "pty:$work/user/line" >"$work/user.log" 2>&1 &
pids+=($!)
emulator=$!
for _ in $(seq 300); do
  [ -f "$work/user/config/tarvik/Tarvik.INI" ] && break
  kill -0 "$emulator" 2>/dev/null || fail "the emulator ended: $(cat "$work/user.log")"
  sleep 0.1
done
kill -TERM "$emulator"
wait "$emulator" || fail "the emulator did not end with 0 on SIGTERM: $(cat "$work/user.log")"
pids=()
[ -f "$work/user/config/tarvik/Tarvik.INI" ] || fail "no settings in XDG_CONFIG_HOME: $(cat "$work/user.log")"
grep -q "not written" "$work/user.log" && fail "settings not written: $(cat "$work/user.log")"
written=$(find "$headless" "$work/user" -newer "$work/before" ! -type d | grep -v "^$work/user/config/tarvik/" || true)
[ -z "$written" ] || fail "the emulator wrote outside its XDG_CONFIG_HOME: $written"
echo "package test passed"
