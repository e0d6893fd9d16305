#!/usr/bin/env bash
# Installs this build into a temporary prefix and checks the tree; then runs the installed launcher
# with a stub in place of the client, which records where and how it was started.
build=$1
source "$(dirname "$0")/checks.sh"

prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
check_installed_tree "$prefix"
[ "$(version_in_ini "$prefix/share/tavix-upload/version.ini")" = "$("$prefix/bin/TavixUploadClient" --version)" ] \
  || fail "the installed version.ini does not name this build"

stub=$scratch/stub
mkdir -p "$stub/bin" "$stub/share/tavix-upload" "$scratch/links" "$scratch/elsewhere"
cp "$prefix/bin/tavix-upload" "$stub/bin/"
cp "$prefix/share/tavix-upload/version.ini" "$stub/share/tavix-upload/"
cat >"$stub/bin/TavixUploadClient" <<'STUB'
#!/bin/sh
{ pwd -P; printf '%s\n' "$@"; } >"$STUB_RECORD"
STUB
chmod +x "$stub/bin/TavixUploadClient"
# Menus and users start it through a link in a folder on PATH.
ln -s "$stub/bin/tavix-upload" "$scratch/links/tavix-upload"

# launch <XDG_DATA_HOME or "unset">: starts the launcher from an unrelated folder with two arguments.
launch() {
  (
    cd "$scratch/elsewhere"
    export HOME=$scratch/home STUB_RECORD=$scratch/record
    if [ "$1" = unset ]; then unset XDG_DATA_HOME; else export XDG_DATA_HOME=$1; fi
    "$scratch/links/tavix-upload" "first argument" second
  ) || fail "the launcher failed"
}

# expect_started_in <folder>: the stub ran there with the arguments, and the folder holds version.ini.
expect_started_in() {
  local expected
  expected=$(printf '%s\n%s\n%s' "$(readlink -f "$1")" "first argument" second)
  [ "$(cat "$scratch/record")" = "$expected" ] || fail "started as '$(cat "$scratch/record")', expected '$expected'"
  cmp -s "$1/version.ini" "$stub/share/tavix-upload/version.ini" || fail "no installed version.ini in $1"
  rm "$scratch/record"
}

launch unset
expect_started_in "$scratch/home/.local/share/TavixUpload"
[ -z "$(ls -A "$scratch/elsewhere")" ] || fail "the launcher wrote into the folder it was started from"
[ "$(stat -c %a "$scratch/home/.local/share/TavixUpload")" = 700 ] || fail "the data folder is open to other users"

# The user's files stay; a version.ini left by an older installation is replaced.
echo users >"$scratch/home/.local/share/TavixUpload/users.json"
echo VERSION=old >"$scratch/home/.local/share/TavixUpload/version.ini"
launch unset
expect_started_in "$scratch/home/.local/share/TavixUpload"
[ "$(cat "$scratch/home/.local/share/TavixUpload/users.json")" = users ] || fail "users.json was touched"

launch "$scratch/xdg"
expect_started_in "$scratch/xdg/TavixUpload"

# A relative XDG_DATA_HOME is not a valid base directory: the default is used.
launch relative/data
expect_started_in "$scratch/home/.local/share/TavixUpload"
[ ! -e "$scratch/elsewhere/relative" ] || fail "a relative XDG_DATA_HOME was used"

echo "test_install: all checks passed"
