#!/usr/bin/env bash
# Installs every Debian package Velloran needs to build, test and run, and
# unpacks LinuxCNC's stand-alone G-code interpreter into build/linuxcnc.
#   scripts/setup.sh        what `make test`, `make tsan` and `make build` need
#   scripts/setup.sh fuzz   that and clang 19 with its runtime and symbolizer
#                           for the libFuzzer harnesses (`make fuzz`)
# Does nothing when all are present; runs apt-get update first when something is missing.
# Works as root and through sudo.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

# What the code on this branch uses; a module adds its own packages when it
# lands (here and in the README).
packages=(
  build-essential cmake ninja-build ccache lld pkg-config git python3 clang-format
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libfmt-dev
  libpolyclipping-dev libboost-dev
  libsqlite3-dev libtomlplusplus-dev zlib1g-dev libpng-dev
  libxml2-dev libpcre2-dev
  nlohmann-json3-dev libsodium-dev libboost-stacktrace-dev
  libssl-dev libarchive-tools
  libboost-python1.74.0 libpython3.11 libtirpc3 libedit2
  qt6-base-dev qt6-base-private-dev qt6-shadertools-dev libqt6svg6 fonts-dejavu-core
  xvfb xauth libgl1-mesa-dri libglx-mesa0 x11-apps libxcb1-dev
  python3-jsonschema
)
if [ "${1:-}" = fuzz ]; then
  packages+=(clang-19 libclang-rt-19-dev llvm-19)
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = "installed" ] || missing+=("$p")
done

if [ ${#missing[@]} -ne 0 ]; then
  echo "setup: installing ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The end-to-end tests have LinuxCNC's interpreter, rs274, read the G-code
# they export. The controller is never installed or run: its package is
# downloaded and unpacked into the build tree, and rs274 runs from there
# with the libraries it loads (the last line of packages above).
linuxcnc="$root/build/linuxcnc"
rs274="$linuxcnc/usr/bin/rs274"
if [ ! -x "$rs274" ]; then
  echo "setup: unpacking linuxcnc-uspace into $linuxcnc"
  download="$(mktemp -d)"
  trap 'rm -rf "$download"' EXIT
  if ! (cd "$download" && apt-get download -q linuxcnc-uspace); then
    "${sudo_cmd[@]}" apt-get update -q
    (cd "$download" && apt-get download -q linuxcnc-uspace)
  fi
  # dpkg -x makes its target but not the folders above it: on a fresh
  # checkout build/ does not exist yet.
  mkdir -p "$(dirname "$linuxcnc")"
  rm -rf "$linuxcnc.part"
  dpkg -x "$download"/linuxcnc-uspace_*.deb "$linuxcnc.part"
  rm -rf "$linuxcnc"
  mv "$linuxcnc.part" "$linuxcnc"
fi
if LD_LIBRARY_PATH="$linuxcnc/usr/lib" ldd "$rs274" | grep -q 'not found'; then
  echo "setup: $rs274 cannot load:" >&2
  LD_LIBRARY_PATH="$linuxcnc/usr/lib" ldd "$rs274" | grep 'not found' >&2
  exit 1
fi

# The repository's commit-msg hook (scripts/commit-msg), in a git checkout.
if hooks=$(git -C "$root" rev-parse --git-path hooks 2>/dev/null); then
  case "$hooks" in /*) ;; *) hooks="$root/$hooks" ;; esac
  if ! cmp -s "$root/scripts/commit-msg" "$hooks/commit-msg" 2>/dev/null; then
    mkdir -p "$hooks"
    install -m 755 "$root/scripts/commit-msg" "$hooks/commit-msg"
  fi
fi
