#!/usr/bin/env bash
# Installs the build into a temporary root, as the Debian package does, and checks what a
# machine gets: the programs, the service unit (systemd's own verifier and its security
# review), the desktop entry and its icon, the manual pages; then packs the build as
# scripts/package does and has lintian check the package (the manual pages' mark-up included).
set -euo pipefail
build=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

DESTDIR="$root" cmake --install "$build" >/dev/null
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
unit="$root$prefix/lib/systemd/system/muhe-sms-service@.service"

man1="$root$prefix/share/man/man1"
for file in "$root$prefix/bin/muhe-sms" "$root$prefix/bin/muhe-sms-service" "$unit" \
  "$root$prefix/lib/muhe-sms/register-odbc-driver" "$root$prefix/share/icons/hicolor/scalable/apps/muhe-sms.svg" \
  "$root$prefix/share/doc/muhe-sms/copyright" "$root$prefix/share/doc/muhe-sms/changelog.Debian.gz" \
  "$man1/muhe-sms.1.gz" "$man1/muhe-sms-service.1.gz"; do
  [ -e "$file" ] || { echo "missing after install: ${file#"$root"}"; exit 1; }
done
grep -q "^ExecStart=$prefix/bin/muhe-sms-service /var/lib/muhe-sms/%i$" "$unit" ||
  { echo "unexpected ExecStart in the unit"; exit 1; }
grep -q "^Type=notify$" "$unit" && grep -q "^WatchdogSec=" "$unit" ||
  { echo "the unit is not of Type=notify with a watchdog"; exit 1; }
# A reload is SIGHUP; the refused login's status (the program's kExitLoginRefused) is not restarted.
grep -q '^ExecReload=/bin/kill -HUP \$MAINPID$' "$unit" ||
  { echo "the unit has no ExecReload= sending SIGHUP"; exit 1; }
grep -q "^RestartPreventExitStatus=6$" "$unit" ||
  { echo "the unit restarts a service whose login was refused"; exit 1; }

# The verifier resolves the unit's dependencies (sysinit.target, ...) inside the root.
mkdir -p "$root/usr/lib/systemd/system"
cp -rn /usr/lib/systemd/system/. "$root/usr/lib/systemd/system/" 2>/dev/null || true
[ "$prefix" = /usr ] || cp "$unit" "$root/usr/lib/systemd/system/"
# ... and the programs it runs: ExecReload='s kill.
mkdir -p "$root/bin"
cp /usr/bin/kill "$root/bin/kill"
systemd-analyze verify --root="$root" muhe-sms-service@test.service
exposure=$(systemd-analyze security --offline=true --root="$root" muhe-sms-service@test.service 2>&1 |
  sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\) .*/\1/p')
echo "service exposure level: $exposure"

desktop-file-validate "$root$prefix/share/applications/muhe-sms.desktop"

# The ODBC driver name: the package counts itself among its users, and its purge (postrm's
# odbcinst -u) removes the entry only when nobody else registered it, on an odbcinst.ini of our own.
register="$root$prefix/lib/muhe-sms/register-odbc-driver"
export ODBCSYSINI="$root/odbc"
mkdir -p "$ODBCSYSINI" && : >"$ODBCSYSINI/odbcinst.ini"
entries() { grep -c '^\[SQL Server\]' "$ODBCSYSINI/odbcinst.ini" || true; }
"$register" --package >/dev/null
odbcinst -u -d -n "SQL Server" >/dev/null
[ "$(entries)" = 0 ] || { echo "a purge leaves the driver entry the package made"; exit 1; }
"$register" >/dev/null # as scripts/setup or an administrator would
"$register" --package >/dev/null
odbcinst -u -d -n "SQL Server" >/dev/null
[ "$(entries)" = 1 ] || { echo "a purge removes a driver entry that someone else made"; exit 1; }
grep -q "^Driver=.*libtdsodbc\.so$" "$ODBCSYSINI/odbcinst.ini" || { echo "the driver entry names no driver"; exit 1; }
unset ODBCSYSINI

# The package of this build, as scripts/package makes it, without an error or a warning.
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$root/package" >/dev/null
deb=$(ls "$root"/package/muhe-sms_*.deb)
lintian --fail-on error,warning --tag-display-limit 0 "$deb"
echo "lintian: ${deb##*/} passed"
echo "install check passed"
