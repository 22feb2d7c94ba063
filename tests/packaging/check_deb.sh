#!/usr/bin/env bash
# lintian must find no errors in the package, and the package must carry the
# programs, everything a desktop reads, the result sounds and the command line's
# man page and completion.
# Usage: check_deb.sh DEB_DIR
set -euo pipefail
deb="$(ls "$1"/pellwyn_*.deb)"
status=0

lintian_out="$(lintian -I --tag-display-limit 0 "$deb" 2>&1 || true)"
printf '%s\n' "$lintian_out"
if grep -q '^E:' <<<"$lintian_out"; then
  echo "FAIL: lintian reports errors"
  status=1
fi

contents="$(dpkg-deb -c "$deb" | awk '{print $6}')"
for f in ./usr/bin/pellwyn \
  ./usr/bin/pellwyn-cli \
  ./usr/share/man/man1/pellwyn-cli.1.gz \
  ./usr/share/bash-completion/completions/pellwyn-cli \
  ./usr/share/applications/org.pellwyn.Pellwyn.desktop \
  ./usr/share/metainfo/org.pellwyn.Pellwyn.metainfo.xml \
  ./usr/share/icons/hicolor/scalable/apps/org.pellwyn.Pellwyn.svg \
  ./usr/share/icons/hicolor/16x16/apps/org.pellwyn.Pellwyn.png \
  ./usr/share/icons/hicolor/48x48/apps/org.pellwyn.Pellwyn.png \
  ./usr/share/icons/hicolor/256x256/apps/org.pellwyn.Pellwyn.png \
  ./usr/share/man/man1/pellwyn.1.gz \
  ./usr/share/pellwyn/sound/successfully.wav \
  ./usr/share/pellwyn/sound/error.wav \
  ./usr/share/pellwyn/translations/pellwyn_de.qm \
  ./usr/share/pellwyn/translations/pellwyn_fr.qm \
  ./usr/share/pellwyn/translations/pellwyn_es.qm \
  ./usr/share/pellwyn/translations/pellwyn_it.qm \
  ./usr/share/pellwyn/translations/pellwyn_pt_BR.qm \
  ./usr/share/doc/pellwyn/copyright; do
  if ! grep -qxF "$f" <<<"$contents"; then
    echo "FAIL: the package lacks $f"
    status=1
  fi
done

# The README explains image recorders and the environment: it ships as documentation
# (dh_installdocs may compress it).
if ! grep -qE '^\./usr/share/doc/pellwyn/README[^/]*$' <<<"$contents"; then
  echo "FAIL: the package lacks /usr/share/doc/pellwyn/README*"
  status=1
fi

# The desktop entry the package ships validates, and does not make Pellwyn the handler
# of every folder.
unpacked="$(mktemp -d /tmp/pellwyn-deb-check.XXXXXX)"
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
desktop="$unpacked/usr/share/applications/org.pellwyn.Pellwyn.desktop"
if [ -f "$desktop" ]; then
  validate="$(desktop-file-validate "$desktop" 2>&1)" || true
  if [ -n "$validate" ]; then
    printf '%s\n' "$validate"
    echo "FAIL: desktop-file-validate complains about the packaged desktop entry"
    status=1
  fi
  if grep -E '^MimeType=' "$desktop" | tr ';=' '\n\n' | grep -qxF 'inode/directory'; then
    echo "FAIL: the packaged desktop entry claims inode/directory"
    status=1
  fi
fi
exit $status
