#!/usr/bin/env bash
# Renders an SVG with headless chromium and checks that the PNG is not
# blank and shows the colours given, each on at least so many pixels.
# Exits 77 (skipped) when chromium is not installed.
#   render_check.sh SVG PNG_CHECKER OUTPUT_PNG [RRGGBB:PIXELS]...
set -euo pipefail
svg=$1 checker=$2 png=$3
shift 3
browser=${CHROMIUM:-/usr/bin/chromium}
if [ ! -x "$browser" ]; then
    echo "skipped: $browser not found (scripts/setup installs chromium)"
    exit 77
fi
# The picture's own size, from its root element.
size=$(sed -n 's/^<svg [^>]* width="\([0-9]*\)" height="\([0-9]*\)".*/\1 \2/p' "$svg" | head -n 1)
read -r width height <<<"$size"
if [ -z "${width:-}" ] || [ -z "${height:-}" ]; then
    echo "$svg: no width and height on the root element" >&2
    exit 1
fi
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
flags=(--headless --disable-gpu --no-first-run --disable-background-networking
       --disable-component-update --disable-sync --user-data-dir="$profile"
       --hide-scrollbars --window-size="$width,$height" --screenshot="$png")
if [ "$(id -u)" -eq 0 ]; then
    flags+=(--no-sandbox)
fi
mkdir -p "$(dirname "$png")"
rm -f "$png"
if ! timeout 120 "$browser" "${flags[@]}" "file://$(realpath "$svg")" >"$png.log" 2>&1; then
    echo "chromium failed:" >&2
    tail -n 20 "$png.log" >&2
    exit 1
fi
"$checker" "$png" "$width" "$height" "$@"
