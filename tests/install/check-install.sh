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

# The manual page as a reader sees it, and the entries of its OPTIONS section.
rendered() { LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$1" 2>/dev/null; }
renders_cleanly() { # page: groff has nothing to say about it, as lintian runs it
  local said
  said=$(LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l -Tutf8 -Z "$1" 2>&1 >/dev/null) &&
    [ -z "$said" ]
}
has_entry() { # page, option: a tag of OPTIONS names the option
  rendered "$1" | sed -n '/^OPTIONS$/,/^[A-Z]/p' | grep -E '^ {7}-' |
    grep -qE -- "(^|[ ,])$2([ ,=[]|\$)"
}
in_manual() { rendered "$1" | grep -qF -- "$2"; }
# Every option vorlak --help lists: the first column of its lines that begin with a dash.
help_options() {
  "$1" --help | grep -E '^ +-' | sed -E 's/^ +//; s/ {2,}.*//' |
    grep -oE -- '--?[A-Za-z0-9][A-Za-z0-9-]*'
}

manual() { # root of an installation
  local root=$1 page=$1/share/man/man1/vorlak.1.gz options option
  check "manual page vorlak(1)" test -s "$page"
  check "manual page renders without a warning" renders_cleanly "$page"
  check "manual page names --verify" in_manual "$page" "--verify"
  check "manual page gives the exit statuses" in_manual "$page" "EXIT STATUS"
  options=$(help_options "$root/bin/vorlak")
  check "vorlak --help lists options" test -n "$options"
  for option in $options; do
    check "manual page has an entry for $option" has_entry "$page" "$option"
  done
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
  manual "$root"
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

doc=$work/root/usr/share/doc/vorlak
about=$(sed -n 's/^#define VORLAK_COPYRIGHT "\(.*\)"$/\1/p' "$build/generated/BuildConfig.h")
check "copyright file names the About box's holder" grep -qxF "Copyright: $about" "$doc/copyright"
zcat "$doc/changelog.gz" >"$work/changelog" || true
version=$(dpkg-deb -f "$deb" Version)
check "changelog's entry is the package's version" test \
  "$(dpkg-parsechangelog -l "$work/changelog" -S Version 2>/dev/null)" = "$version"

echo "== lintian"
# Debian's own checker: any error or warning fails, with the tags it printed.
lintian_status=0
tags=$(lintian --fail-on error,warning "$deb") || lintian_status=$?
[ -z "$tags" ] || echo "$tags"
check "lintian finds no error or warning" test "$lintian_status" -eq 0 -a \
  "$(grep -cE '^[EW]: ' <<<"$tags")" -eq 0

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "every check passed"
