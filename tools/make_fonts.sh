#!/usr/bin/env bash
# Rebuilds resources/fonts: Play from Debian's fonts-play, IBM Plex Sans JP Regular converted from
# the npm package's WOFF2 to TTF. Both are under the SIL Open Font License; their licence texts are
# copied beside them. Needs fonts-play, woff2 and npm (network access to the npm registry).
set -euo pipefail

plex_version=3.0.0
here=$(cd "$(dirname "$0")/.." && pwd)
out="$here/resources/fonts"
mkdir -p "$out"

cp /usr/share/fonts/truetype/play/Play-Regular.ttf "$out/Play-Regular.ttf"
cp /usr/share/doc/fonts-play/copyright "$out/Play-LICENSE.txt"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent "@ibm/plex-sans-jp@$plex_version" >/dev/null && tar xzf ./*.tgz)
cp "$work/package/fonts/complete/woff2/hinted/IBMPlexSansJP-Regular.woff2" "$work/"
woff2_decompress "$work/IBMPlexSansJP-Regular.woff2"
cp "$work/IBMPlexSansJP-Regular.ttf" "$out/IBMPlexSansJP-Regular.ttf"
cp "$work/package/LICENSE.txt" "$out/IBMPlexSansJP-LICENSE.txt"
