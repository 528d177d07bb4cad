#!/bin/sh
# Compares the options a program's --help names with those each document describes: a manual
# page (plain or gzip-compressed) or a Markdown file, of which only the section headed with the
# program's name counts (the README's "## perunoa-convert").
#
#   man-options.sh PROGRAM DOCUMENT...     exit 1 when any of them names different options
set -eu

if [ $# -lt 2 ]; then
    sed -n '2,6s/^# \{0,1\}//p' "$0" >&2
    exit 2
fi
program=$1
shift
name=$(basename "$program")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Options: "-o" or "--long-name" standing on their own (not inside a word such as perunoa-convert).
options() {
    sed 's/\\-/-/g; s/\\f[BIRP]//g' | grep -o -- '\(^\|[^a-z-]\)--\?[a-z][a-z-]*' | sed 's/^[^-]*//' |
        grep -v -- '^-[a-z][a-z]' | sort -u
}

"$program" --help | options >"$work/help"
failed=0
for document in "$@"; do
    case $document in
    *.gz) zcat "$document" ;;
    *.md) awk -v heading="## $name" '$0 == heading { on = 1; next } /^## / { on = 0 } on' "$document" ;;
    *) cat "$document" ;;
    esac | options >"$work/document"
    if ! diff "$work/help" "$work/document" >"$work/diff"; then
        echo "$name --help (<) and $(basename "$document") (>) name different options:"
        cat "$work/diff"
        failed=1
    fi
done
exit $failed
