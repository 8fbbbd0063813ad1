#!/usr/bin/env bash
# Installs Vorlak into a scratch prefix and builds its Debian package, unpacks the package
# into a scratch root, and checks what each holds. Usage: check-install.sh BUILD-DIR
set -euo pipefail
build=$1
work=$(mktemp -d /tmp/vorlak-install.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
check() { # description, command...
  local what=$1
  shift
  if "$@" >/dev/null 2>&1; then
    echo "ok: $what"
  else
    echo "FAILED: $what" >&2
    failures=$((failures + 1))
  fi
}

layout() { # root of an installation (the prefix)
  local root=$1 size f
  check "program in lib/vorlak" test -x "$root/lib/vorlak/vorlak"
  for f in Francais English Deutsch Espanol; do
    check "language file $f beside the program" test -s "$root/lib/vorlak/Langues/$f.lng"
  done
  check "help page" test -s "$root/lib/vorlak/Aide/index.html"
  check "update configuration" grep -q '^url=http' "$root/lib/vorlak/Update.cfg"
  check "local version file" test -s "$root/lib/vorlak/version.txt"
  check "updater beside the program" test -x "$root/lib/vorlak/Update.exe"
  check "no sample of the published version file" test ! -e "$root/lib/vorlak/ver-publiee.txt"
  check "launcher on the PATH" test -x "$root/bin/vorlak"
  check "launcher starts the program" sh -c "'$root/bin/vorlak' --version | grep -qx 'Vorlak 2.0.0'"
  check "desktop entry" test -f "$root/share/applications/vorlak.desktop"
  check "desktop entry is valid" desktop-file-validate "$root/share/applications/vorlak.desktop"
  check "desktop entry offers audio CDs" grep -q '^MimeType=.*x-content/audio-cdda' \
    "$root/share/applications/vorlak.desktop"
  check "desktop entry opens addresses" grep -q '^Exec=vorlak %U$' \
    "$root/share/applications/vorlak.desktop"
  for type in application/x-cue application/x-cdrdao-toc application/x-nrg; do
    check "desktop entry offers $type" grep -q "^MimeType=.*$type;" \
      "$root/share/applications/vorlak.desktop"
  done
  check "the .nrg type is defined" grep -q 'pattern="\*.nrg"' "$root/share/mime/packages/vorlak.xml"
  check "desktop entry categories" grep -q '^Categories=.*Audio;.*Player;' \
    "$root/share/applications/vorlak.desktop"
  for size in 16 32 48 128; do
    check "icon ${size}x${size}" test -s "$root/share/icons/hicolor/${size}x${size}/apps/vorlak.png"
  done
  check "AppStream metadata is valid" appstreamcli validate --no-net \
    "$root"/share/metainfo/*.metainfo.xml
}

echo "== cmake --install into a prefix"
cmake --install "$build" --prefix "$work/prefix"
layout "$work/prefix"

echo "== Debian package"
(cd "$build" && cpack -G DEB -B "$work/package" >/dev/null)
deb="$work/package/vorlak_2.0.0_amd64.deb"
check "package vorlak_2.0.0_amd64.deb built" test -f "$deb"
dpkg-deb -x "$deb" "$work/root"
layout "$work/root/usr"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libqt6network6 libqt6dbus6 libcdio19 libpulse0 libsodium23 \
  fonts-comic-neue; do
  check "package depends on $lib" grep -q "$lib" <<<"$depends"
done

check "xdg-utils is not required" test "$(grep -c xdg-utils <<<"$depends")" -eq 0
check "xdg-utils is recommended" grep -q xdg-utils <<<"$(dpkg-deb -f "$deb" Recommends)"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "every check passed"
