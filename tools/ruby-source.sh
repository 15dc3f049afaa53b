# Shared by the scripts that build a Ruby from Debian's source packages
# (tools/win64/build-ruby, tools/ruby33/build). Sourced, not run.

# The version of a source package in a suite, as the archive's lists name it
# (empty when they name none).
srcver() {
  local lines
  lines=$(apt-cache madison "$1") || { echo "apt-cache madison $1 failed" >&2; return 1; }
  awk -v s="$2/main Sources" 'index($0, s) && v == "" {v = $3} END {print v}' <<<"$lines"
}

# The version folder of a Ruby installed in PREFIX (the 3.1.0 of lib/ruby/3.1.0).
ruby_abi() {
  local d
  for d in "$1"/lib/ruby/[0-9]*; do
    [ -d "$d" ] && { basename "$d"; return 0; }
  done
  echo "no lib/ruby/<version> folder in $1" >&2
  return 1
}

# A folder name made of a package version.
verdir() { printf '%s' "${1//[~+:]/_}"; }

# Installs bundled gems of a Ruby source tree into a site folder, without
# RubyGems: their lib folders go into SITE, and the signature folders that
# rbs reads beside its lib (core, stdlib) into SITE/.. .
#   install_bundled_gems SRC SITE GEM...
install_bundled_gems() {
  local src=$1 site=$2 g root d
  shift 2
  mkdir -p "$site"
  for g in "$@"; do
    root=$(echo "$src"/.bundle/gems/"$g"-[0-9]*)
    [ -d "$root/lib" ] || { echo "no bundled gem $g in $src" >&2; return 1; }
    cp -r "$root/lib/." "$site/"
    for d in core stdlib; do
      if [ -d "$root/$d" ]; then cp -r "$root/$d" "$site/../"; fi
    done
  done
}

# The folder of rbs's parser extension in a Ruby source tree.
rbs_ext_dir() { echo "$1"/.bundle/gems/rbs-[0-9]*/ext/rbs_extension; }
