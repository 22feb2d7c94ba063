#!/usr/bin/env bash
# Builds the Debian package from a copy of the source tree, so that nothing the
# package build leaves behind lands in the checkout, and puts the .deb in OUT_DIR.
# Usage: build_deb.sh SOURCE_DIR OUT_DIR
set -euo pipefail
src="$1"
out="$2"
work="$(mktemp -d /tmp/pellwyn-deb.XXXXXX)"
trap 'rm -rf "$work"' EXIT

version="$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)"
tree="$work/pellwyn-$version"
mkdir -p "$tree"
# Build folders and VCS data are not part of the source.
tar -C "$src" --exclude=./.git --exclude='./build' --exclude='./build-*' --exclude='./obj-*' \
  --exclude=./.cache --exclude=./debian/pellwyn --exclude=./debian/.debhelper -cf - . |
  tar -C "$tree" -xf -

cd "$tree"
DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:-parallel=$(nproc)}" dpkg-buildpackage -us -uc -b

rm -rf "$out"
mkdir -p "$out"
cp "$work"/*.deb "$out"/
ls -l "$out"
