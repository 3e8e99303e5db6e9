#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests need. Idempotent and quiet: it asks apt
# only for what is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ lld pkg-config ccache python3
  libgtest-dev libgmock-dev libbenchmark-dev libpugixml-dev
  zlib1g-dev libssl-dev lzma-dev libmspack-dev libcjson-dev libpng-dev pngcheck python3-pil
  libjpeg-dev libstb-dev libjpeg-turbo-progs libglu1-mesa-dev
  libfreetype-dev fonts-dejavu-core
  libx11-dev libxrandr-dev xvfb xdotool xauth
  libepoxy-dev libegl-dev libgl1-mesa-dri glslang-tools
  libbullet-dev libbullet-extras-dev
  libcurl4-openssl-dev ca-certificates openssl
  libminiupnpc-dev miniupnpc
  libopenal-dev libvorbis-dev libogg-dev libtheora-dev
  libvpx-dev libwebm-dev
  python3-numpy libxml2-utils
  python3-mpmath
  liblua5.4-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null 2>&1 || { echo "setup: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  sudo="sudo"
fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
