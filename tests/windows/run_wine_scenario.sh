#!/bin/sh
# Runs the Windows test host under Wine against simulated devices.
#
#   run_wine_scenario.sh WORK_DIR SOURCE_DIR SIM_HOST WIN_BIN_DIR LOG4C_DIR
#
# WORK_DIR     a folder of the build tree; the Wine prefix is made (once, then
#              reused) and each run's files are kept there
# SOURCE_DIR   the source tree: its config/ folder is the host's, and
#              tests/windows/awkward.ini the profile cases' file
# SIM_HOST     the Linux wine_sim_host program
# WIN_BIN_DIR  the folder holding testhost.exe and Varnex.dll
# LOG4C_DIR    the folder holding the stand-in Log4C.dll (kept apart, so that
#              one run can go without it)
#
# The simulators' pseudo-terminals are linked into the prefix's dosdevices
# folder as com11 to com14 and com16 to com19; com15 stays missing. com17 to
# com19 are the line faults' units: silent, wrong CHKSUM, and one whose line
# is taken away and brought back through the run's control folder. The further
# device types of DRIVER_DEVICES get a simulator each, from com31 on. Ports
# 41 and 42 are network lines of the port map (VARNEX_PORTS): ser2net serves
# a battery monitor on each, raw TCP and RFC 2217, and neither is a COM port
# of the prefix; port 43 is mapped to a loopback port where nothing listens.
set -eu

if [ $# -ne 5 ]; then
    echo "usage: $0 WORK_DIR SOURCE_DIR SIM_HOST WIN_BIN_DIR LOG4C_DIR" >&2
    exit 2
fi
WORK_DIR=$1
SOURCE_DIR=$2
SIM_HOST=$3
WIN_BIN_DIR=$4
LOG4C_DIR=$5

for tool in wine wineboot wineserver winepath; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "run_wine_scenario: $tool is not installed" >&2
        exit 1
    fi
done

mkdir -p "$WORK_DIR"
WORK_DIR=$(cd "$WORK_DIR" && pwd)
export WINEPREFIX="$WORK_DIR/wineprefix"
export WINEARCH=win32
export WINEDEBUG=-all
# No window system is needed, and none should be looked for.
unset DISPLAY WAYLAND_DISPLAY
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

# One run at a time uses the prefix.
exec 9>"$WORK_DIR/wineprefix.lock"
if ! flock -w 120 9; then
    echo "run_wine_scenario: the Wine prefix stays locked by another run" >&2
    exit 1
fi

if [ ! -f "$WINEPREFIX/.varnex-ready" ]; then
    echo "# making the Wine prefix (once)"
    rm -rf "$WINEPREFIX"
    wineboot -i >"$WORK_DIR/wineboot.log" 2>&1 || {
        echo "run_wine_scenario: wineboot failed, see $WORK_DIR/wineboot.log" >&2
        exit 1
    }
    wineserver -w
    touch "$WINEPREFIX/.varnex-ready"
fi

RUN_DIR=$(mktemp -d "$WORK_DIR/run.XXXXXX")
SIM_PID=
cleanup() {
    if [ -n "$SIM_PID" ]; then
        kill "$SIM_PID" 2>/dev/null || true
        wait "$SIM_PID" 2>/dev/null || true
    fi
    wineserver -k 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 1' HUP INT PIPE TERM

# Wine programs a killed earlier run may have left in the prefix.
wineserver -k 2>/dev/null || true
# One Wine server for the whole run, stopped by the cleanup. A server left to
# itself exits a few seconds after its last program; a program started just
# then loses its connection ("recvmsg: Connection reset by peer") and fails.
wineserver -p >"$WORK_DIR/wineserver.log" 2>&1

DOSDEVICES="$WINEPREFIX/dosdevices"
# The further device types, one simulator each, as the simulators and the
# test host take them: PORT:TABLE[:FAULT].
DRIVER_DEVICES="31:upsnxr.ini 32:daikin.ini
    33:emerson_cm.ini 34:emerson_cm.ini:badsum
    35:scantak_3c.ini 36:delta.ini
    37:upsuh11.ini"
NET_RAW=41
NET_RFC2217=42
NET_UNSERVED=43
for port in 11 12 13 14 15 16 17 18 19 $NET_RAW $NET_RFC2217 $NET_UNSERVED; do
    rm -f "$DOSDEVICES/com$port"
done
for device in $DRIVER_DEVICES; do
    rm -f "$DOSDEVICES/com${device%%:*}"
done

mkdir -p "$RUN_DIR/control"
"$SIM_HOST" --dir "$DOSDEVICES" --requests "$RUN_DIR/requests.log" --ready "$RUN_DIR/ready" \
    --control "$RUN_DIR/control" \
    --ports "$RUN_DIR/ports.map" --unserved $NET_UNSERVED \
    $NET_RAW:batteryadu.ini:tcp $NET_RFC2217:batteryadu.ini:rfc2217 \
    11:batteryadu.ini 12:Battery.ini 13:batteryadu.ini:1500 14:batteryadu.ini:silent 16:batteryadu.ini \
    17:batteryadu.ini:silent 18:batteryadu.ini:badsum 19:batteryadu.ini \
    $DRIVER_DEVICES \
    >"$RUN_DIR/sim.log" 2>&1 9>&- &
SIM_PID=$!
waited=0
while [ ! -f "$RUN_DIR/ready" ]; do
    if ! kill -0 "$SIM_PID" 2>/dev/null; then
        echo "run_wine_scenario: the simulators did not start:" >&2
        cat "$RUN_DIR/sim.log" >&2
        exit 1
    fi
    if [ $waited -ge 100 ]; then
        echo "run_wine_scenario: the simulators are not ready after 10 s" >&2
        exit 1
    fi
    sleep 0.1
    waited=$((waited + 1))
done
sed 's/^/# /' "$RUN_DIR/ready"

# The Windows names of the run's files, taken once; a name that cannot be
# had ends the run here rather than reaching a program as an empty argument.
winpath() {
    name=$(winepath -w "$1") && [ -n "$name" ] || {
        echo "run_wine_scenario: no Windows name for $1" >&2
        return 1
    }
    printf '%s\n' "$name"
}
HOST_DIR=$(winpath "$SOURCE_DIR")
AWKWARD_W=$(winpath "$SOURCE_DIR/tests/windows/awkward.ini")
REQUESTS_W=$(winpath "$RUN_DIR/requests.log")
LOG4C_W=$(winpath "$LOG4C_DIR")
CONTROL_W=$(winpath "$RUN_DIR/control")
PORTS_W=$(winpath "$RUN_DIR/ports.map")
TESTHOST="$WIN_BIN_DIR/testhost.exe"
status=0

echo "# profile calls"
wine "$TESTHOST" profile "$AWKWARD_W" || status=1

echo "# scenario"
RECORD_W=$(winpath "$RUN_DIR/log4c-calls.txt")
LOG4C_STANDIN_FILE=$RECORD_W VARNEX_TRACE=1 WINEPATH=$LOG4C_W \
    wine "$TESTHOST" scenario "$HOST_DIR" "$REQUESTS_W" "$RECORD_W" \
    11 12 13 14 15 || status=1

echo "# without the logging library"
VARNEX_TRACE=1 WINEDEBUG=-all,+debugstr wine "$TESTHOST" quiet "$HOST_DIR" 11 2>"$RUN_DIR/debugstr.log" ||
    status=1
if grep -q 'OutputDebugStringA "trace:0 \[root\] port 11 addr 1 -> 20 bytes: 7E' "$RUN_DIR/debugstr.log"; then
    echo "ok - the trace lines go to the debugger output as \"unit:line [root] text\""
else
    echo "not ok - no trace line in the debugger output (see $RUN_DIR/debugstr.log)"
    status=1
fi

echo "# further device types"
# shellcheck disable=SC2086
DRIVER_RECORD_W=$(winpath "$RUN_DIR/log4c-drivers.txt")
LOG4C_STANDIN_FILE=$DRIVER_RECORD_W WINEPATH=$LOG4C_W \
    wine "$TESTHOST" drivers "$HOST_DIR" "$REQUESTS_W" "$DRIVER_RECORD_W" $DRIVER_DEVICES || status=1

echo "# the line as the library leaves it"
wine "$TESTHOST" line "$HOST_DIR" 16 || status=1

echo "# a port held by another process"
wine "$TESTHOST" exclusive "$HOST_DIR" 12 || status=1

echo "# line faults: the same codes as on Linux"
wine "$TESTHOST" faults "$HOST_DIR" "$CONTROL_W" "$REQUESTS_W" 17 18 19 || status=1

echo "# network lines of the port map"
VARNEX_PORTS=$PORTS_W wine "$TESTHOST" network "$HOST_DIR" "$CONTROL_W" "$REQUESTS_W" \
    $NET_RAW $NET_RFC2217 $NET_UNSERVED || status=1

if [ -f "$WIN_BIN_DIR/varnex.exe" ]; then
    echo "# varnex.exe read"
    if wine "$WIN_BIN_DIR/varnex.exe" read --host "$HOST_DIR" --table batteryadu.ini --port 12 --address 2 \
        cmd-1 >"$RUN_DIR/varnex-read.txt" 2>&1 &&
        grep -q '^cmd-1 = 200.000000' "$RUN_DIR/varnex-read.txt"; then
        echo "ok - varnex.exe read gives unit 2's rated capacity"
    else
        echo "not ok - varnex.exe read:"
        sed 's/^/# /' "$RUN_DIR/varnex-read.txt"
        status=1
    fi
    echo "# varnex.exe read over the network"
    RFC2217_URL=$(sed -n "s/^$NET_RFC2217 //p" "$RUN_DIR/ports.map")
    if VARNEX_PORTS=$PORTS_W wine "$WIN_BIN_DIR/varnex.exe" read --host "$HOST_DIR" --table batteryadu.ini \
        --port $NET_RAW --address 2 cmd-1 >"$RUN_DIR/varnex-read-map.txt" 2>&1 &&
        grep -q '^cmd-1 = 200.000000' "$RUN_DIR/varnex-read-map.txt"; then
        echo "ok - varnex.exe read --port $NET_RAW reaches unit 2 through the port map"
    else
        echo "not ok - varnex.exe read through the port map:"
        sed 's/^/# /' "$RUN_DIR/varnex-read-map.txt"
        status=1
    fi
    if [ -n "$RFC2217_URL" ] &&
        wine "$WIN_BIN_DIR/varnex.exe" read --host "$HOST_DIR" --table batteryadu.ini --line "$RFC2217_URL" \
            --address 2 cmd-1 >"$RUN_DIR/varnex-read-line.txt" 2>&1 &&
        grep -q '^cmd-1 = 200.000000' "$RUN_DIR/varnex-read-line.txt"; then
        echo "ok - varnex.exe read --line $RFC2217_URL reaches unit 2"
    else
        echo "not ok - varnex.exe read --line ${RFC2217_URL:-(no URL in the port map)}:"
        sed 's/^/# /' "$RUN_DIR/varnex-read-line.txt" 2>/dev/null || true
        status=1
    fi
fi

if [ $status -eq 0 ]; then
    echo "# all passed"
    rm -rf "$RUN_DIR"
else
    echo "# failures; the run's files are in $RUN_DIR"
fi
exit $status
