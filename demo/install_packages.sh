#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need that this machine
# lacks: as root directly, otherwise through sudo where it may be used without
# a password prompt that nobody answers. It says what it installs; where it
# may not install, it prints the apt-get line to run and ends with status 1.
# Elsewhere than on Debian or Ubuntu (no dpkg) it does nothing.
#
#   demo/install_packages.sh
set -euo pipefail

packages=(cmake g++ make python3 libgtest-dev nlohmann-json3-dev libproj-dev proj-bin proj-data
  libpng-dev chromium libopenmpi-dev openmpi-bin)

command -v dpkg >/dev/null 2>&1 || exit 0
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ "${#missing[@]}" -eq 0 ] && exit 0

line="apt-get install -y ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1 && sudo -n true >/dev/null 2>&1; then
  as_root=(sudo -n)
else
  echo "The build needs these Debian packages, which are missing: ${missing[*]}" >&2
  echo "Install them as root, then run this again:" >&2
  echo "    $line" >&2
  exit 1
fi
echo "=== Installing the missing Debian packages: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
