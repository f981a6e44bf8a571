#!/usr/bin/env bats
# The program in a real sandbox: Landlock allowing reading only beneath
# the program's own folders, and seccomp filters refusing its status
# checks or its reads. A file that something other than its permissions
# hides is said, and makes the status 1: nothing passes that was not read.

load helpers

setup() {
	[ -x "${SANDBOX_RUN:-}" ] || { echo "SANDBOX_RUN names no sandbox-run" >&2; return 1; }
	as_user=()
	tmp=$(mktemp -d "${BATS_TMPDIR:-/tmp}/plainsift-sandbox.XXXXXX")
	cd "$tmp"
	for i in $(seq 20); do printf 'text %d\n' "$i" >"t$i.txt"; done
	for i in $(seq 5); do printf '\177ELF\2\1' >"b$i"; done
	{ printf 't%d.txt\n' $(seq 20); printf 'b%d\n' $(seq 5); } >list
	tr '\n' '\0' <list >list0
}

teardown() {
	cd /
	rm -rf "$tmp"
}

# Runs both programs in the sandbox given, each on its list, as the user
# that as_user makes (this one when it is unset); each must end with
# status 1, nothing passed, and the lines: the first name with why, then
# the count of the rest.
check_refused() {
	local why=$1 program name input status
	shift
	for program in "$PLAINSIFT" "$PLAINSIFT0"; do
		name=${program##*/}
		input=list
		[ "$name" != plainsift0 ] || input=list0
		status=0
		"${as_user[@]}" "$SANDBOX_RUN" "$@" -- "$program" <"$input" >out 2>err || status=$?
		if [ "$status" -eq 77 ]; then
			skip "$(cat err)"
		fi
		[ "$status" -eq 1 ] || { echo "$name: status $status: $(cat err)" >&2; return 1; }
		[ ! -s out ] || { echo "$name passed: $(cat out)" >&2; return 1; }
		[ "$(cat err)" = "$(printf '%s: t1.txt: %s\n%s: 24 more names could not be read' "$name" "$why" "$name")" ] ||
		    { echo "$name: $(cat err)" >&2; return 1; }
	done
}

@test "under Landlock, where the files may not be read: every name said or counted, status 1" {
	check_refused "Permission denied (the file's permissions allow reading it: a sandbox or security policy refused it)" \
	    landlock "$(dirname "$PLAINSIFT")" /usr /lib /lib64 /etc /proc
}

# The mode bits are weighed for the user the program runs as: root reads
# any file; a member of a file's group, by the group's bits.
@test "under Landlock, a file of mode 000 refused to root, and one its group may read refused to a member, are said" {
	[ "$(id -u)" -eq 0 ] || skip "the files' modes are weighed for root and for nobody, which needs root"
	command -v setpriv >/dev/null || skip "setpriv is not installed (apt-get install util-linux)"
	chmod 000 t*.txt b*
	check_refused "Permission denied (the file's permissions allow reading it: a sandbox or security policy refused it)" \
	    landlock "$(dirname "$PLAINSIFT")" /usr /lib /lib64 /etc /proc
	chmod 755 "$tmp"
	chgrp 65534 t*.txt b*
	chmod 040 t*.txt b*
	as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
	check_refused "Permission denied (the file's permissions allow reading it: a sandbox or security policy refused it)" \
	    landlock "$(dirname "$PLAINSIFT")" /usr /lib /lib64 /etc /proc
}

@test "under a seccomp filter refusing the status checks with EPERM: said, status 1" {
	check_refused "Operation not permitted" seccomp status-check "$(errno_of EPERM)"
}

@test "under a seccomp filter refusing the reads with EPERM or EACCES: said, status 1" {
	check_refused "Operation not permitted" seccomp read "$(errno_of EPERM)"
	check_refused "Permission denied" seccomp read "$(errno_of EACCES)"
}
