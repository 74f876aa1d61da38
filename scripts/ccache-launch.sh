#!/usr/bin/env bash
# The compiler launcher of the trees scripts/build.sh configures: ccache, with its cache beside the
# cross-built libraries. Paths under the source folder are hashed relative to it (base_dir), and the
# build folder is not hashed (every build folder is mapped to "build/" by -ffile-prefix-map), so a
# fresh clone anywhere on the machine compiles only what differs from what was compiled before.
# check-reproducible.sh builds its second tree without it: that tree compiles everything.
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/env.sh"
export CCACHE_DIR=${CCACHE_DIR:-$VANTOR_CACHE/ccache} CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-4G}
exec ccache "$@"
