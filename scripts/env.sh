# Sourced by the scripts: the compiler cache settings that let a fresh clone in another folder reuse
# the cache of this machine.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=true
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-10G}
jobs=${ORV_JOBS:-$(nproc)}
