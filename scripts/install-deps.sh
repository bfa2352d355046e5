#!/usr/bin/env bash
# Installs everything Sonvero needs on a fresh Debian 12 machine: the toolchain,
# JUCE, FFTW, wabt, the test and host tools (apt), and the pinned Signalsmith
# Stretch package (npm). Safe to run again: it only installs what is missing and
# stays quiet when nothing is.
set -euo pipefail
cd "$(dirname "$0")/.."

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

# Build, library and test-tool packages. ardour is the real host for the
# plug-in tests; xvfb/openbox/xdotool/imagemagick are for editor pictures.
# libjack-jackd2-dev: the JACK headers for the standalones' JACK back-end
# (JUCE loads the JACK library itself when it starts; none is linked).
packages=(
  build-essential cmake ninja-build pkg-config ccache git
  juce-modules-source juce-tools
  libfftw3-dev wabt nodejs
  libgtest-dev
  libasound2-dev libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev
  libfreetype-dev libfontconfig1-dev libpng-dev libjpeg-dev
  libjack-jackd2-dev
  lilv-utils ardour
  xvfb openbox xdotool x11-apps imagemagick sox
  python3
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# npm: Debian's npm package conflicts with a nodejs that already bundles npm
# (as on machines with a newer Node.js); only ask apt for it when npm is absent.
if ! command -v npm >/dev/null 2>&1; then missing+=(npm); fi

if [ "${#missing[@]}" -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The Signalsmith Stretch WebAssembly module, pinned by package-lock.json
# (version and integrity hash). npm ci verifies the hash on download.
want=$(node -e 'console.log(require("./package-lock.json").packages["node_modules/signalsmith-stretch"].version)')
have=$(node -e 'try{console.log(require("./node_modules/signalsmith-stretch/package.json").version)}catch(e){console.log("")}' 2>/dev/null || true)
if [ "$want" != "$have" ]; then
  echo "install-deps: npm ci (signalsmith-stretch $want)"
  npm ci --ignore-scripts --no-audit --no-fund --loglevel=error
fi
