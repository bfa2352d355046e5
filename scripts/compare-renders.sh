#!/usr/bin/env bash
# Renders the demo phrase through two builds of the render tool, over a table
# of settings (and the phrase twice with rests, at several rates), and
# compares the outputs bit for bit (32-bit float WAV and the per-block
# telemetry). For refactors that must not change what a listener
# hears: keep a copy of build/tools/render from before the change, rebuild,
# then
#   scripts/compare-renders.sh /tmp/render-before build/tools/render
# Prints one line per case and exits 1 when any case differs.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 RENDER_BEFORE RENDER_AFTER" >&2
  exit 2
fi
before=$(realpath "$1")
after=$(realpath "$2")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

"$after" --make-demo . >/dev/null
# A sidechain part: a C major chord, one tone per channel of a scratch file,
# mixed to mono and copied to two channels.
sox -n -r 48000 -c 4 tones.wav synth 5.4 sine 130.81 sine 164.81 sine 196 sine 261.63
sox tones.wav -b 24 side-mono.wav remix 1-4 gain -n -6
sox side-mono.wav side.wav channels 2
# The demo phrase twice, each followed by a rest long enough for the harmony
# voices to fall silent, so that they start from silence again.
sox demo_vocal.wav rests.wav pad 0 2.5 repeat 1

# name | product | arguments after --in/--out (demo vocal as input)
cases=(
  "harmony-midi|harmony|--midi demo_chords.mid"
  "harmony-nomidi|harmony|"
  "harmony-sidechain-audio|harmony|--sidechain side.wav --set key_source=1"
  "harmony-sidechain-both|harmony|--midi demo_chords.mid --sidechain side.wav --set key_source=2"
  "harmony-sidechain-midisource|harmony|--midi demo_chords.mid --sidechain side.wav"
  "harmony-engine0|harmony|--midi demo_chords.mid --set engine=0"
  "harmony-engine1|harmony|--midi demo_chords.mid --set engine=1"
  "harmony-engine2|harmony|--midi demo_chords.mid --set engine=2"
  "harmony-engine3|harmony|--midi demo_chords.mid --set engine=3"
  "harmony-autotune|harmony|--midi demo_chords.mid --set autotune_on=1"
  "harmony-autotune-studio|harmony|--midi demo_chords.mid --set autotune_on=1 --set engine=0"
  "harmony-detune|harmony|--midi demo_chords.mid --set detune=1"
  "harmony-humanize|harmony|--midi demo_chords.mid --set humanize=1"
  "harmony-reverb|harmony|--midi demo_chords.mid --set harmony_reverb=0.5"
  "harmony-reverb-size|harmony|--midi demo_chords.mid --set harmony_reverb=0.5 --set reverb_size=0.9"
  "harmony-width0|harmony|--midi demo_chords.mid --set harmony_width=0"
  "harmony-width2|harmony|--midi demo_chords.mid --set harmony_width=2"
  "harmony-freeze|harmony|--midi demo_chords.mid --set freeze_pitch=1"
  "harmony-mode1|harmony|--midi demo_chords.mid --set mode=1 --set root_note=2 --set scale_type=1"
  "harmony-mode2|harmony|--midi demo_chords.mid --set mode=2 --set custom_notes=1365"
  "harmony-mode2-empty|harmony|--set mode=2 --set custom_notes=0 --set autotune_on=1"
  "harmony-mode3|harmony|--midi demo_chords.mid --set mode=3"
  "harmony-offline|harmony|--midi demo_chords.mid --offline"
  "harmony-offline-autotune|harmony|--midi demo_chords.mid --offline --set autotune_on=1"
  "harmony-all-voices|harmony|--midi demo_chords.mid --set voice3_interval=1 --set voice4_interval=3 --set voice1_pan=0 --set voice4_level=0.3"
  "harmony-throat|harmony|--midi demo_chords.mid --set throat=0.5"
  "harmony-range-low|harmony|--midi demo_chords.mid --set voice_range=0 --set engine=2"
  "harmony-range-high|harmony|--midi demo_chords.mid --set voice_range=2"
  "harmony-mix-gain|harmony|--midi demo_chords.mid --set mix=0.8 --set lead_gain=-6 --set glide=0"
  "harmony-lead-muted|harmony|--midi demo_chords.mid --set lead_gain=-24 --set mix=0"
  "harmony-thresh|harmony|--midi demo_chords.mid --set pitch_thresh=0.95"
  "harmony-block-split|harmony|--midi demo_chords.mid --block 1000 --set detune=1 --set harmony_reverb=0.3"
  "harmony-block-small|harmony|--midi demo_chords.mid --block 37 --set humanize=1 --set autotune_on=1"
  "harmony-rate44|harmony|--midi demo_chords.mid --rate 44100 --set detune=0.5"
  "harmony-everything|harmony|--midi demo_chords.mid --sidechain side.wav --set key_source=2 --set autotune_on=1 --set detune=1 --set humanize=1 --set harmony_reverb=0.5 --set harmony_width=2 --set voice3_interval=1 --set voice4_interval=3 --set engine=1"
  "harmony-rests-studio|harmony|--in rests.wav --midi demo_chords.mid --set engine=0 --set autotune_on=1"
  "harmony-rests-signalsmith|harmony|--in rests.wav --midi demo_chords.mid --set engine=1 --set autotune_on=1"
  "harmony-rests-live|harmony|--in rests.wav --midi demo_chords.mid --set engine=2 --set voice_range=0"
  "harmony-rests-auto-offline|harmony|--in rests.wav --midi demo_chords.mid --offline --set voice3_interval=1"
  "harmony-rests-192k-studio|harmony|--in rests.wav --midi demo_chords.mid --rate 192000 --set engine=0 --set autotune_on=1"
  "harmony-rests-192k-signalsmith|harmony|--in rests.wav --midi demo_chords.mid --rate 192000 --set engine=1"
  "harmony-rests-96k-live|harmony|--in rests.wav --midi demo_chords.mid --rate 96000 --set engine=2 --set autotune_on=1"
  "tune-default|tune|--midi demo_chords.mid"
  "tune-chromatic|tune|--set mode=3 --set retune_speed=0.5 --set humanize=0.5 --set nat_vibrato=0.5"
  "tune-preset|tune|--set mode=1 --set root_note=0 --set flex_tune=0.7 --set throat=0.4"
  "tune-split|tune|--set mode=3 --block 1500 --offline"
)

failed=0
for entry in "${cases[@]}"; do
  IFS='|' read -r name product args <<<"$entry"
  for side in before after; do
    render=$before
    [ "$side" = after ] && render=$after
    # shellcheck disable=SC2086 # the arguments are word lists on purpose
    "$render" --product "$product" --in demo_vocal.wav --out "$name.$side.wav" --float \
      --telemetry "$name.$side.csv" $args >/dev/null
  done
  if cmp -s "$name.before.wav" "$name.after.wav" && cmp -s "$name.before.csv" "$name.after.csv"; then
    echo "identical  $name"
  else
    echo "DIFFERENT  $name"
    failed=1
  fi
done
exit $failed
