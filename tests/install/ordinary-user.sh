#!/usr/bin/env bash
# Installs the build into a scratch prefix owned by root and runs the installed-layout test
# as an ordinary user, who may read the program folder but not write in it. CI runs as root:
# the user is created here and the test runs under setpriv. Usage: ordinary-user.sh BUILD-DIR
set -euo pipefail
build=$1
work=$(mktemp -d /tmp/vorlak-user.XXXXXX)
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
chmod 755 "$work"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
chmod -R a-w "$work/prefix"
# The test program, where the user can reach it whatever the build folder's rights.
cp "$build/tests/test_installed" "$work/"
# The tests' signing key, for the package the updater is served.
cp "$(dirname "$0")/../online/cle-test.key" "$work/"
chmod 644 "$work/cle-test.key"
mkdir -m 700 "$work/home" "$work/run"
environment=(HOME="$work/home" XDG_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=offscreen
             VORLAK_INSTALLED="$work/prefix/lib/vorlak" VORLAK_TEST_KEY="$work/cle-test.key")
if [ "$(id -u)" -eq 0 ]; then
  user=vorlak-test
  id "$user" >/dev/null 2>&1 ||
    useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user"
  chown "$user:" "$work/home" "$work/run"
  exec_as=(setpriv --reuid="$user" --regid="$user" --clear-groups --no-new-privs)
else
  exec_as=()
fi
# No session bus or sound server of another user.
"${exec_as[@]}" env -u DBUS_SESSION_BUS_ADDRESS -u PULSE_SERVER -u XDG_CONFIG_HOME \
  -u XDG_STATE_HOME "${environment[@]}" "$work/test_installed"
