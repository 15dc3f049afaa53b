# shellcheck shell=bash
# The one lock around every change to this machine's packages: the source
# lists, `apt-get update`, installing. tools/bootstrap and tools/debian-source
# take it around those steps (the interpreter builds reach them through
# them), so two builds started at once take turns instead of overwriting each
# other's source list or failing on apt's own locks. Sourced, not run.
#
#   . tools/package-lock.sh
#   with_package_lock COMMAND [ARG...]   # COMMAND (a program or a function) holding the lock
#   apt_get ARG...                       # apt-get that waits for apt's and dpkg's own locks
#
# The lock guards the whole machine's packages, so its file does not follow
# KADRO_CACHE; KADRO_PACKAGE_LOCK names another one. A command run holding it
# may take it again (in this shell or a script it starts): it just runs.
package_lock=${KADRO_PACKAGE_LOCK:-/var/cache/tavor-kadro/.lock-packages}

with_package_lock() {
  if [ "${KADRO_PACKAGE_LOCK_HELD:-}" = "$package_lock" ]; then
    "$@"
    return
  fi
  mkdir -p "$(dirname "$package_lock")"
  (
    exec 8>>"$package_lock"
    if ! flock -n 8; then
      echo "waiting for another build's package step ($package_lock)" >&2
      flock 8
    fi
    export KADRO_PACKAGE_LOCK_HELD=$package_lock
    "$@" 8>&-
  )
}

# dpkg's lock is waited for by apt itself; the lock of the lists (which
# `apt-get update` takes) and of the download folder are not, so a failure
# on one of those is retried for ten minutes. apt-get's errors are printed
# when it ends.
apt_get() {
  local err rc tries=0
  err=$(mktemp "${TMPDIR:-/tmp}/kadro-apt.XXXXXX")
  while :; do
    rc=0
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 "$@" 2>"$err" || rc=$?
    if [ $rc -ne 0 ] && [ $tries -lt 60 ] && grep -q 'Could not get lock' "$err"; then
      tries=$((tries + 1))
      echo "apt-get $1: another program holds one of apt's locks; trying again in 10 s" >&2
      sleep 10
      continue
    fi
    cat "$err" >&2
    rm -f "$err"
    return $rc
  done
}
