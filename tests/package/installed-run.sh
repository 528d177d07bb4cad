#!/bin/sh
# Runs the packaged window as root from /usr, the way an installed copy runs, closes it with Alt+F4
# (its settings are written then) and checks that nothing appeared under /usr besides the
# package's own files. Needs root, Xvfb and xdotool. /usr is overlaid in a private mount namespace
# so that the machine's own /usr stays as it was; where mounting is refused, the package is
# installed for real and purged afterwards when PERUNOA_INSTALL_FOR_REAL=1 (CI), else the check is
# skipped.
#
#   installed-run.sh PACKAGE.deb
set -eu

deb=$(realpath "$1")
if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: only root can install into /usr"
    exit 0
fi
for tool in xvfb-run xdotool; do
    command -v $tool >/dev/null 2>&1 || {
        echo "FAIL: $tool is missing (scripts/setup-deps installs it)"
        exit 1
    }
done

# Opens the window from /usr/bin, closes it with Alt+F4 and waits for it to end; 0 when it closed.
run_window() {
    home=$1
    mkdir -p "$home/.config"
    mkdir -m 700 -p "$home/runtime"
    HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home/runtime" xvfb-run -a sh -c '
        /usr/bin/perunoa &
        pid=$!
        (sleep 120 && kill $pid) 2>/dev/null &
        watchdog=$!
        window=$(timeout 60 xdotool search --sync --onlyvisible --pid $pid | head -n 1)
        [ -n "$window" ] && timeout 30 xdotool windowfocus --sync "$window" && xdotool key alt+F4
        status=0
        wait $pid || status=$?
        kill $watchdog 2>/dev/null
        exit $status'
}

if [ "${1:-}" != --inside ] && [ "${2:-}" != --inside ]; then
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    mkdir "$work/upper" "$work/scratch"
    if unshare -m sh -c "mount -t overlay overlay \
            -o lowerdir=/usr,upperdir='$work/upper',workdir='$work/scratch' /usr" 2>/dev/null; then
        unshare -m sh "$0" "$deb" --inside "$work"
        exit $?
    fi
    if [ "${PERUNOA_INSTALL_FOR_REAL:-}" != 1 ]; then
        echo "skipped: /usr cannot be overlaid here (PERUNOA_INSTALL_FOR_REAL=1 installs the package for real)"
        exit 0
    fi
    dpkg -i "$deb" >/dev/null
    stamp="$work/stamp"
    touch "$stamp"
    sleep 1
    failed=0
    run_window "$work/home" || {
        echo "FAIL: the window did not close cleanly"
        failed=1
    }
    find /usr -newer "$stamp" ! -type d >"$work/new"
    dpkg --purge perunoa >/dev/null
    if [ -s "$work/new" ]; then
        echo "FAIL: the run left files under /usr:"
        cat "$work/new"
        failed=1
    fi
    [ ! -e /usr/bin/perunoa ] && [ ! -e /usr/share/perunoa ] || {
        echo "FAIL: purging the package left files behind"
        failed=1
    }
    exit $failed
fi

# In the private mount namespace: /usr is an overlay whose upper folder receives every change.
work=$3
mount -t overlay overlay -o "lowerdir=/usr,upperdir=$work/upper,workdir=$work/scratch" /usr
mkdir "$work/unpacked"
dpkg-deb -x "$deb" "$work/unpacked"
cp -a "$work/unpacked/usr/." /usr/
(cd "$work/upper" && find . ! -type d | sort) >"$work/installed"
failed=0
run_window "$work/home" || {
    echo "FAIL: the window did not close cleanly"
    failed=1
}
(cd "$work/upper" && find . ! -type d | sort) >"$work/after"
if ! cmp -s "$work/installed" "$work/after"; then
    echo "FAIL: the run left files under /usr:"
    comm -13 "$work/installed" "$work/after" | sed 's|^\.|/usr|'
    failed=1
fi
exit $failed
