#!/usr/bin/env bash
# Installs what is missing, builds the two programs (not the tests) and starts Pellwyn;
# arguments pass through. The build folder is the one scripts/test.sh builds into, so
# neither starts over after the other.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/install-deps.sh"
PELLWYN_TARGETS="pellwyn pellwyn-cli" "$here/scripts/build.sh"
exec "${PELLWYN_BUILD_DIR:-$here/build}/src/app/pellwyn" "$@"
