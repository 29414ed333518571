#!/usr/bin/env bash
# Makes the sound toy's two sounds with sox and oggenc (both installed by
# scripts/setup). The files are kept in the repository; run this only to
# change them.
set -euo pipefail
cd "$(dirname "$0")"
sox -n -r 22050 -c 1 -b 16 chime.wav synth 0.4 sine 880 sine 1320 remix 1,2 fade 0 0.4 0.3 gain -3
sox -n -r 22050 -c 1 -b 16 pluck.wav synth 0.6 pluck 220 fade 0 0.6 0.4
oggenc -Q -q 2 -o pluck.ogg pluck.wav
rm pluck.wav
