#!/usr/bin/env bash
# Builds the Debian package from this build tree, checks its control fields, unpacks it and runs the
# unpacked program's --version.
build=$1
source "$(dirname "$0")/checks.sh"

(cd "$build" && cpack -G DEB -B "$scratch/out") >"$scratch/cpack.log" 2>&1 || { cat "$scratch/cpack.log"; fail "cpack failed"; }
shopt -s nullglob
debs=("$scratch/out"/tavix-upload_*_"$(dpkg --print-architecture)".deb)
[ ${#debs[@]} -eq 1 ] || fail "expected one package, found: ${debs[*]:-none}"
deb=${debs[0]}

depends=$(dpkg-deb -f "$deb" Depends)
# From the shared libraries (shlibdeps), and the font and secret service that they cannot name.
for needed in libc6 libqt5widgets5 libcurl4 libapr1 libaprutil1 libmxml1 libqt5keychain1 \
    "fonts-noto-cjk |" "gnome-keyring |"; do
  [[ "$depends" == *"$needed"* ]] || fail "Depends lacks $needed: $depends"
done

root=$scratch/root
dpkg-deb -x "$deb" "$root"
check_installed_tree "$root/usr"
if dpkg-deb -c "$deb" | awk '{print $2}' | grep -qv '^root/root$'; then
  fail "package files are not owned by root"
fi

version=$("$root/usr/bin/TavixUploadClient" --version)
[ "$version" = "V$(dpkg-deb -f "$deb" Version)" ] || fail "the program says $version, the package $(dpkg-deb -f "$deb" Version)"
[ "$(version_in_ini "$root/usr/share/tavix-upload/version.ini")" = "$version" ] \
  || fail "the packaged version.ini does not name $version"

echo "test_package: all checks passed"
