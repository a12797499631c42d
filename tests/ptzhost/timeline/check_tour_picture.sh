#!/usr/bin/env bash
# Fails when the committed picture of the tour is not what scripts/timeline
# makes with this build.
#   check_tour_picture.sh SOURCE_DIR PTZHOST WORK_DIR
set -euo pipefail
source_dir=$1 ptzhost=$2 work=$3
mkdir -p "$work"
bash "$source_dir/scripts/timeline" "$ptzhost" "$work/tour.svg"
if ! cmp -s "$work/tour.svg" "$source_dir/docs/tour.svg"; then
    echo "docs/tour.svg is not what scripts/timeline makes; run scripts/timeline and commit the result" >&2
    diff "$source_dir/docs/tour.svg" "$work/tour.svg" | head -n 20 >&2 || true
    exit 1
fi
echo "docs/tour.svg matches scripts/timeline"
