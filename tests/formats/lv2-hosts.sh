#!/usr/bin/env bash
# The LV2 bundle through Debian's simple LV2 hosts, which offer the plug-in no
# features: lv2apply, GStreamer's lv2 element and ffmpeg's lv2 filter each
# render a noise burst and its tail bit for bit as the renderer's built-in
# Solvane does. Each host runs in a fresh process, whose rand() starts as
# after srand(1): the noise seeds the renderer gives the built-in plug-in.
# Usage: lv2-hosts.sh BUNDLE SOLVANE
set -euo pipefail
bundle=$(cd "$1" && pwd) solvane=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
for tool in lv2apply gst-launch-1.0 gst-inspect-1.0 ffmpeg; do
  command -v "$tool" >/dev/null ||
    { echo "FAIL: $tool missing (scripts/deps.sh lilv-utils gstreamer1.0-tools gstreamer1.0-plugins-bad ffmpeg)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/lv2"
ln -s "$bundle" "$work/lv2/Solvane.lv2"
export LV2_PATH=$work/lv2 GST_REGISTRY=$work/gst-registry.bin
cd "$work"

ffmpeg -loglevel error -f lavfi -i 'anoisesrc=d=1:c=white:a=0.5:s=7' -af 'apad=pad_dur=1' -ac 2 -ar 44100 \
  -c:a pcm_f32le in.wav
"$solvane" render -q --tail 0 --regen 0.8 --dry-wet 0.9 in.wav expected.wav
lv2apply -c regen 0.8 -c dry_wet 0.9 -i in.wav -o lv2apply.wav urn:merrowgate:solvane
element=urn-merrowgate-solvane
gst-inspect-1.0 "$element" >/dev/null 2>&1 || { echo "FAIL: GStreamer lists no element $element" >&2; exit 1; }
gst-launch-1.0 -q filesrc location=in.wav ! wavparse ! audioconvert ! "$element" regen=0.8 dry-wet=0.9 ! \
  audioconvert ! audio/x-raw,format=F32LE ! wavenc ! filesink location=gstreamer.wav
ffmpeg -loglevel error -i in.wav -af 'lv2=p=urn\\:merrowgate\\:solvane:c=regen=0.8|dry_wet=0.9' \
  -c:a pcm_f32le ffmpeg.wav

samples() { ffmpeg -loglevel error -i "$1" -f f32le "$2"; }
samples expected.wav expected.raw
[[ $(stat -c %s expected.raw) == 705600 ]] || { echo "FAIL: the renderer wrote $(stat -c %s expected.raw) bytes" >&2; exit 1; }
for host in lv2apply gstreamer ffmpeg; do
  samples "$host.wav" "$host.raw"
  cmp -s expected.raw "$host.raw" || { echo "FAIL: $host's render differs from the renderer's" >&2; exit 1; }
done
echo "lv2apply, GStreamer and ffmpeg render as the renderer does, to the bit"
