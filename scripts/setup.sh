#!/usr/bin/env bash
# Installs every Debian package Velloran needs to build, test and run.
# Does nothing when all are present; runs apt-get update first when something is missing.
# Works as root and through sudo.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git python3
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libsqlite3-dev
  qt6-base-dev qt6-base-private-dev qt6-shader-baker libgl1-mesa-dev
  mesa-vulkan-drivers libgl1-mesa-dri fonts-dejavu-core xvfb xauth
  libboost-dev libboost-stacktrace-dev
  libssl-dev
  nlohmann-json3-dev libtomlplusplus-dev libxml2-dev libpcre2-dev
  libpng-dev zlib1g-dev libarchive-dev
  libhowardhinnant-date-dev libsodium-dev libfmt-dev
  libpolyclipping-dev
  clang-19 libclang-rt-19-dev
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = "installed" ] || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
