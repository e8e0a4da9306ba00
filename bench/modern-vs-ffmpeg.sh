#!/usr/bin/env bash
# The modern profiles through quillo-convert against the ffmpeg tool with the same settings,
# on one 720p source: H.264 MP4 (600), H.265 MP4 (601), AV1 WebM (602), VP9 WebM (603), and the
# MKV stream copy (604) against "ffmpeg -c copy". Prints the medians, the ratios and how much
# faster the copy is than the H.264 conversion. See README.md.
set -euo pipefail

bench_name=modern-vs-ffmpeg
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
root=$bench_root
build_dir=$(bench_build_dir)
convert=$build_dir/src/cli/quillo-convert
runs=${RUNS:-3}
seconds=${SECONDS_OF_SOURCE:-20}
cases=${CASES:-600 601 602 603 604 604-large}

[ -x "$convert" ] || bench_fail "$convert is missing; build it with:
  cmake -S $root -B $build_dir -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build $build_dir --target quillo-convert"
bench_require_gnu_time
for tool in ffmpeg ffprobe; do
  command -v "$tool" >/dev/null || bench_fail "$tool is missing; install the Debian package: apt-get install ffmpeg"
done

bench_work_dir
# The program's settings of its own, so that the user's are left alone.
export QUILLO_CONFIG_DIR=$work/config

# 720p at 30 fps with a stereo tone, in codecs no modern profile copies (MPEG-4 Part 2 and
# MP3), so that every conversion case encodes both streams. The copy case copies it all.
source_file=$work/source.mkv
echo "generating the source: $seconds s of 1280x720 (MPEG-4 + MP3)"
ffmpeg -nostdin -v error -y \
  -f lavfi -i "testsrc2=size=1280x720:rate=30:duration=$seconds" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$seconds" \
  -ac 2 -c:v mpeg4 -q:v 3 -c:a libmp3lame -b:a 192k "$source_file" ||
  bench_fail "ffmpeg could not generate the source"

# A minute of 1080p H.264 and AAC at a high rate (about 100 MB), for the copy: with the small
# source both programs spend most of their time starting.
large_file=$work/large.mp4
if [[ " $cases " == *" 604-large "* ]]; then
  echo "generating the large source: 60 s of 1920x1080 (H.264 + AAC)"
  ffmpeg -nostdin -v error -y \
    -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=60" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=60" \
    -ac 2 -c:v libx264 -preset ultrafast -b:v 12M -c:a aac -b:a 192k "$large_file" ||
    bench_fail "ffmpeg could not generate the large source"
fi

# What each profile does by default, as ffmpeg options (docs/profiles.md): the source's size,
# rate and sample rate, constant quality with the profiles' speed presets, 8-bit 4:2:0.
declare -A extension ffmpeg_options
extension[600]=mp4
ffmpeg_options[600]="-c:v libx264 -preset fast -crf 23 -pix_fmt yuv420p -c:a aac -b:a 192k"
extension[601]=mp4
ffmpeg_options[601]="-c:v libx265 -preset faster -crf 28 -x265-params log-level=error -pix_fmt yuv420p -tag:v hvc1 -c:a aac -b:a 192k"
extension[602]=webm
ffmpeg_options[602]="-c:v libsvtav1 -preset 10 -crf 35 -b:v 0 -pix_fmt yuv420p -c:a libopus -b:a 128k -ar 48000"
extension[603]=webm
ffmpeg_options[603]="-c:v libvpx-vp9 -deadline good -cpu-used 4 -row-mt 1 -crf 33 -b:v 0 -pix_fmt yuv420p -c:a libopus -b:a 128k -ar 48000"
extension[604]=mkv
ffmpeg_options[604]="-map 0 -c copy"
extension[604-large]=mkv
ffmpeg_options[604-large]="-map 0 -c copy"

echo "quillo-convert: $convert"
echo "ffmpeg: $(command -v ffmpeg) ($(ffmpeg -version | head -n 1))"
echo "machine: $(nproc) cores; $runs runs of each program per case, alternating"

# One line per stream: type, codec, size or rate/channels, packets.
describe() {
  ffprobe -v error -count_packets -of csv=p=0 -show_entries \
    stream=codec_type,codec_name,width,height,sample_rate,channels,nb_read_packets "$1"
}

goals_met=1
declare -A wall
for code in $cases; do
  ext=${extension[$code]}
  profile=${code%-large}
  source=$source_file
  [ "$profile" != "$code" ] && source=$large_file
  read -r -a options <<<"${ffmpeg_options[$code]}"
  ours_figures=$work/$code-quillo.txt
  theirs_figures=$work/$code-ffmpeg.txt
  : >"$ours_figures"
  : >"$theirs_figures"
  echo
  echo "== profile $code"
  echo "  source: $(basename "$source"); ffmpeg: ffmpeg -i SOURCE ${options[*]} OUTPUT.$ext"
  echo "  load average: $(cut -d ' ' -f 1-3 /proc/loadavg)"
  for run in $(seq "$runs"); do
    out=$work/out-$code-$run
    bench_measure "$ours_figures" "$work/$code-quillo.log" \
      "$convert" --profile "$profile" --output-dir "$out" "$source"
    bench_measure "$theirs_figures" "$work/$code-ffmpeg.log" \
      ffmpeg -nostdin -y -i "$source" "${options[@]}" "$work/ffmpeg-$code.$ext"
    read -r ow oc _ < <(tail -n 1 "$ours_figures")
    read -r tw tc _ < <(tail -n 1 "$theirs_figures")
    printf "  run %d: quillo-convert %s s wall, %s s CPU | ffmpeg %s s wall, %s s CPU\n" \
      "$run" "$ow" "$oc" "$tw" "$tc"
  done
  ours=$(ls "$work/out-$code-1/"*)
  echo "  quillo-convert output:"
  describe "$ours" | sed 's/^/    /'
  echo "  ffmpeg output:"
  describe "$work/ffmpeg-$code.$ext" | sed 's/^/    /'
  our_wall=$(bench_median "$ours_figures" 1)
  their_wall=$(bench_median "$theirs_figures" 1)
  wall[$code]=$our_wall
  goal=1.05
  [ "$profile" = 604 ] && goal=1.20
  ratio=$(awk -v a="$our_wall" -v b="$their_wall" 'BEGIN { printf "%.2f", a / b }')
  printf "  median: quillo-convert %.2f s, ffmpeg %.2f s\n" "$our_wall" "$their_wall"
  echo "ratio quillo-convert/ffmpeg wall: $ratio"
  if ! awk -v r="$ratio" -v g="$goal" 'BEGIN {
    printf "goal (wall <= %.2f): %s\n", g, r <= g ? "met" : "not met"; exit !(r <= g) }'; then
    goals_met=0
  fi
done

if [ -n "${wall[600]:-}" ] && [ -n "${wall[604]:-}" ]; then
  speedup=$(awk -v a="${wall[600]}" -v b="${wall[604]}" 'BEGIN { printf "%.0f", a / (b > 0 ? b : 0.01) }')
  echo
  echo "the copy (604) is ${speedup}x faster than the H.264 conversion (600)"
  awk -v s="$speedup" 'BEGIN { printf "goal (>= 20x): %s\n", (s >= 20 ? "met" : "not met") }'
  awk -v s="$speedup" 'BEGIN { exit !(s >= 20) }' || goals_met=0
fi
[ "$goals_met" = 1 ] && echo "all goals met" || echo "some goals not met"
