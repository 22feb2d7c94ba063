#!/usr/bin/env bash
# Takes PNG pictures of Pellwyn idle, busy and after a verified burn, by running the
# end-to-end test on a source large enough for the busy state to last several seconds.
# Usage: tests/e2e/screenshots.sh [FOLDER]   (or PELLWYN_E2E_SCREENS; default ./screens)
# PELLWYN_BUILD_DIR picks the build (default ./build); PELLWYN_E2E_DATA_MB the large file's size.
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="${PELLWYN_BUILD_DIR:-$here/build}"
screens="$(realpath -m "${1:-${PELLWYN_E2E_SCREENS:-$here/screens}}")"
# A fixed, short work path: it shows in the pictures' folder and recorder fields.
work="${TMPDIR:-/tmp}/pellwyn-shots"
trap 'rm -rf "$work"' EXIT
mkdir -p "$screens"
/usr/bin/python3 "$here/tests/e2e/burn_verify.py" --app "$build/src/app/pellwyn" \
  --workdir "$work" --screens "$screens" --source-name "Holiday photos" \
  --data-mb "${PELLWYN_E2E_DATA_MB:-600}"
ls -l "$screens"/*.png
