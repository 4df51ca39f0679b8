#!/usr/bin/env bash
# Makes the Debian package of this build with CPack into a private folder, unpacks it with
# dpkg-deb -x and checks what a user gets: the files, the dependencies of its control file, and
# that every program resolves its libraries to the system's or the package's own.
#   package_test.sh BUILD_DIR
set -euo pipefail
build=$1

work=$(mktemp -d "${TMPDIR:-/tmp}"/tarvik_package.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/out" -D CPACK_PACKAGING_INSTALL_PREFIX=/usr >"$work/cpack.log" 2>&1) ||
  fail "cpack: $(cat "$work/cpack.log")"
deb=$(ls "$work"/out/tarvik_*.deb) || fail "no tarvik_*.deb made"
dpkg-deb -x "$deb" "$work/root"
dpkg-deb -e "$deb" "$work/control"
root=$work/root

# The files.
for file in usr/bin/tarvik usr/bin/chrtool usr/bin/connecttool usr/include/morlin.h usr/include/kelmora.h \
            usr/include/connect.h usr/share/man/man1/tarvik.1 usr/share/man/man1/chrtool.1; do
  [ -f "$root/$file" ] || fail "$file is not in the package"
done
for pattern in 'usr/lib*/libmorlin.so.1' 'usr/lib*/libkelmora.so.1' 'usr/lib*/pkgconfig/morlin.pc' \
               'usr/lib*/pkgconfig/kelmora.pc' 'usr/lib*/cmake/Morlin/MorlinConfig.cmake' \
               'usr/lib*/cmake/Kelmora/KelmoraConfig.cmake' 'usr/share/doc/*/examples/aldl_tool.py' \
               'usr/lib*/libconnect.so.1' 'usr/lib*/pkgconfig/connect.pc' \
               'usr/lib*/cmake/Connect/ConnectConfig.cmake' 'usr/lib*/libdorvane.so' 'usr/lib*/libpellium.so' \
               'usr/lib*/libquenlow.so' 'usr/lib*/libostrand.so' 'usr/lib*/libUAX.so' 'usr/lib*/libUAXPORT.so'; do
  compgen -G "$root/$pattern" >/dev/null || fail "$pattern is not in the package"
done
find "$root" -type f | grep -E '/(tests?|bench)/|_test$|\.a$' && fail "test or build files in the package"
grep -q -- '^\.BI \\-\\-keepalive' "$root/usr/share/man/man1/tarvik.1" || fail "tarvik(1) lacks --keepalive"

# The control file: dependencies computed from the binaries, the libraries registered.
control=$work/control/control
grep -q '^Package: tarvik$' "$control" || fail "package name: $(cat "$control")"
depends=$(grep '^Depends:' "$control") || fail "no Depends in the control file"
for library in libc6 libstdc++6; do
  grep -q "$library (>= " <<<"$depends" || fail "Depends lacks $library: $depends"
done
grep -Eq 'libmorlin|libkelmora' <<<"$depends" && fail "Depends names the package's own libraries: $depends"
grep -q '^libmorlin 1 tarvik' "$work/control/shlibs" || fail "shlibs: $(cat "$work/control/shlibs")"
grep -q ldconfig "$work/control/triggers" 2>/dev/null || grep -q ldconfig "$work/control/postinst" ||
  fail "the libraries are not registered with ldconfig"

# Every program resolves every library, to the system or to the unpacked package.
for program in "$root"/usr/bin/*; do
  resolved=$(env -i PATH=/usr/bin:/bin ldd "$program")
  grep -q "not found" <<<"$resolved" && fail "$program: $resolved"
  while read -r name arrow path rest; do
    [ "$arrow" = "=>" ] || continue
    case "$path" in
      "$root"/*|/lib/*|/usr/lib/*|/lib64/*) ;;
      *) fail "$program loads $name from $path" ;;
    esac
    case "$name" in
      libmorlin*|libkelmora*) [[ "$path" == "$root"/* ]] || fail "$program takes $name from $path" ;;
    esac
  done <<<"$resolved"
done
env -i PATH=/usr/bin:/bin "$root/usr/bin/chrtool" --help >/dev/null || fail "unpacked chrtool --help"
echo "package test passed"
