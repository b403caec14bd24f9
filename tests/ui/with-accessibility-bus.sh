#!/bin/sh
# Runs a test on a display of its own with a session bus and the accessibility bus, as a desktop
# session has them: Xvfb (xvfb-run), dbus-launch, at-spi-bus-launcher. Exit status 77 (the test's
# SKIP_RETURN_CODE) only when the session bus cannot be started at all.
#   with-accessibility-bus.sh TEST [ARGS...]
if [ -z "$DISPLAY" ]; then
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$@"
fi
bus=$(dbus-launch --sh-syntax --exit-with-x11) || { echo "no session bus: dbus-launch failed"; exit 77; }
eval "$bus"
launcher=/usr/libexec/at-spi-bus-launcher
started=""
if [ -x "$launcher" ]; then
  "$launcher" --launch-immediately &
  started=$!
fi
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb
"$@"
status=$?
[ -n "$started" ] && kill "$started" 2>/dev/null
kill "$DBUS_SESSION_BUS_PID" 2>/dev/null
exit $status
