#!/usr/bin/env bash
# Installs every Debian package Velloran needs to build, test and run.
# Does nothing when all are present; runs apt-get update first when something is missing.
# Works as root and through sudo.
set -euo pipefail

# What the code on this branch uses; a module adds its own packages when it
# lands (here and in the README).
packages=(
  build-essential cmake ninja-build ccache pkg-config git python3 clang-format
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libfmt-dev
  libpolyclipping-dev libboost-dev
  libsqlite3-dev libtomlplusplus-dev zlib1g-dev libpng-dev
  libxml2-dev libpcre2-dev
  nlohmann-json3-dev libsodium-dev libboost-stacktrace-dev
  libssl-dev libarchive-tools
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
