#!/bin/sh
# A desktop for the end-to-end tests and benchmarks, all from Debian packages:
# Xvfb, a session D-Bus, openbox (window manager), xcompmgr (compositor),
# trayer (tray host) and dunst (notification daemon, recording what it gets).
#
#   rig.sh start DIR   starts everything; writes DIR/env (`. DIR/env` exports it) and DIR/pids
#   rig.sh stop DIR    stops what start started
#
# Notifications that dunst receives are appended to DIR/notifications.log as
# "appname<TAB>summary<TAB>body" lines.
#
# RIG_SCREEN (default 1920x1080) sets the screen size; RIG_MONITORS="WxH+X+Y ..."
# splits it into monitors with xrandr, as a desktop with several displays.
set -eu

cmd=${1:-}
dir=${2:-}
[ -n "$cmd" ] && [ -n "$dir" ] || { echo "usage: rig.sh start|stop DIR" >&2; exit 2; }

case "$cmd" in
stop)
  if [ -f "$dir/pids" ]; then
    # Last started first.
    for pid in $(tac "$dir/pids"); do kill "$pid" 2>/dev/null || true; done
    sleep 0.2
    for pid in $(cat "$dir/pids"); do kill -9 "$pid" 2>/dev/null || true; done
    rm -f "$dir/pids"
  fi
  exit 0
  ;;
start) ;;
*) echo "rig.sh: unknown command $cmd" >&2; exit 2 ;;
esac

mkdir -p "$dir"
: >"$dir/pids"
: >"$dir/notifications.log"

# Xvfb picks a free display itself and reports it.
Xvfb -displayfd 3 -screen 0 "${RIG_SCREEN:-1920x1080}x24" -nolisten tcp -noreset \
  3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
echo $! >>"$dir/pids"
i=0
while [ ! -s "$dir/display" ]; do
  i=$((i + 1)); [ $i -lt 100 ] || { echo "rig: Xvfb did not start" >&2; exit 1; }
  sleep 0.05
done
DISPLAY=":$(head -n1 "$dir/display")"
export DISPLAY

if [ -n "${RIG_MONITORS:-}" ]; then
  # The first monitor takes Xvfb's one output, which then stops being a
  # monitor of its own; the others have none.
  output=$(xrandr | awk '/ connected/ { print $1; exit }')
  n=0
  for m in $RIG_MONITORS; do
    # xrandr wants WIDTH/mm x HEIGHT/mm: about 96 pixels per inch.
    w=${m%%x*}; rest=${m#*x}; h=${rest%%+*}; pos=${rest#"$h"}
    xrandr --setmonitor "RIG-$n" "$w/$((w * 254 / 960))x$h/$((h * 254 / 960))$pos" "$output" >/dev/null
    output=none
    n=$((n + 1))
  done
fi

# A session bus that starts no services of its own: the system's would start
# a stock dunst (which records nothing) whenever a notification is sent while
# the rig's is being replaced.
cat >"$dir/session.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
dbus-daemon --config-file="$dir/session.conf" --fork --nopidfile --print-address=4 --print-pid=5 \
  4>"$dir/dbus-address" 5>"$dir/dbus-pid"
cat "$dir/dbus-pid" >>"$dir/pids"
DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$dir/dbus-address")
export DBUS_SESSION_BUS_ADDRESS

cat >"$dir/record-notification.sh" <<SCRIPT
#!/bin/sh
printf '%s\t%s\t%s\n' "\$1" "\$2" "\$3" >>"$dir/notifications.log"
SCRIPT
chmod +x "$dir/record-notification.sh"
# Every notice shown and recorded, an equal one again too (dunst stacks
# equal notices by default).
cat >"$dir/dunstrc" <<CONF
[global]
    monitor = 0
    follow = none
    timeout = 10
    stack_duplicates = false
[record]
    appname = "*"
    script = $dir/record-notification.sh
CONF

# openbox runs its --startup command once it has set up the desktop and
# published it on the root window (the work area among it).
rm -f "$dir/openbox-ready"
openbox --sm-disable --startup "touch '$dir/openbox-ready'" >"$dir/openbox.log" 2>&1 &
echo $! >>"$dir/pids"
xcompmgr -n >"$dir/xcompmgr.log" 2>&1 &
echo $! >>"$dir/pids"
trayer --edge top --align right --widthtype request --height 24 --SetDockType true \
  --expand true --transparent false >"$dir/trayer.log" 2>&1 &
echo $! >>"$dir/pids"
dunst -config "$dir/dunstrc" >"$dir/dunst.log" 2>&1 &
echo $! >>"$dir/pids"

# Ready when the window manager has started up and published what tests and
# the client read, and the notification service answers.
i=0
until [ -e "$dir/openbox-ready" ] && wmctrl -m >/dev/null 2>&1 &&
  xprop -root _NET_WORKAREA 2>/dev/null | grep -q ' = ' &&
  dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications 2>/dev/null |
  grep -q 'boolean true'; do
  i=$((i + 1)); [ $i -lt 1800 ] || { echo "rig: desktop did not come up" >&2; exit 1; }
  sleep 0.05
done

# `. DIR/env` alone puts a shell (and what it starts) on this desktop.
cat >"$dir/env" <<ENV
export DISPLAY='$DISPLAY'
export DBUS_SESSION_BUS_ADDRESS='$DBUS_SESSION_BUS_ADDRESS'
ENV
