#!/usr/bin/env bats
# The README's recipe for many machines, run for real: GNU parallel
# sends blocks of the list over ssh to a private server on a loopback
# port, whose host key, authorised key and settings live in this test's
# own folder and go with it. Nothing of the system's ssh setup is read
# or changed.

load helpers

setup_file() {
	need parallel parallel
	need ssh openssh-client
	need ssh-keygen openssh-client
	PATH=$PATH:/usr/sbin:/sbin need sshd openssh-server
	tmp=$(mktemp -d "${BATS_TMPDIR:-/tmp}/plainsift-ssh.XXXXXX")
	export tmp
	mkdir "$tmp/server"
	"$BATS_TEST_DIRNAME/loopback-ssh" start "$tmp/server" 3>&- 2>"$tmp/why" || {
		echo "# $(cat "$tmp/why")" >&3
		touch "$tmp/no-server"
	}
}

teardown_file() {
	[ -n "${tmp:-}" ] || return 0
	"$BATS_TEST_DIRNAME/loopback-ssh" stop "$tmp/server"
	rm -rf "$tmp"
}

# How many logins the server has let in so far.
logins() {
	grep -c 'Accepted publickey' "$tmp/server/sshd.log" || true
}

setup() {
	if [ -f "$tmp/no-server" ]; then
		[ -z "${CI:-}" ] || { echo "no ssh server could be started, and CI is set" >&2; return 1; }
		skip "no ssh server could be started on a loopback port"
	fi
	mkdir -p "$tmp/work"
	cd "$tmp/work"
	# Text files, executables by signature and by name, missing names
	# and, for plainsift0, names with blanks: some 600 names.
	for i in $(seq 100); do
		printf 'text %d\n' "$i" >"t$i.txt"
		printf '\177ELF' >"elf$i"
		printf 'text\n' >"p$i.exe"
		printf 'text\n' >"with blank $i"
	done
	{ ls t*.txt elf* p*.exe; printf 'missing%d\n' $(seq 200); } >list
	{ cat list; ls with\ blank*; } | tr '\n' '\0' >list0
	# The README's recipe: this machine (":") and the server both take
	# jobs, as many as there are cores, their logins spaced out so that
	# the server lets every one in.
	recipe=(parallel --ssh "ssh -F $tmp/server/ssh_config" --sshlogin plainsift-test,: --sshdelay 0.1 -k)
}

@test "relative names with --wd . give the output of one run; without it the remote jobs find nothing" {
	"$PLAINSIFT" <list >want
	[ "$(wc -l <want)" -eq 100 ]
	before=$(logins)
	"${recipe[@]}" --wd . --pipepart -a list --block -1 "$PLAINSIFT" >got
	cmp want got
	[ "$(logins)" -gt "$before" ]
	# Only through the server, the job starts in the remote home.
	parallel --ssh "ssh -F $tmp/server/ssh_config" --sshlogin plainsift-test --sshdelay 0.1 -k \
	    --pipepart -a list --block -1 "$PLAINSIFT" >home
	[ ! -s home ]
}

@test "absolute names give the output of one run" {
	sed "s|^|$PWD/|" list >abs
	"$PLAINSIFT" <abs >want
	[ "$(wc -l <want)" -eq 100 ]
	"${recipe[@]}" --pipe --block 1k "$PLAINSIFT" <abs >got
	cmp want got
}

@test "plainsift0 with --recend '\\0' and --wd . gives the output of one run" {
	"$PLAINSIFT0" <list0 >want0
	[ "$(tr -cd '\0' <want0 | wc -c)" -eq 200 ]
	before=$(logins)
	"${recipe[@]}" --wd . --recend '\0' --pipepart -a list0 --block -1 "$PLAINSIFT0" >got0
	cmp want0 got0
	[ "$(logins)" -gt "$before" ]
}
