#!/bin/sh
# Compares the options a program's --help names with those its manual page describes.
#
#   man-options.sh PROGRAM MANUAL_PAGE     the page plain or gzip-compressed; exit 1 when they differ
set -eu

if [ $# -ne 2 ]; then
    sed -n '2,4s/^# \{0,1\}//p' "$0" >&2
    exit 2
fi
program=$1
page=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Options: "-o" or "--long-name" standing on their own (not inside a word such as perunoa-convert).
options() {
    sed 's/\\-/-/g; s/\\f[BIRP]//g' | grep -o -- '\(^\|[^a-z-]\)--\?[a-z][a-z-]*' | sed 's/^[^-]*//' |
        grep -v -- '^-[a-z][a-z]' | sort -u
}

"$program" --help | options >"$work/help"
case $page in
*.gz) zcat "$page" ;;
*) cat "$page" ;;
esac | options >"$work/page"
if ! diff "$work/help" "$work/page" >"$work/diff"; then
    echo "$(basename "$program") --help (<) and its manual page (>) name different options:"
    cat "$work/diff"
    exit 1
fi
