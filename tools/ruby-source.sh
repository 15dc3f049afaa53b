# Shared by the scripts that build a Ruby from Debian's source packages
# (tools/win64/build-ruby, tools/ruby33/build). Sourced, not run.

# The version of a source package in a suite, as the archive's lists name it.
srcver() { apt-cache madison "$1" | awk -v s="$2/main Sources" 'index($0, s) {print $3; exit}'; }

# A folder name made of a package version.
verdir() { printf '%s' "${1//[~+:]/_}"; }

# Copies the library folders of bundled gems of a Ruby source tree into a
# site folder: install_bundled_gems SRC SITE GEM...
install_bundled_gems() {
  local src=$1 site=$2 g d
  shift 2
  mkdir -p "$site"
  for g in "$@"; do
    d=$(echo "$src"/.bundle/gems/"$g"-[0-9]*/lib)
    [ -d "$d" ] || { echo "no bundled gem $g in $src" >&2; return 1; }
    cp -r "$d"/. "$site"/
  done
}
