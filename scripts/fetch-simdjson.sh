#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Puts simdjson's single-file source into DIR/singleheader, for the Windows cross build.
#   scripts/fetch-simdjson.sh DIR
set -euo pipefail
simdjson_dir=${1:?usage: fetch-simdjson.sh DIR}

# Debian builds simdjson for Linux only. Its source package holds the single-file amalgamation,
# which the cross build compiles (cmake/win32-simdjson). The source index is fetched into a
# private folder, from the same archive the system's own apt sources name.
if [[ ! -f $simdjson_dir/singleheader/simdjson.cpp ]]; then
    apt_dir=$(mktemp -d /tmp/keyloom-apt.XXXXXX)
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/parts" "$apt_dir/get"
    for f in /etc/apt/sources.list.d/*.sources; do
        [[ -f $f ]] && sed 's/^Types:.*/Types: deb-src/' "$f" > "$apt_dir/parts/$(basename "$f")"
    done
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [[ -f $f ]] && sed -n 's/^deb /deb-src /p' "$f" > "$apt_dir/parts/$(basename "$f")"
    done
    apt_opts=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$apt_dir/parts"
              -o "Dir::State::Lists=$apt_dir/lists")
    apt-get "${apt_opts[@]}" update -q
    (cd "$apt_dir/get" && apt-get "${apt_opts[@]}" source --download-only simdjson)
    mkdir -p "$simdjson_dir"
    tar -xzf "$apt_dir"/get/simdjson_*.orig.tar.gz -C "$simdjson_dir" --strip-components=1 \
        --wildcards '*/singleheader/simdjson.cpp' '*/singleheader/simdjson.h'
    rm -rf "$apt_dir"
fi
