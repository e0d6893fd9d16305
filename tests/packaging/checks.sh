# Shared by the packaging tests: a scratch folder removed on exit, failing with a message, and the
# checks every installed tree must pass.
set -euo pipefail

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

app_id=cn.tavix.TavixUpload

# check_installed_tree <prefix>: every file in its place; the menu entry and the metainfo valid.
check_installed_tree() {
  local prefix=$1 file
  for file in bin/TavixUploadClient bin/tavix-upload share/tavix-upload/version.ini \
      share/applications/$app_id.desktop share/metainfo/$app_id.metainfo.xml \
      share/icons/hicolor/scalable/apps/$app_id.svg; do
    [ -f "$prefix/$file" ] || fail "$file is not installed"
  done
  [ -x "$prefix/bin/tavix-upload" ] || fail "the launcher is not executable"
  local size
  for size in 16 24 32 48 64 128 256; do
    file "$prefix/share/icons/hicolor/${size}x$size/apps/$app_id.png" | grep -q "PNG image data, $size x $size" \
      || fail "no ${size}x$size icon"
  done
  desktop-file-validate "$prefix/share/applications/$app_id.desktop" || fail "the desktop entry is invalid"
  appstreamcli validate --no-net --strict "$prefix/share/metainfo/$app_id.metainfo.xml" >/dev/null \
    || fail "the metainfo is invalid"
}

# version_in_ini <version.ini>: the version text the file names.
version_in_ini() {
  sed -n 's/^VERSION=//p' "$1" | base64 -d
}
