#!/usr/bin/env bash
# Installs what is needed, builds Sonvero, and sings a demo phrase through it
# without an audio device: through the harmony processor (tools/render) and
# through the VST3 build in a real host (headless Ardour). Results go to out/.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)"

mkdir -p out
build/tools/render --make-demo out
build/tools/render --in out/demo_vocal.wav --midi out/demo_chords.mid --out out/demo_sonvero.wav \
    --block 256 --telemetry out/demo_chunks.csv
python3 scripts/ardour-render.py --format VST3 \
    --plugin build/harmony/Sonvero_artefacts/Release/VST3/Sonvero.vst3 \
    --in out/demo_vocal.wav --midi out/demo_chords.mid --out out/demo_sonvero_ardour.wav

echo
echo "demo: input        out/demo_vocal.wav (+ out/demo_chords.mid)"
echo "demo: processor    out/demo_sonvero.wav (per-chunk figures in out/demo_chunks.csv)"
echo "demo: VST3/Ardour  out/demo_sonvero_ardour.wav"
