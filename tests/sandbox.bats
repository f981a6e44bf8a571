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
	# Copies of the programs that another user may run wherever the build
	# and the test's folder live, under folders of mode 0700 among them:
	# named from the test's folder, so that only it need be searchable.
	chmod 755 "$tmp"
	mkdir programs
	cp "$PLAINSIFT" "$PLAINSIFT0" "$SANDBOX_RUN" programs/
	programs=("programs/${PLAINSIFT##*/}" "programs/${PLAINSIFT0##*/}")
	sandbox_run=programs/${SANDBOX_RUN##*/}
	landlock=(landlock programs /usr /lib /lib64 /etc /proc)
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
# that as_user makes (this one when it is unset). With a reason, each
# must end with status 1, nothing passed, and the lines: the first name
# with why, then the count of the rest; with "" as the reason, in
# silence with status 0, the files refused by their own permissions.
check_refused() {
	local why=$1 program name input status want
	shift
	for program in "${programs[@]}"; do
		name=${program##*/}
		input=list
		[ "$name" != plainsift0 ] || input=list0
		status=0
		"${as_user[@]}" "$sandbox_run" "$@" -- "$program" <"$input" >out 2>err || status=$?
		if [ "$status" -eq 77 ]; then
			skip "$(cat err)"
		fi
		want=$(printf '%s: t1.txt: %s\n%s: 24 more names could not be read' "$name" "$why" "$name")
		[ -n "$why" ] || want=
		[ "$status" -eq $((${#why} > 0)) ] || { echo "$name: status $status: $(cat err)" >&2; return 1; }
		[ ! -s out ] || { echo "$name passed: $(cat out)" >&2; return 1; }
		[ "$(cat err)" = "$want" ] || { echo "$name: $(cat err)" >&2; return 1; }
	done
}

file_refused="Permission denied (the file's permissions allow reading it: a sandbox or security policy refused it)"

need_root_and_setpriv() {
	[ "$(id -u)" -eq 0 ] || skip "the files' modes are weighed for root and for nobody, which needs root"
	command -v setpriv >/dev/null || skip "setpriv is not installed (apt-get install util-linux)"
}

@test "under Landlock, where the files may not be read: every name said or counted, status 1" {
	check_refused "$file_refused" "${landlock[@]}"
}

# The mode bits are weighed for the user the program runs as: root reads
# any file but one that no one may read; the owner by the owner's bits,
# a member of a file's group (first or supplementary) by the group's.
@test "under Landlock, files whose mode lets the reader read them are said; one that no one may read, even root, is silent" {
	need_root_and_setpriv
	chmod 200 t*.txt b*
	check_refused "" "${landlock[@]}"
	chmod 600 t*.txt b*
	check_refused "$file_refused" "${landlock[@]}"
	# The others' bit alone is a read bit: someone may read it.
	chmod 004 t*.txt b*
	check_refused "$file_refused" "${landlock[@]}"
	chgrp 65534 t*.txt b*
	chmod 040 t*.txt b*
	as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
	check_refused "$file_refused" "${landlock[@]}"
	as_user=(setpriv --reuid=65534 --regid=100 --groups=65534 --)
	check_refused "$file_refused" "${landlock[@]}"
	chown 65534:0 t*.txt b*
	chmod 400 t*.txt b*
	as_user=(setpriv --reuid=65534 --regid=100 --clear-groups --)
	check_refused "$file_refused" "${landlock[@]}"
}

# What the system's own check of the permissions allows is weighed
# before the mode bits: a capability or an access list that lets the
# reader read a file the mode bits do not.
@test "under Landlock, a file that a capability or an access list lets the reader read is said; one an access list refuses is silent" {
	need_root_and_setpriv
	chmod 600 t*.txt b*
	as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=+dac_read_search
	    --ambient-caps=+dac_read_search --)
	check_refused "$file_refused" "${landlock[@]}"
	need setfacl acl
	setfacl -m u:65534:r t*.txt b* || skip "the file system here keeps no access lists"
	chmod 640 t*.txt b*
	setfacl -m u:65534:r t*.txt b*
	as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
	check_refused "$file_refused" "${landlock[@]}"
	# Weighed for the effective user, root here, whom no list refuses.
	setfacl -m u:65534:- t*.txt b*
	as_user=(setpriv --ruid=65534 --)
	check_refused "$file_refused" "${landlock[@]}"
	# Its mode lets others read it, its list refuses this reader: its own
	# refusal, which the mode bits alone do not show.
	setfacl -b t*.txt b*
	chmod 644 t*.txt b*
	setfacl -m u:65534:- t*.txt b*
	as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
	check_refused "" "${landlock[@]}"
}

# More linked folders taking turns than 64 descriptors can hold: the
# names past those held are looked at through their links, and every
# refusal is said or counted there too. Only reading files is limited,
# so the careful open is used as anywhere.
@test "under Landlock limiting files alone, names through more linked folders than can be held: every one said or counted" {
	mkdir real links
	for i in $(seq 149); do
		mkdir "real/d$i"
		echo text >"real/d$i/f.txt"
		ln -s "../real/d$i" "links/d$i"
	done
	for _ in 1 2; do for i in $(seq 149); do echo "links/d$i/f.txt"; done; done >turns
	tr '\n' '\0' <turns >turns0
	for program in "${programs[@]}"; do
		name=${program##*/}
		input=turns
		[ "$name" != plainsift0 ] || input=turns0
		status=0
		(ulimit -n 64 && exec "$sandbox_run" landlock-files programs /usr /lib /lib64 /etc /proc -- "$program") \
		    <"$input" >out 2>err || status=$?
		[ "$status" -ne 77 ] || skip "$(cat err)"
		[ "$status" -eq 1 ] && [ ! -s out ] || { echo "$name: status $status: $(cat err)" >&2; return 1; }
		[ "$(cat err)" = "$name: links/d1/f.txt: $file_refused
$name: 297 more names could not be read" ] || { echo "$name: $(cat err)" >&2; return 1; }
	done
}

@test "under a seccomp filter refusing the status checks with EPERM, or with EACCES where the folders allow looking the files up: said, status 1" {
	check_refused "Operation not permitted" seccomp status-check "$(errno_of EPERM)"
	check_refused "Permission denied (its folders' permissions allow looking it up: a sandbox or security policy refused it)" \
	    seccomp status-check "$(errno_of EACCES)"
}

@test "under a seccomp filter refusing the reads with EPERM or EACCES: said, status 1" {
	check_refused "Operation not permitted" seccomp read "$(errno_of EPERM)"
	check_refused "Permission denied" seccomp read "$(errno_of EACCES)"
}

# Each folder weighed on its own: a name in a folder this reader may not
# search is explained by it, though the one before, in a folder it may
# search, was not.
@test "under a seccomp filter refusing the status checks with EACCES, a name in a folder the reader may not search is silent" {
	need_root_and_setpriv
	mkdir locked
	echo text >locked/in.txt
	chmod 700 locked
	printf '%s\n' t1.txt locked/in.txt >names
	status=0
	setpriv --reuid=65534 --regid=65534 --clear-groups -- "$sandbox_run" seccomp status-check \
	    "$(errno_of EACCES)" -- "${programs[0]}" <names >out 2>err || status=$?
	[ "$status" -ne 77 ] || skip "$(cat err)"
	[ "$status" -eq 1 ] && [ ! -s out ] || { echo "status $status: $(cat err)" >&2; return 1; }
	[ "$(cat err)" = "${programs[0]##*/}: t1.txt: Permission denied (its folders' permissions allow looking it up: a sandbox or security policy refused it)" ] ||
	    { echo "err: $(cat err)" >&2; return 1; }
}

# A status check refused on the way through a symbolic link: the kernel
# walks the link's target too, so its folders are weighed, as far as the
# first that may not be searched. Every such name is silent, as the plain
# name under the locked folder is; a link whose way is open, refused by
# a filter, is said.
@test "a link whose target lies behind a folder the reader may not search is silent, however the link is reached; one with an open way that a filter refuses is said" {
	need_root_and_setpriv
	mkdir -p s/locked s/open
	echo hi >s/locked/t.txt
	echo hi >s/open/t.txt
	echo hi >s/plain.txt
	chmod 700 s/locked
	ln -s locked/t.txt s/relative
	ln -s "$tmp/s/locked/t.txt" s/absolute
	ln -s relative s/to-a-link
	ln -s locked/nothing s/dangling
	ln -s s held
	# A name longer than the path limit, ending in such a link.
	part=$(printf 'd%.0s' $(seq 99))
	deep=s
	for i in $(seq 58); do deep=$deep/$part; done
	mkdir -p "$deep"
	(cd s && for i in $(seq 58); do cd "$part" || exit 1; done && ln -s "$tmp/s/locked/t.txt" link) ||
	    { echo "the deep link could not be made" >&2; return 1; }
	printf '%s\n' s/plain.txt s/relative s/absolute s/to-a-link s/dangling held/plain.txt \
	    held/relative "$deep/link" s/locked/t.txt >names
	[ "$(wc -L <names)" -gt 5000 ]
	status=0
	setpriv --reuid=65534 --regid=65534 --clear-groups -- "${programs[0]}" <names >out 2>err || status=$?
	[ "$status" -eq 0 ] && [ ! -s err ] || { echo "status $status: $(cat err)" >&2; return 1; }
	[ "$(cat out)" = "$(printf '%s\n' s/plain.txt held/plain.txt)" ]
	# The way open, the status check refused by a filter: said.
	ln -s open/t.txt s/open-link
	echo s/open-link >open-names
	status=0
	setpriv --reuid=65534 --regid=65534 --clear-groups -- "$sandbox_run" seccomp status-check \
	    "$(errno_of EACCES)" -- "${programs[0]}" <open-names >out 2>err || status=$?
	[ "$status" -ne 77 ] || skip "$(cat err)"
	[ "$status" -eq 1 ] || { echo "status $status: $(cat err)" >&2; return 1; }
	[ "$(cat err)" = "${programs[0]##*/}: s/open-link: Permission denied (its folders' permissions allow looking it up: a sandbox or security policy refused it)" ]
}

# Root whose capabilities are gone reads by the mode bits like any user.
@test "root without its capabilities: a file of another owner's, mode 600, is silent" {
	need_root_and_setpriv
	chown 65534:65534 t*.txt b*
	chmod 600 t*.txt b*
	for program in "${programs[@]}"; do
		input=list
		[ "${program##*/}" != plainsift0 ] || input=list0
		status=0
		setpriv --bounding-set=-all --inh-caps=-all -- "$program" <"$input" >out 2>err || status=$?
		[ "$status" -eq 0 ] && [ ! -s out ] && [ ! -s err ] ||
		    { echo "${program##*/}: status $status: $(cat err)" >&2; return 1; }
	done
}

# An absolute name's way starts at the root, not at the current folder,
# which this reader may not search here. The programs are run through
# descriptors, as no path to them need be searchable by the reader.
@test "under a seccomp filter refusing the status checks with EACCES, an absolute name is weighed from the root: said, in a current folder the reader may not search" {
	need_root_and_setpriv
	[ -f /etc/passwd ] || skip "no /etc/passwd to name"
	mkdir closed
	chmod 700 closed
	echo /etc/passwd >closed/names
	status=0
	(cd closed && exec 7<"$tmp/$sandbox_run" 8<"$tmp/${programs[0]}" &&
	    setpriv --reuid=65534 --regid=65534 --clear-groups -- /proc/self/fd/7 seccomp \
	    status-check "$(errno_of EACCES)" -- /proc/self/fd/8 <names >../out 2>../err) || status=$?
	[ "$status" -ne 77 ] || skip "$(cat err)"
	[ "$status" -eq 1 ] && [ ! -s out ] || { echo "status $status: $(cat err)" >&2; return 1; }
	[ "$(cat err)" = "${programs[0]##*/}: /etc/passwd: Permission denied (its folders' permissions allow looking it up: a sandbox or security policy refused it)" ] ||
	    { echo "err: $(cat err)" >&2; return 1; }
}
