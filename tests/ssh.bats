#!/usr/bin/env bats
# The recipes for many machines, GNU parallel's and plainsift-hosts,
# run for real: blocks of the list go over ssh to private servers on
# loopback ports, whose host keys, authorised keys and settings live in
# this test's own folder and go with it; one of them fails part way
# through a run. Nothing of the system's ssh setup is read or changed,
# and no ssh client or server session of a check is left after it.

load helpers

# The tools the checks need; each check skips, or fails under CI, for
# want of one (a skip in setup_file would fail the whole file instead).
need_tools() {
	need parallel parallel &&
		need ssh openssh-client &&
		need ssh-keygen openssh-client &&
		PATH=$PATH:/usr/sbin:/sbin need sshd openssh-server
}

setup_file() {
	tmp=$(mktemp -d "${BATS_TMPDIR:-/tmp}/plainsift-ssh.XXXXXX")
	export tmp
	# Without the tools, setup says which is missing.
	for tool in parallel ssh ssh-keygen; do command -v "$tool" >/dev/null || return 0; done
	PATH=$PATH:/usr/sbin:/sbin command -v sshd >/dev/null || return 0
	mkdir "$tmp/server" "$tmp/home"
	"$BATS_TEST_DIRNAME/loopback-ssh" start "$tmp/server" plainsift-test HOME="$tmp/home" \
	    PLAINSIFT_TEST_HOST=test 3>&- 2>"$tmp/why" &&
		start_second || {
		echo "# $(cat "$tmp/why")" >&3
		touch "$tmp/no-server"
	}
}

# A second server, plainsift-two, anew, with the variables given set for
# what it runs; one ssh_config reaches both. What both run has a home of
# its own, with no start-up files that many logins at once would race in.
start_second() {
	rm -rf "$tmp/server2"
	mkdir "$tmp/server2"
	"$BATS_TEST_DIRNAME/loopback-ssh" start "$tmp/server2" plainsift-two HOME="$tmp/home" \
	    PLAINSIFT_TEST_HOST=two "$@" 3>&- 2>"$tmp/why" || return 1
	cat "$tmp/server/ssh_config" "$tmp/server2/ssh_config" >"$tmp/ssh_config"
}

teardown_file() {
	[ -n "${tmp:-}" ] || return 0
	"$BATS_TEST_DIRNAME/loopback-ssh" stop "$tmp/server2" || true
	"$BATS_TEST_DIRNAME/loopback-ssh" stop "$tmp/server" || true
	rm -rf "$tmp"
}

# Whatever a check mounted goes with it, passed or failed: a dead sshfs
# mount would stop the removal of the test's folder.
teardown() {
	[ -z "${sshfs_pid:-}" ] || kill "$sshfs_pid" 2>/dev/null || true
	local mnt=${tmp:-/nonexistent}/work/mnt
	if grep -qF " $mnt fuse" /proc/self/mounts; then
		fusermount3 -u -z "$mnt" 2>/dev/null || umount -l "$mnt"
	fi
	# A second server that a check hid the files from is made anew,
	# whatever became of the check.
	if [ -n "${tmp:-}" ] && [ -f "$tmp/second-hidden" ]; then
		rm "$tmp/second-hidden"
		"$BATS_TEST_DIRNAME/loopback-ssh" stop "$tmp/server2"
		start_second
	fi
	# A chatty login shell is a check's own.
	[ -z "${tmp:-}" ] || rm -f "$tmp/home/.bashrc"
	[ -z "${tmp:-}" ] || [ -f "$tmp/no-server" ] || nothing_left
}

# The second server in a mount namespace of its own, an empty file
# system over the folder $1, as where a mount failed; teardown makes it
# anew.
hide_from_second() {
	"$BATS_TEST_DIRNAME/loopback-ssh" stop "$tmp/server2"
	touch "$tmp/second-hidden"
	LOOPBACK_SSH_EMPTY=$1 start_second || { cat "$tmp/why" >&2; return 1; }
}

# No ssh client of the check is left, nor a session on either server:
# a connection shared by jobs, or a keepalive on a host, would stay up
# for ever. The last sessions may take a moment to close.
nothing_left() {
	local left server
	for _ in $(seq 50); do
		left=$(pgrep -af -- "-F $tmp/ssh_config" || true)
		for server in server server2; do
			[ ! -f "$tmp/$server/sshd.pid" ] ||
			    left+=$(ps -o pid=,args= --ppid "$(cat "$tmp/$server/sshd.pid")" || true)
		done
		[ -n "$left" ] || return 0
		sleep 0.1
	done
	echo "left behind: $left" >&2
	return 1
}

# How many logins the server has let in so far.
logins() {
	grep -c 'Accepted publickey' "$tmp/server/sshd.log" || true
}

setup() {
	need_tools
	if [ -f "$tmp/no-server" ]; then
		[ -z "${CI:-}" ] || { echo "no ssh server could be started, and CI is set" >&2; return 1; }
		skip "no ssh server could be started on a loopback port"
	fi
	mkdir -p "$tmp/work"
	cd "$tmp/work"
	# With missing names, some 600 names.
	make_mixed_files
	{ ls t*.txt elf* p*.exe; printf 'missing%d\n' $(seq 200); } >list
	{ cat list; ls with\ blank*; } | tr '\n' '\0' >list0
	# The README's recipe: this machine (":") and the server both take
	# jobs, as many as there are cores, their logins spaced out so that
	# the server lets every one in.
	recipe=(parallel --ssh "ssh -F $tmp/ssh_config" --sshlogin plainsift-test,: --sshdelay 0.1 -k)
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

# The README's recipe for many machines that survives a failed host: the
# list cut into chunk files here, on the file system that every host
# sees at the same path; each chunk is a job that another host takes
# again (--retries) if its host fails, and -k keeps them in order. Runs
# program over the chunks of list ($1 and $2), with parallel's options
# after them; the chunks are cut by split, with -t '\0' for plainsift0.
chunked_recipe() {
	local program=$1 list=$2
	shift 2
	rm -rf chunks
	mkdir chunks
	# plainsift0, or a wrapper named for it.
	if [[ $program == *plainsift0 ]]; then
		split -t '\0' -n l/24 "$list" chunks/chunk.
	else
		split -n l/24 "$list" chunks/chunk.
	fi
	parallel --ssh "ssh -F $tmp/ssh_config" --sshlogin 4/plainsift-test,4/plainsift-two,1/: \
	    --sshdelay 0.1 "$@" --wd . -k "$program < {}" ::: chunks/chunk.*
}

# plainsift-hosts, as built, run with its program ($1) and list ($2) on
# both servers and this machine.
hosts_recipe() {
	[ -x "${PLAINSIFT_HOSTS:-}" ] || { echo "PLAINSIFT_HOSTS names no plainsift-hosts" >&2; return 1; }
	PLAINSIFT_SSH="ssh -F $tmp/ssh_config" "$PLAINSIFT_HOSTS" "${hosts:-4/plainsift-test,4/plainsift-two,1/:}" "$@"
}

# Runs a recipe ($1: hosts_recipe or chunked_recipe) with the rest as its
# arguments, its output in got and its status in status, with the second
# server killed once a job of its own has started there (slow() marks
# it), and then made anew. True when it went down so, with a job of its
# own running (each takes 0.2 s at least), rather than when the run was
# over.
with_a_host_failing() {
	local recipe=$1
	shift
	rm -f went-down job-on-two
	(
		for _ in $(seq 1000); do
			if [ -f job-on-two ]; then
				"$BATS_TEST_DIRNAME/loopback-ssh" kill "$tmp/server2"
				touch went-down
				break
			fi
			sleep 0.005
		done
	) 3>&- &
	local killer=$!
	status=0
	"$recipe" "$@" >got 2>err || status=$?
	kill "$killer" 2>/dev/null || true
	wait "$killer" || true
	"$BATS_TEST_DIRNAME/loopback-ssh" kill "$tmp/server2"
	start_second
	[ -f went-down ]
}

# A job slowed down, so that the hosts' jobs overlap the failure; one on
# the second server says so.
slow() {
	printf '#!/bin/sh\n[ "$1" = -v ] || [ "${PLAINSIFT_TEST_HOST:-}" != two ] || touch "$PWD/job-on-two"\nsleep 0.2\nexec %s "$@"\n' \
	    "$1" >"slow-${1##*/}"
	chmod +x "slow-${1##*/}"
	echo "$PWD/slow-${1##*/}"
}

@test "the recipe survives a host that fails mid-run, for plainsift and plainsift0; without --retries the failure is loud" {
	"$PLAINSIFT" <list >want
	"$PLAINSIFT0" <list0 >want0
	# A run with every host up, which also lets parallel learn the hosts.
	hosts_recipe "$PLAINSIFT" list >got
	cmp want got
	for program in "$PLAINSIFT" "$PLAINSIFT0"; do
		[ "${program##*/}" = plainsift0 ] && { list=list0 expected=want0; } || { list=list expected=want; }
		failed=
		# parallel gives a host no job in some runs.
		for _ in 1 2 3 4 5; do
			if with_a_host_failing hosts_recipe "$(slow "$program")" "$list"; then failed=yes; break; fi
		done
		[ -n "$failed" ] || { echo "the second server never went down with jobs of its own" >&2; return 1; }
		[ "$status" -eq 0 ] || { echo "status $status: $(cat err)" >&2; return 1; }
		cmp "$expected" got || return 1
		rm -rf chunks
	done
	# GNU parallel without --retries counts the lost jobs in its status.
	failed=
	for _ in 1 2 3 4 5; do
		if with_a_host_failing chunked_recipe "$(slow "$PLAINSIFT")" list; then failed=yes; break; fi
	done
	[ -n "$failed" ]
	# A job lost is counted, whatever output came; the killed login may
	# have been one of parallel's own around a job that had finished.
	[ "$status" -ne 0 ]
}

# A job whose host cannot read the files fails, so that --retries runs
# it again elsewhere: on the second server every plainsift finds its
# file system gone after five names, as a dead network mount answers.
# A job whose host cannot read the files fails, so that the recipe runs
# it again elsewhere: on the second server every plainsift finds its
# file system gone after five names, as a dead network mount answers.
@test "the recipe survives a host whose file system fails, and names it; when every chunk fails, its status says so; without --retries the failure is loud" {
	[ -n "${FAULT_SHIM:-}" ] || { echo "FAULT_SHIM names no fault shim" >&2; return 1; }
	"$PLAINSIFT" <list >want
	"$PLAINSIFT0" <list0 >want0
	# A run with every host up lets parallel learn the hosts.
	hosts_recipe "$PLAINSIFT" list >got
	cmp want got
	"$BATS_TEST_DIRNAME/loopback-ssh" stop "$tmp/server2"
	start_second LD_PRELOAD="$FAULT_SHIM" ASAN_OPTIONS=verify_asan_link_order=0 \
	    FAULT_PROGRAM=plainsift FAULT_STAT_FAILS_AFTER=5 FAULT_ERRNO="$(errno_of ENOTCONN)" \
	    FAULT_MARK="$tmp/gone"
	for program in "$PLAINSIFT" "$PLAINSIFT0"; do
		[ "${program##*/}" = plainsift0 ] && { list=list0 expected=want0; } || { list=list expected=want; }
		# parallel gives a host no job in some runs: until one of its
		# jobs found the file system gone, and was run again elsewhere.
		rm -f "$tmp/gone"
		for _ in 1 2 3 4 5; do
			status=0
			hosts_recipe "$(slow "$program")" "$list" >got 2>err || status=$?
			[ "$status" -eq 0 ] || { cat err >&2; return 1; }
			cmp "$expected" got || return 1
			# The output of a failed try is dropped; the recipe names the
			# host that failed it, with the program's last line.
			if [ -f "$tmp/gone" ]; then
				[ -s err ] && ! grep -vxE "plainsift-hosts: plainsift-two failed [0-9]+ tr(y|ies) \\(${program##*/}: [^:]+: Transport endpoint is not connected\\); (it|they) ran again elsewhere" err ||
				    { echo "err: $(cat err)" >&2; return 1; }
				break
			fi
			[ ! -s err ] || { echo "err: $(cat err)" >&2; return 1; }
		done
		[ -f "$tmp/gone" ] || { echo "no job of ${program##*/} ran on the failing host" >&2; return 1; }
		# The failing host alone: every chunk fails every try, each at
		# the same name, and the status and the last line say so.
		status=0
		hosts=2/plainsift-two hosts_recipe "$program" "$list" >got 2>err || status=$?
		[ "$status" -eq 3 ] || { echo "${program##*/}: status $status: $(cat err)" >&2; return 1; }
		# A small list: a chunk a job slot.
		[ "$(head -n -1 err | grep -cxE "plainsift-hosts: plainsift-two failed 3 tries \\(${program##*/}: [^:]+: Transport endpoint is not connected\\)")" -eq 2 ] &&
		    [ "$(wc -l <err)" -eq 3 ] &&
		    [ "$(tail -n 1 err)" = "plainsift-hosts: 2 of 2 chunks failed on every try: the output lacks them" ] ||
		    { echo "err: $(cat err)" >&2; return 1; }
	done
	# GNU parallel without --retries: a job that ran there fails the run,
	# and says why.
	rm -f "$tmp/gone"
	for _ in 1 2 3 4 5; do
		status=0
		chunked_recipe "$(slow "$PLAINSIFT")" list >got 2>err || status=$?
		[ ! -f "$tmp/gone" ] || break
	done
	[ -f "$tmp/gone" ] || { echo "no job ran on the failing host" >&2; return 1; }
	[ "$status" -ne 0 ]
	grep -q '^plainsift: .*: Transport endpoint is not connected$' err
	"$BATS_TEST_DIRNAME/loopback-ssh" stop "$tmp/server2"
	start_second
}

# A folder of the server's mounted here over sshfs, whose process is
# killed part way through a run: the names before are handed on, the run
# ends at the first name after, with one line, and status 1.
@test "sshfs killed during a run: both programs end with status 1 and a line naming where they stopped" {
	if ! (exec 5<>/dev/fuse) 2>/dev/null; then
		why="/dev/fuse cannot be opened here ($( (exec 5<>/dev/fuse) 2>&1 | sed 's/.*: //'))"
		[ -z "${CI:-}" ] || { echo "$why, and CI is set" >&2; return 1; }
		skip "$why, so nothing can be mounted over sshfs"
	fi
	need sshfs sshfs
	need fusermount3 fuse3
	mkdir files
	for i in $(seq 3000); do echo "text $i" >"files/t$i.txt"; done
	for program in "$PLAINSIFT" "$PLAINSIFT0"; do
		name=${program##*/}
		mkdir mnt
		sshfs -f -F "$tmp/ssh_config" -o dir_cache=no "plainsift-test:$PWD/files" mnt 3>&- &
		sshfs_pid=$!
		for _ in $(seq 100); do mountpoint -q mnt && break; sleep 0.05; done
		mountpoint -q mnt || { echo "sshfs did not mount" >&2; kill "$sshfs_pid"; return 1; }
		(cd files && ls) | sed 's|^|mnt/|' >names
		end=$'\n'
		[ "$name" != plainsift0 ] || end='\0'
		tr '\n' "$end" <names >input
		"$program" <input >whole
		cmp input whole || { echo "$name: the undisturbed run lost names" >&2; return 1; }
		# The first 1,000 names, then, once they are handed on, the mount
		# dies, then the rest.
		rm -f in
		mkfifo in
		status=0
		"$program" <in >out 2>err 3>&- &
		pid=$!
		exec 4>in
		head -n 1000 names | tr '\n' "$end" >&4
		for _ in $(seq 200); do
			[ "$(tr "$end" '\n' <out | wc -l)" -lt 1000 ] || break
			sleep 0.05
		done
		kill -KILL "$sshfs_pid"
		wait "$sshfs_pid" || true
		# The program rightly stops reading at name 1,001, so the rest
		# may meet a closed pipe.
		tail -n +1001 names | tr '\n' "$end" >&4 || true
		exec 4>&-
		wait "$pid" || status=$?
		fusermount3 -u -z mnt 2>/dev/null || umount -l mnt
		sshfs_pid=
		rmdir mnt
		[ "$status" -eq 1 ] || { echo "$name: status $status" >&2; return 1; }
		cmp out <(head -n 1000 names | tr '\n' "$end") || { echo "$name: output" >&2; return 1; }
		[ "$(cat err)" = "$name: $(sed -n 1001p names): Transport endpoint is not connected" ] ||
		    { echo "$name: err: $(cat err)" >&2; return 1; }
	done
}

# The program the recipe carries: the static one, which needs nothing
# of a host, where the build made it.
carried() {
	local static=${PLAINSIFT_STATIC:-}
	[ "${1##*/}" != plainsift0 ] || static=${PLAINSIFT0_STATIC:-}
	echo "${static:-$1}"
}

@test "the recipe from the page carries the program to hosts that have none, and gives the output of one run, for plainsift and plainsift0" {
	"$PLAINSIFT" <list >want
	"$PLAINSIFT0" <list0 >want0
	# No plainsift on the hosts' PATH, nor anywhere they would look.
	run ssh -F "$tmp/ssh_config" plainsift-two 'command -v plainsift plainsift0'
	[ -z "$output" ] || { echo "the hosts have $output" >&2; return 1; }
	for program in "$PLAINSIFT" "$PLAINSIFT0"; do
		[ "${program##*/}" = plainsift0 ] && { list=list0 expected=want0; } || { list=list expected=want; }
		status=0
		hosts_recipe "$(carried "$program")" "$list" >got 2>err || status=$?
		[ "$status" -eq 0 ] || { echo "${program##*/}: status $status: $(cat err)" >&2; return 1; }
		cmp "$expected" got || return 1
		[ ! -s err ] || { echo "err: $(cat err)" >&2; return 1; }
		[ -z "$(ls -d plainsift-chunks.* 2>/dev/null)" ] || { echo "chunks left behind" >&2; return 1; }
	done
}

# The second server in a mount namespace of its own, an empty file
# system over the folder of the list, as where a mount failed.
@test "a host that cannot see the files is named, and the recipe ends with status 1 before any chunk runs, for plainsift and plainsift0" {
	if [ "$(id -u)" -ne 0 ]; then
		[ -z "${CI:-}" ] || { echo "mounting over a folder needs root, and CI is set" >&2; return 1; }
		skip "mounting over a folder for the second server needs root"
	fi
	hide_from_second "$PWD" || return 1
	before=$(grep -c 'Accepted publickey' "$tmp/server2/sshd.log")
	for program in "$PLAINSIFT" "$PLAINSIFT0"; do
		[ "${program##*/}" = plainsift0 ] && list=list0 || list=list
		status=0
		hosts_recipe "$(carried "$program")" "$list" >got 2>err || status=$?
		[ "$status" -eq 1 ] || { echo "${program##*/}: status $status: $(cat err)" >&2; return 1; }
		[ ! -s got ] || { echo "${program##*/} wrote $(wc -l <got) lines" >&2; return 1; }
		grep -qxE "plainsift-hosts: plainsift-two: cannot see $PWD/plainsift-chunks\.[A-Za-z0-9_]+: the file system is not mounted there\?" err ||
		    { echo "err: $(cat err)" >&2; return 1; }
		[ "$(wc -l <err)" -eq 1 ] || { echo "err: $(cat err)" >&2; return 1; }
	done
	# One login for each run, its connection's, which no job used.
	[ "$(grep -c 'Accepted publickey' "$tmp/server2/sshd.log")" -eq $((before + 2)) ]
}

# The program as a user meets it: the list from standard input, a check
# of the hosts alone, its usage.
@test "plainsift-hosts takes the list from standard input; --dry-run checks the hosts and runs nothing; --help says how to use it" {
	[ -x "${PLAINSIFT_HOSTS:-}" ] || { echo "PLAINSIFT_HOSTS names no plainsift-hosts" >&2; return 1; }
	"$PLAINSIFT" <list >want
	status=0
	hosts_recipe "$PLAINSIFT" - <list >got 2>err || status=$?
	[ "$status" -eq 0 ] && [ ! -s err ] || { echo "status $status: $(cat err)" >&2; return 1; }
	cmp want got
	before=$(logins)
	status=0
	PLAINSIFT_SSH="ssh -F $tmp/ssh_config" "$PLAINSIFT_HOSTS" --dry-run 2/plainsift-test,: "$PLAINSIFT" list \
	    >got 2>err || status=$?
	[ "$status" -eq 0 ] && [ ! -s got ] && [ ! -s err ] || { echo "dry run: $status: $(cat err)" >&2; return 1; }
	[ "$(logins)" -eq $((before + 1)) ]
	[ -z "$(ls -d plainsift-chunks.* 2>/dev/null)" ]
	"$PLAINSIFT_HOSTS" --help >got
	[ "$(head -n 1 got)" = "usage: plainsift-hosts [--dry-run] [-0] [--ssh COMMAND] [--connect-timeout S] HOSTS [PROGRAM] [LIST]" ]
	status=0
	"$PLAINSIFT_HOSTS" --bogus : 2>err || status=$?
	[ "$status" -eq 2 ] || return 1
	[ "$(cat err)" = "plainsift-hosts: --bogus: no such option; see plainsift-hosts --help" ]
}

# Ctrl-C reaches every process of the terminal's group.
@test "plainsift-hosts interrupted mid-run leaves no chunk folder and no process, here or on a host" {
	[ -x "${PLAINSIFT_HOSTS:-}" ] || { echo "PLAINSIFT_HOSTS names no plainsift-hosts" >&2; return 1; }
	rm -f job-on-two
	# In a process group of its own, SIGINT as a terminal leaves it.
	PLAINSIFT_SSH="ssh -F $tmp/ssh_config" python3 -c '
import os, signal, sys
signal.signal(signal.SIGINT, signal.SIG_DFL)
os.setsid()
os.execv(sys.argv[1], sys.argv[1:])' "$PLAINSIFT_HOSTS" 4/plainsift-test,4/plainsift-two "$(slow "$PLAINSIFT")" list \
	    >got 2>err 3>&- &
	pid=$!
	for _ in $(seq 300); do [ ! -f job-on-two ] || break; sleep 0.05; done
	[ -f job-on-two ] || { kill -KILL -- -"$pid"; echo "no job started on the second server" >&2; return 1; }
	kill -INT -- -"$pid"
	status=0
	wait "$pid" || status=$?
	[ "$status" -eq 130 ] || { echo "status $status: $(cat err)" >&2; return 1; }
	[ -z "$(ls -d plainsift-chunks.* 2>/dev/null)" ] || { echo "chunks left behind" >&2; return 1; }
	nothing_left
}

# What the first checks must tell: a program that cannot run anywhere,
# and a host that sees the first name but not the folder of the last.
@test "a program that cannot run is named before any chunk runs; so is a host that cannot be reached, and one that cannot see the list's last name" {
	status=0
	hosts=2/plainsift-nowhere,: hosts_recipe "$PLAINSIFT" list >got 2>err || status=$?
	[ "$status" -eq 1 ] && [ ! -s got ] || { echo "status $status: $(cat err)" >&2; return 1; }
	grep -q '^plainsift-hosts: plainsift-nowhere: ' err || { echo "err: $(cat err)" >&2; return 1; }
	# A script whose interpreter is missing, and a program of another
	# architecture, as a header of no machine's makes one.
	printf '#!/nonexistent/sh\n' >no-interpreter
	printf '\177ELF\2\1\1\0\0\0\0\0\0\0\0\0\2\0\377\377' >other-architecture
	chmod +x no-interpreter other-architecture
	while IFS='|' read -r program why; do
		status=0
		hosts_recipe "$PWD/$program" list >got 2>err || status=$?
		[ "$status" -eq 1 ] && [ ! -s got ] || { echo "$program: status $status: $(cat err)" >&2; return 1; }
		[ -s err ] && ! grep -vxF -e "plainsift-hosts: plainsift-test: cannot run $PWD/$program there: $why" \
		    -e "plainsift-hosts: plainsift-two: cannot run $PWD/$program there: $why" \
		    -e "plainsift-hosts: this machine: cannot run $PWD/$program there: $why" err ||
		    { echo "$program: err: $(cat err)" >&2; return 1; }
	done <<-EOF
		no-interpreter|its interpreter /nonexistent/sh is not installed there
		other-architecture|another architecture?
	EOF
	if [ "$(id -u)" -ne 0 ]; then
		[ -z "${CI:-}" ] || { echo "mounting over a folder needs root, and CI is set" >&2; return 1; }
		skip "mounting over a folder for the second server needs root"
	fi
	mkdir last
	echo text >last/t.txt
	{ cat list; echo "$PWD/last/t.txt"; } >with-last
	hide_from_second "$PWD/last" || return 1
	status=0
	hosts_recipe "$PLAINSIFT" with-last >got 2>err || status=$?
	[ "$status" -eq 1 ] && [ ! -s got ] || { echo "status $status: $(cat err)" >&2; return 1; }
	[ "$(cat err)" = "plainsift-hosts: plainsift-two: cannot see $PWD/last/t.txt: the file system is not mounted there?" ]
}

# This machine, ":", takes as many job slots as it has cores, a chunk
# each for a small list. A program that ends 1 without reading its chunk
# failed.
# Without SHELL and HOME too, as from cron or CI: GNU parallel's worker
# starts the job with SHELL, and parallel warns without HOME.
@test "this machine alone, without SHELL or HOME: the output whole; every chunk failing: status 3, and the lines name this machine" {
	"$PLAINSIFT" <list >want
	status=0
	hosts=: env -u SHELL -u HOME bash -c "$(declare -f hosts_recipe); hosts_recipe \"\$@\"" - "$PLAINSIFT" list >got 2>err ||
	    status=$?
	[ "$status" -eq 0 ] && [ ! -s err ] || { echo "status $status: $(cat err)" >&2; return 1; }
	cmp want got
	printf '#!/bin/sh\n[ "$1" != -v ] || exit 0\nexit 1\n' >fails
	chmod +x fails
	# A small list: a chunk a job slot, a slot a core.
	chunks=$(nproc)
	status=0
	hosts=: hosts_recipe "$PWD/fails" list >got 2>err || status=$?
	[ "$status" -eq 3 ] || { echo "status $status: $(cat err)" >&2; return 1; }
	[ "$(cat err)" = "plainsift-hosts: this machine failed $((3 * chunks)) tries
plainsift-hosts: $chunks of $chunks chunks failed on every try: the output lacks them" ] ||
	    { echo "err: $(cat err)" >&2; return 1; }
}

# plainsift-hosts with the ssh config $1 (a copy of the test's, named so
# that nothing_left sees its processes), the rest its arguments.
hosts_with() {
	local config=$1
	shift
	PLAINSIFT_SSH="ssh -F $config" "$PLAINSIFT_HOSTS" "$@"
}

# How many logins the second server has let in so far.
logins_two() {
	grep -c 'Accepted publickey' "$tmp/server2/sshd.log" || true
}

@test "a host named twice, with its user, or by two aliases is one host: one login, the output whole" {
	{ cat "$tmp/ssh_config"; sed 's/^Host plainsift-test$/Host plainsift-alias/' "$tmp/server/ssh_config"; } \
	    >"$tmp/ssh_config-alias"
	"$PLAINSIFT" <list >want
	for hosts in 2/plainsift-test,2/plainsift-test "2/$(id -un)@plainsift-test,2/plainsift-test" \
	    2/plainsift-test,3/plainsift-alias; do
		before=$(logins)
		status=0
		hosts_with "$tmp/ssh_config-alias" "$hosts" "$PLAINSIFT" list >got 2>err || status=$?
		[ "$status" -eq 0 ] && [ ! -s err ] || { echo "$hosts: status $status: $(cat err)" >&2; return 1; }
		cmp want got || return 1
		[ "$(logins)" -eq $((before + 1)) ] || { echo "$hosts: $(($(logins) - before)) logins" >&2; return 1; }
	done
}

# A host that takes the connection and never speaks, as a proxy command
# that sleeps shows it.
@test "a host that never answers is named within the time limit; TERM while it connects ends the run, leaving nothing" {
	{ printf 'Host plainsift-never\n  ProxyCommand sh -c "sleep 600" never-%s\n  BatchMode yes\n' "$tmp"
	    cat "$tmp/ssh_config"; } >"$tmp/ssh_config-never"
	status=0
	timeout 60 bash -c 'PLAINSIFT_SSH="ssh -F $0" exec "$PLAINSIFT_HOSTS" --connect-timeout 2 "$@"' \
	    "$tmp/ssh_config-never" 2/plainsift-test,2/plainsift-never "$PLAINSIFT" list >got 2>err || status=$?
	[ "$status" -eq 1 ] && [ ! -s got ] || { echo "status $status: $(cat err)" >&2; return 1; }
	[ "$(wc -l <err)" -eq 1 ] && grep -q '^plainsift-hosts: plainsift-never: cannot be reached: ' err ||
	    { echo "err: $(cat err)" >&2; return 1; }
	# TERM a second into the wait for the connection, to the program
	# itself (not a shell around it).
	PLAINSIFT_SSH="ssh -F $tmp/ssh_config-never" "$PLAINSIFT_HOSTS" 2/plainsift-never "$PLAINSIFT" list \
	    >got 2>err 3>&- &
	pid=$!
	sleep 1
	kill -TERM "$pid"
	( sleep 5; kill -KILL "$pid" 2>/dev/null ) 3>&- &
	killer=$!
	status=0
	wait "$pid" || status=$?
	kill "$killer" 2>/dev/null || true
	[ "$status" -eq 143 ] && [ ! -s err ] || { echo "status $status: $(cat err)" >&2; return 1; }
	! pgrep -f "never-$tmp" >/dev/null || { echo "the proxy command is left: $(pgrep -af "never-$tmp")" >&2; return 1; }
	[ -z "$(ls -d plainsift-chunks.* 2>/dev/null)" ]
}

# The second server's sessions stopped with SIGSTOP once a job of its
# own runs there: the connection answers no keepalive, and is dropped;
# so is each job's own login where the connection cannot be shared.
@test "a host frozen mid-run is dropped, its chunks run elsewhere, and the output is whole, its connection shared or not" {
	"$PLAINSIFT" <list >want
	for ssh in "ssh -F $tmp/ssh_config" "ssh -F $tmp/ssh_config -o ControlMaster=no"; do
		rm -f job-on-two
		# Dropped within some 20 s, by the keepalive; a run that waits on
		# the frozen host is stopped, and fails, at 90.
		timeout 90 env PLAINSIFT_SSH="$ssh" "$PLAINSIFT_HOSTS" \
		    4/plainsift-test,4/plainsift-two,1/: "$(slow "$PLAINSIFT")" list >got 2>err 3>&- &
		pid=$!
		for _ in $(seq 300); do [ ! -f job-on-two ] || break; sleep 0.05; done
		[ -f job-on-two ] || { wait "$pid"; echo "$ssh: no job ran on the second server" >&2; return 1; }
		sessions=$(ps -o pid= --ppid "$(cat "$tmp/server2/sshd.pid")")
		kill -STOP $sessions
		status=0
		wait "$pid" || status=$?
		kill -CONT $sessions
		[ "$status" -eq 0 ] || { echo "$ssh: status $status: $(cat err)" >&2; return 1; }
		cmp want got || return 1
		grep -qxE 'plainsift-hosts: plainsift-two failed [0-9]+ tr(y|ies)( \(.*\))?; (it|they) ran again elsewhere' err ||
		    { echo "$ssh: err: $(cat err)" >&2; return 1; }
	done
}

# A name that the filter cannot read ends a local run with 1 and a line;
# the chunk that holds it read the whole chunk, so it is not run again.
@test "a name the filter cannot read: status 1 and its line, each chunk run once, no host named" {
	{ echo /proc/1/mem; cat list; } >with-mem
	local_status=0
	"$PLAINSIFT" <with-mem >want 2>want-err || local_status=$?
	[ "$local_status" -eq 1 ] || skip "/proc/1/mem is read or dropped in silence here (status $local_status)"
	printf '#!/bin/sh\n[ "$1" = -v ] || echo run >>"%s/runs"\nexec %s "$@"\n' "$PWD" "$PLAINSIFT" >counted
	chmod +x counted
	rm -f runs
	status=0
	hosts=2/plainsift-test,2/plainsift-two hosts_recipe "$PWD/counted" with-mem >got 2>err || status=$?
	[ "$status" -eq 1 ] || { echo "status $status: $(cat err)" >&2; return 1; }
	cmp want got
	cmp want-err err
	[ "$(wc -l <runs)" -eq 4 ] || { echo "$(wc -l <runs) runs of 4 chunks" >&2; return 1; }
}

@test "a pipe closed downstream ends the run with 141 and no line, as it ends the filter" {
	for _ in $(seq 300); do cat list; done >long
	{
		status=0
		hosts_recipe "$PLAINSIFT" long 2>err || status=$?
		echo "$status" >status
	} | head -n 1 >got
	[ "$(cat status)" -eq 141 ] && [ ! -s err ] || { echo "status $(cat status): $(cat err)" >&2; return 1; }
	[ "$(cat got)" = "$(head -n 1 want 2>/dev/null || "$PLAINSIFT" <list | head -n 1)" ]
}

# GNU parallel's --wd . would map a folder under the local home to the
# hosts' home, and make it there.
@test "the hosts' home is not this one: relative names give the whole output, and nothing is made there" {
	"$PLAINSIFT" <list >want
	status=0
	HOME=$tmp hosts_recipe "$PLAINSIFT" list >got 2>err || status=$?
	[ "$status" -eq 0 ] && [ ! -s err ] || { echo "status $status: $(cat err)" >&2; return 1; }
	cmp want got
	[ ! -e "$tmp/home/work" ]
}

@test "blanks in the current folder, TMPDIR and the ssh config's path: one login a host, the output whole" {
	mkdir "$tmp/cfg dir" "with blank dir" "$tmp/tmp dir"
	cp "$tmp/ssh_config" "$tmp/cfg dir/ssh_config"
	cd "with blank dir"
	sed 's|^|../|' ../list >list
	"$PLAINSIFT" <list >want
	before=$(logins) before_two=$(logins_two)
	status=0
	TMPDIR="$tmp/tmp dir" PLAINSIFT_SSH="ssh -F '$tmp/cfg dir/ssh_config'" "$PLAINSIFT_HOSTS" \
	    4/plainsift-test,4/plainsift-two,1/: "$PLAINSIFT" list >got 2>err || status=$?
	[ "$status" -eq 0 ] && [ ! -s err ] || { echo "status $status: $(cat err)" >&2; return 1; }
	cmp want got
	[ "$(logins)" -eq $((before + 1)) ] && [ "$(logins_two)" -eq $((before_two + 1)) ] ||
	    { echo "logins: $(($(logins) - before)) and $(($(logins_two) - before_two))" >&2; return 1; }
	[ -z "$(ls "$tmp/tmp dir")" ]
}

# A socket's path holds at most 107 bytes: under a TMPDIR this long the
# sockets go to /tmp, and nothing is left in TMPDIR.
@test "a long TMPDIR: one login a host, and nothing left in it" {
	long=$tmp/$(printf 'd%.0s' $(seq $((70 - ${#tmp} - 1))))
	mkdir "$long"
	[ "${#long}" -eq 70 ]
	"$PLAINSIFT" <list >want
	before=$(logins) before_two=$(logins_two)
	status=0
	TMPDIR=$long hosts_recipe "$PLAINSIFT" list >got 2>err || status=$?
	[ "$status" -eq 0 ] && [ ! -s err ] || { echo "status $status: $(cat err)" >&2; return 1; }
	cmp want got
	[ "$(logins)" -eq $((before + 1)) ] && [ "$(logins_two)" -eq $((before_two + 1)) ] ||
	    { echo "logins: $(($(logins) - before)) and $(($(logins_two) - before_two))" >&2; return 1; }
	[ -z "$(ls "$long")" ]
}

@test "hosts: a hosts file with comments and blank lines; a host alone gets its cores; an empty HOSTS is usage; groups get a line" {
	"$PLAINSIFT" <list >want
	printf '# the servers\n4/plainsift-test\n\n  4/plainsift-two   # the second\n' >hosts-file
	status=0
	hosts=hosts-file hosts_recipe "$PLAINSIFT" list >got 2>err || status=$?
	[ "$status" -eq 0 ] && [ ! -s err ] || { echo "status $status: $(cat err)" >&2; return 1; }
	cmp want got
	# A host alone: a chunk for each of its cores, every one failing.
	printf '#!/bin/sh\n[ "$1" != -v ] || exit 0\nexit 1\n' >fails
	chmod +x fails
	chunks=$(ssh -F "$tmp/ssh_config" plainsift-test getconf _NPROCESSORS_ONLN)
	status=0
	hosts=plainsift-test hosts_recipe "$PWD/fails" list >got 2>err || status=$?
	[ "$status" -eq 3 ] || { echo "status $status: $(cat err)" >&2; return 1; }
	[ "$(tail -n 1 err)" = "plainsift-hosts: $chunks of $chunks chunks failed on every try: the output lacks them" ] ||
	    { echo "err: $(cat err)" >&2; return 1; }
	for hosts in '' ' , ' ; do
		status=0
		"$PLAINSIFT_HOSTS" "$hosts" "$PLAINSIFT" list >got 2>err || status=$?
		[ "$status" -eq 2 ] && [[ $(head -n 1 err) == "usage: plainsift-hosts "* ]] ||
		    { echo "'$hosts': status $status: $(cat err)" >&2; return 1; }
	done
	status=0
	hosts=@g1/4/plainsift-test hosts_recipe "$PLAINSIFT" list >got 2>err || status=$?
	[ "$status" -eq 2 ] || return 1
	[ "$(cat err)" = "plainsift-hosts: @g1/4/plainsift-test: host groups are not taken here; name the hosts themselves" ]
}

@test "lists: a pipe is read like standard input, a list on one line works; a folder, '' and a missing TMPDIR get one line and status 2" {
	"$PLAINSIFT" <list >want
	status=0
	hosts_recipe "$PLAINSIFT" <(cat list) >got 2>err || status=$?
	[ "$status" -eq 0 ] && [ ! -s err ] || { echo "pipe: status $status: $(cat err)" >&2; return 1; }
	cmp want got
	tr '\n' ' ' <list >one-line
	status=0
	hosts_recipe "$PLAINSIFT" one-line >got 2>err || status=$?
	[ "$status" -eq 0 ] && [ ! -s err ] || { echo "one line: status $status: $(cat err)" >&2; return 1; }
	cmp want got
	mkdir a-folder
	while IFS='|' read -r list tmpdir line; do
		status=0
		TMPDIR=$tmpdir hosts_recipe "$PLAINSIFT" "$list" >got 2>err || status=$?
		[ "$status" -eq 2 ] && [ ! -s got ] || { echo "$list: status $status: $(cat err)" >&2; return 1; }
		[ "$(cat err)" = "$line" ] || { echo "$list: err: $(cat err)" >&2; return 1; }
		[ -z "$(ls -d plainsift-chunks.* 2>/dev/null)" ] || return 1
	done <<-EOF
		a-folder|$TMPDIR|plainsift-hosts: a-folder: is a folder, not a list
		|$TMPDIR|plainsift-hosts: '': no such file
		no-such-list|$TMPDIR|plainsift-hosts: no-such-list: No such file or directory
		list|$tmp/no-such-folder|plainsift-hosts: cannot make a folder in TMPDIR ($tmp/no-such-folder): No such file or directory
	EOF
}

# Root may write any folder whose mode forbids it: the current folder
# is made read-only by a mount in a namespace of the run's own.
@test "a current folder that cannot be written: one line and status 2" {
	if [ "$(id -u)" -ne 0 ]; then
		[ -z "${CI:-}" ] || { echo "a read-only mount needs root, and CI is set" >&2; return 1; }
		skip "a read-only mount needs root"
	fi
	mkdir ro
	status=0
	unshare --mount --propagation private sh -c 'mount --bind ro ro && mount -o remount,bind,ro ro &&
	    cd ro && PLAINSIFT_SSH="ssh -F $0" exec "$PLAINSIFT_HOSTS" 2/plainsift-test "$PLAINSIFT" ../list' \
	    "$tmp/ssh_config" >got 2>err || status=$?
	[ "$status" -eq 2 ] || { echo "status $status: $(cat err)" >&2; return 1; }
	[ "$(cat err)" = "plainsift-hosts: cannot make the chunk folder in the current directory ($PWD/ro): Read-only file system" ]
}

@test "what a host needs: a missing library is told from another architecture; fewer sessions than slots get one line naming MaxSessions" {
	# A program whose loader cannot find its library, as the loader says it.
	printf '#!/bin/sh\necho "$0: error while loading shared libraries: libplainsift-test.so.1: cannot open shared object file: No such file or directory" >&2\nexit 127\n' >needs-lib
	chmod +x needs-lib
	status=0
	hosts=2/plainsift-test hosts_recipe "$PWD/needs-lib" list >got 2>err || status=$?
	[ "$status" -eq 1 ] || { echo "status $status: $(cat err)" >&2; return 1; }
	grep -qxE "plainsift-hosts: plainsift-test: cannot run $PWD/needs-lib there: it needs libplainsift-test\.so\.1, which is not installed there \(a statically linked program needs nothing\)" err ||
	    { echo "err: $(cat err)" >&2; return 1; }
	[ "$(wc -l <err)" -eq 1 ]
	# The second server anew, allowing that many sessions over one
	# connection: fewer than the slots, as many, and more than 10.
	"$PLAINSIFT" <list >want
	for case in 4/12/ 2/8/ 2/2/ 14/20/; do
		IFS=/ read -r sessions slots _ <<<"$case"
		"$BATS_TEST_DIRNAME/loopback-ssh" stop "$tmp/server2"
		touch "$tmp/second-hidden"
		LOOPBACK_SSH_SESSIONS=$sessions start_second || { cat "$tmp/why" >&2; return 1; }
		status=0
		hosts=$slots/plainsift-two hosts_recipe "$PLAINSIFT" list >got 2>err || status=$?
		[ "$status" -eq 0 ] || { echo "$case: status $status: $(cat err)" >&2; return 1; }
		cmp want got || return 1
		said="plainsift-hosts: plainsift-two: its ssh server allows $sessions sessions at once (MaxSessions), fewer than its $slots job slots: it gets $sessions"
		[ "$sessions" -lt "$slots" ] || said=
		[ "$(cat err)" = "$said" ] || { echo "$case: err: $(cat err)" >&2; return 1; }
	done
}

# An ssh that ends 255 for one host, in silence or after a line: when
# its connection is made, or only when a job's session goes through it
# (it passes on what resolves, makes and closes the connection).
@test "a host whose ssh ends with 255 is named with what ssh said, at its connection or at its sessions" {
	while IFS=';' read -r passed line said; do
		cat >silent-ssh <<-EOF
			#!/bin/bash
			for a do [[ \$a != @($passed) ]] || exec ssh -F $tmp/ssh_config "\$@"; done
			[ -z "$line" ] || echo "$line" >&2
			exit 255
		EOF
		chmod +x silent-ssh
		status=0
		hosts="2/plainsift-test,2/$PWD/silent-ssh plainsift-two" hosts_recipe "$PLAINSIFT" list >got 2>err || status=$?
		[ "$status" -eq 1 ] && [ ! -s got ] || { echo "$passed: status $status: $(cat err)" >&2; return 1; }
		[ "$(cat err)" = "plainsift-hosts: plainsift-two: $said" ] || { echo "$passed: err: $(cat err)" >&2; return 1; }
	done <<-EOF
		-G;;cannot be reached (ssh ended with status 255)
		-G;ssh: no route to plainsift-two;cannot be reached: ssh: no route to plainsift-two
		-G|ControlMaster=yes|-O;;cannot be reached (ssh ended with status 255)
		-G|ControlMaster=yes|-O;mux_client_request_session: read from master failed: Broken pipe;cannot be reached (ssh ended with status 255: mux_client_request_session: read from master failed: Broken pipe)
	EOF
}

@test "plainsift-hosts killed with SIGKILL mid-run leaves nothing: no process, connection, session or folder" {
	mkdir "$tmp/kill-tmp"
	rm -f job-on-two
	TMPDIR=$tmp/kill-tmp PLAINSIFT_SSH="ssh -F $tmp/ssh_config" "$PLAINSIFT_HOSTS" \
	    4/plainsift-test,4/plainsift-two,1/: "$(slow "$PLAINSIFT")" list >got 2>err 3>&- &
	pid=$!
	for _ in $(seq 300); do [ ! -f job-on-two ] || break; sleep 0.05; done
	[ -f job-on-two ] || { wait "$pid"; echo "no job ran on the second server" >&2; return 1; }
	kill -KILL "$pid"
	wait "$pid" || true
	# The connections persist 30 s at most once their jobs are gone.
	for _ in $(seq 400); do
		[ -n "$(ls -d plainsift-chunks.* 2>/dev/null)$(ls "$tmp/kill-tmp")" ] || break
		sleep 0.1
	done
	[ -z "$(ls -d plainsift-chunks.* 2>/dev/null)" ] || { echo "chunks left behind" >&2; return 1; }
	[ -z "$(ls "$tmp/kill-tmp")" ] || { echo "left in TMPDIR: $(ls "$tmp/kill-tmp")" >&2; return 1; }
	! pgrep -f "parallel --will-cite --ssh $tmp/kill-tmp" >/dev/null
}

# GNU parallel expands {}, {.}, {#}, {%}, {1} and runs {=...=} as Perl
# wherever they stand in its command, quoted or not: no folder or
# program name may reach it.
@test "folders and programs named as GNU parallel's replacement strings run no code: the output whole" {
	mkdir parallel-names
	for folder in 'p{=system("echo ran >> '"$tmp"'/PWNED")=}q' 'a{}b' '{.}' '{#}' '{%}' '{1}' 'prog{}'; do
		mkdir -p "parallel-names/$folder"
		(
			cd "parallel-names/$folder" || exit 1
			printf 'text\n' >t.txt
			printf '\177ELF' >elf
			printf 't.txt\nelf\nmissing\n' >list
			program=$PLAINSIFT
			# The program's own name holds {}, in the last folder.
			[ "$folder" != 'prog{}' ] || { cp "$PLAINSIFT" 'plainsift{}'; program=$PWD/plainsift{}; }
			status=0
			hosts=1/:,2/plainsift-test hosts_recipe "$program" list >got 2>err || status=$?
			[ "$status" -eq 0 ] && [ ! -s err ] || { echo "$folder: status $status: $(cat err)" >&2; exit 1; }
			[ "$(cat got)" = t.txt ] || { echo "$folder: got $(cat got)" >&2; exit 1; }
		) || return 1
		[ ! -e "$tmp/PWNED" ] || { echo "$folder: code ran" >&2; return 1; }
	done
}

# Debian's bash reads ~/.bashrc for the commands that ssh runs.
@test "a host whose login shell prints a line: the output is the program's alone" {
	echo 'echo "hello from the login shell"' >"$tmp/home/.bashrc"
	[ "$(ssh -F "$tmp/ssh_config" plainsift-test true)" = "hello from the login shell" ] ||
	    skip "the login shell here does not read ~/.bashrc for a command"
	"$PLAINSIFT" <list >want
	"$PLAINSIFT0" <list0 >want0
	for program in "$PLAINSIFT" "$PLAINSIFT0"; do
		[ "${program##*/}" = plainsift0 ] && { list=list0 expected=want0; } || { list=list expected=want; }
		status=0
		hosts=4/plainsift-test,4/plainsift-two hosts_recipe "$program" "$list" >got 2>err || status=$?
		[ "$status" -eq 0 ] && [ ! -s err ] || { echo "${program##*/}: status $status: $(cat err)" >&2; return 1; }
		cmp "$expected" got || return 1
	done
}

# The jobs on this machine are the run's own: they end with it, however
# it ends. A job lingers until it is stopped.
@test "INT, TERM, HUP and SIGKILL of the run, or GNU parallel killed, stop this machine's jobs: nothing left" {
	printf '#!/bin/sh\n[ "$1" != -v ] || exit 0\ntouch "%s/started.$$"\nwhile :; do sleep 0.1; done\n' "$PWD" >linger
	chmod +x linger
	for sig in INT TERM HUP KILL; do
		rm -f started.*
		# In a session of its own, whose whole group the signal reaches,
		# as a terminal's would.
		setsid "$PLAINSIFT_HOSTS" 2/: "$PWD/linger" list >got 2>err 3>&- &
		pid=$!
		for _ in $(seq 300); do [ -z "$(ls started.* 2>/dev/null)" ] || break; sleep 0.05; done
		[ -n "$(ls started.* 2>/dev/null)" ] || { kill -KILL -- -"$pid"; echo "$sig: no job started" >&2; return 1; }
		kill -"$sig" -- -"$pid"
		status=0
		wait "$pid" || status=$?
		want=$((128 + $(kill -l "$sig")))
		[ "$status" -eq "$want" ] || { echo "$sig: status $status: $(cat err)" >&2; return 1; }
		for _ in $(seq 60); do
			[ -n "$(pgrep -f "$PWD/linger")$(ls -d plainsift-chunks.* 2>/dev/null)" ] || break
			sleep 0.1
		done
		[ -z "$(pgrep -f "$PWD/linger")" ] || { echo "$sig: jobs left: $(pgrep -af "$PWD/linger")" >&2; return 1; }
		[ -z "$(ls -d plainsift-chunks.* 2>/dev/null)" ] || { echo "$sig: chunks left behind" >&2; return 1; }
	done
	# GNU parallel killed alone, as by the kernel for want of memory: its
	# jobs go with it, and the run says so.
	rm -f started.*
	"$PLAINSIFT_HOSTS" 2/: "$PWD/linger" list >got 2>err 3>&- &
	pid=$!
	for _ in $(seq 300); do [ -z "$(ls started.* 2>/dev/null)" ] || break; sleep 0.05; done
	pkill -KILL -P "$pid" -f "parallel --will-cite" || { kill "$pid"; echo "no GNU parallel to kill" >&2; return 1; }
	status=0
	wait "$pid" || status=$?
	[ "$status" -eq 2 ] && [ "$(cat err)" = "plainsift-hosts: GNU parallel failed (status -9), as it says above" ] ||
	    { echo "status $status: $(cat err)" >&2; return 1; }
	for _ in $(seq 60); do [ -n "$(pgrep -f "$PWD/linger")" ] || break; sleep 0.1; done
	[ -z "$(pgrep -f "$PWD/linger")" ] || { echo "jobs left: $(pgrep -af "$PWD/linger")" >&2; return 1; }
}

# An ssh whose option comes first keeps it: no connection is shared.
@test "an ssh that cannot share its connection: a line for each host, the output whole, no ssh left" {
	"$PLAINSIFT" <list >want
	status=0
	PLAINSIFT_SSH="ssh -F $tmp/ssh_config -o ControlMaster=no" "$PLAINSIFT_HOSTS" 2/plainsift-test,2/plainsift-two \
	    "$PLAINSIFT" list >got 2>err || status=$?
	[ "$status" -eq 0 ] || { echo "status $status: $(cat err)" >&2; return 1; }
	cmp want got
	[ "$(cat err)" = "plainsift-hosts: plainsift-test: its connection cannot be shared; each job logs in on its own
plainsift-hosts: plainsift-two: its connection cannot be shared; each job logs in on its own" ] ||
	    { echo "err: $(cat err)" >&2; return 1; }
}

@test "closed standard streams: error or input closed, the output whole; output closed, a write error and status 2" {
	"$PLAINSIFT" <list >want
	status=0
	hosts_recipe "$PLAINSIFT" list >got 2>&- || status=$?
	[ "$status" -eq 0 ] || { echo "2>&-: status $status" >&2; return 1; }
	cmp want got
	status=0
	hosts_recipe "$PLAINSIFT" list >got 2>err <&- || status=$?
	[ "$status" -eq 0 ] && [ ! -s err ] || { echo "<&-: status $status: $(cat err)" >&2; return 1; }
	cmp want got
	while IFS=';' read -r list line; do
		status=0
		if [ "$list" = - ]; then
			hosts_recipe "$PLAINSIFT" - >got 2>err <&- || status=$?
		else
			hosts_recipe "$PLAINSIFT" "$list" 2>err >&- || status=$?
		fi
		[ "$status" -eq 2 ] || { echo "$list: status $status: $(cat err)" >&2; return 1; }
		[ "$(cat err)" = "$line" ] || { echo "$list: err: $(cat err)" >&2; return 1; }
		[ -z "$(ls -d plainsift-chunks.* 2>/dev/null)" ] || return 1
	done <<-EOF
		list;plainsift-hosts: write error: Bad file descriptor
		-;plainsift-hosts: standard input: Bad file descriptor
	EOF
}

# ssh reads quotes and % tokens in a ControlPath.
@test "quotes and % in TMPDIR: one login a host, the output whole, nothing left in it" {
	"$PLAINSIFT" <list >want
	for name in "it's" 'say "so"' 'per%cent' 'at%h'; do
		mkdir "$tmp/$name"
		before=$(logins) before_two=$(logins_two)
		status=0
		TMPDIR=$tmp/$name hosts_recipe "$PLAINSIFT" list >got 2>err || status=$?
		[ "$status" -eq 0 ] && [ ! -s err ] || { echo "$name: status $status: $(cat err)" >&2; return 1; }
		cmp want got || return 1
		[ "$(logins)" -eq $((before + 1)) ] && [ "$(logins_two)" -eq $((before_two + 1)) ] ||
		    { echo "$name: logins: $(($(logins) - before)) and $(($(logins_two) - before_two))" >&2; return 1; }
		[ -z "$(ls "$tmp/$name")" ] || { echo "$name: left: $(ls "$tmp/$name")" >&2; return 1; }
		rmdir "$tmp/$name"
	done
}

# plainsift0 reads a list of lines as one name, and says so when it
# does not pass; so does the run, whose chunks add names of their own.
@test "plainsift0 given a list of lines: status 1 and a line, as a local run" {
	status=0
	"$PLAINSIFT0" <list >/dev/null 2>/dev/null || status=$?
	[ "$status" -eq 1 ] || { echo "plainsift0 took a list of lines: status $status" >&2; return 1; }
	for option in -0 ''; do
		status=0
		PLAINSIFT_SSH="ssh -F $tmp/ssh_config" "$PLAINSIFT_HOSTS" $option 2/plainsift-test "$PLAINSIFT0" list \
		    >got 2>err || status=$?
		[ "$status" -eq 1 ] && [ ! -s got ] || { echo "'$option': status $status: $(cat err)" >&2; return 1; }
		[ "$(cat err)" = "plainsift-hosts: no NUL byte in the list; for names one a line use plainsift" ] ||
		    { echo "'$option': err: $(cat err)" >&2; return 1; }
	done
}

@test "usage errors are said at once with status 2: a bad ssh command, connect timeouts and slots out of bounds" {
	while IFS='|' read -r option hosts line; do
		status=0
		timeout 20 "$PLAINSIFT_HOSTS" $option "$hosts" "$PLAINSIFT" list >got 2>err || status=$?
		[ "$status" -eq 2 ] && [ ! -s got ] || { echo "$option $hosts: status $status: $(cat err)" >&2; return 1; }
		[ "$(cat err)" = "$line" ] || { echo "$option $hosts: err: $(cat err)" >&2; return 1; }
	done <<-EOF
		|h1;touch x|plainsift-hosts: h1;touch x: cannot run its ssh command h1;touch: No such file or directory
		--connect-timeout=99999999999999999999|:|plainsift-hosts: --connect-timeout 99999999999999999999: not a whole number of seconds from 1 to 3600
		--connect-timeout=0|:|plainsift-hosts: --connect-timeout 0: not a whole number of seconds from 1 to 3600
		--connect-timeout=3601|:|plainsift-hosts: --connect-timeout 3601: not a whole number of seconds from 1 to 3600
		|1000000000000/:|plainsift-hosts: 1000000000000/:: 1000000000000 job slots; a host takes at most 1000
		|6000/:|plainsift-hosts: 6000/:: 6000 job slots; a host takes at most 1000
		|600/:,600/:|plainsift-hosts: this machine: 1200 job slots in all; a host takes at most 1000
	EOF
	# As many slots as a host takes, for three names: no more jobs than
	# chunks.
	printf 't1.txt\nt2.txt\nelf1\n' >three
	status=0
	timeout 60 "$PLAINSIFT_HOSTS" 1000/: "$PLAINSIFT" three >got 2>err || status=$?
	[ "$status" -eq 0 ] && [ ! -s err ] || { echo "1000/:: status $status: $(cat err)" >&2; return 1; }
	[ "$(cat got)" = "t1.txt
t2.txt" ]
}

@test "lists: a dangling link is a missing name; a NUL list ending in a blank without its NUL gives every name" {
	ln -s nowhere dangling
	{ cat list; echo dangling; } >with-dangling
	"$PLAINSIFT" <with-dangling >want
	status=0
	hosts_recipe "$PLAINSIFT" with-dangling >got 2>err || status=$?
	[ "$status" -eq 0 ] && [ ! -s err ] || { echo "dangling: status $status: $(cat err)" >&2; return 1; }
	cmp want got
	printf 'text\n' >a.txt
	printf 'text\n' >'b '
	printf 'a.txt\0b ' >nul-list
	status=0
	hosts=1/plainsift-test hosts_recipe "$PLAINSIFT0" nul-list >got 2>err || status=$?
	[ "$status" -eq 0 ] && [ ! -s err ] || { echo "NUL list: status $status: $(cat err)" >&2; return 1; }
	cmp got <(printf 'a.txt\0b \0')
}

# Each job notes how many run at once while it runs.
@test "the slots of a host named twice are added: 2/: and 3/: run 5 jobs at once" {
	printf '#!/bin/sh\n[ "$1" != -v ] || exit 0\nmkdir -p "%s/running"\ntouch "%s/running/$$"\nsleep 1\nls "%s/running" | wc -l >>"%s/counts"\nrm "%s/running/$$"\nexec %s\n' \
	    "$PWD" "$PWD" "$PWD" "$PWD" "$PWD" "$PLAINSIFT" >counting
	chmod +x counting
	"$PLAINSIFT" <list >want
	status=0
	"$PLAINSIFT_HOSTS" 2/:,3/: "$PWD/counting" list >got 2>err || status=$?
	[ "$status" -eq 0 ] && [ ! -s err ] || { echo "status $status: $(cat err)" >&2; return 1; }
	cmp want got
	[ "$(sort -n counts | tail -n 1)" -eq 5 ] || { echo "at once: $(sort -n counts | uniq -c)" >&2; return 1; }
}

# A reader that waits before it reads, as a pager may: the run is held
# on its first chunk's output while GNU parallel runs the rest and ends.
@test "every chunk's output is written when GNU parallel has ended before the run could take it" {
	for _ in $(seq 400); do cat list; done >long
	"$PLAINSIFT" <long >want
	[ "$(wc -c <want)" -gt $((3 * 65536)) ] || { echo "the output of long fills no pipe" >&2; return 1; }
	{
		status=0
		"$PLAINSIFT_HOSTS" 1/: "$PLAINSIFT" long 2>err || status=$?
		echo "$status" >status
	} | { sleep 3; cat; } >got
	[ "$(cat status)" -eq 0 ] && [ ! -s err ] || { echo "status $(cat status): $(cat err)" >&2; return 1; }
	cmp want got
}

# The first chunk ends after the others, the last waits for a word from
# the check: by then, every chunk but the last is out.
@test "each chunk's output is written as soon as it and every chunk before it are done" {
	{ echo first.txt; for i in $(seq 48); do echo "m$i.txt"; done; echo last.txt; } >fifty
	while read -r name; do echo text >"$name"; done <fifty
	cat >staged <<-EOF
		#!/bin/bash
		[ "\$1" != -v ] || exit 0
		names=\$(cat)
		[[ \$names != *\$'\\n'first.txt\$'\\n'* ]] || sleep 1
		if [[ \$names == *\$'\\n'last.txt\$'\\n'* ]]; then
			for _ in \$(seq 600); do [ ! -f "$PWD/go" ] || break; sleep 0.1; done
		fi
		printf '%s\\n' "\$names" | exec $PLAINSIFT
	EOF
	chmod +x staged
	rm -f go
	"$PLAINSIFT_HOSTS" 4/: "$PWD/staged" fifty >got 2>err 3>&- &
	pid=$!
	# Four chunks, a slot each: three are out before the last ends.
	for _ in $(seq 200); do [ "$(wc -l <got)" -lt 35 ] || break; sleep 0.1; done
	lines=$(wc -l <got)
	touch go
	status=0
	wait "$pid" || status=$?
	[ "$status" -eq 0 ] && [ ! -s err ] || { echo "status $status: $(cat err)" >&2; return 1; }
	cmp fifty got
	[ "$lines" -ge 35 ] || { echo "$lines of 50 names out before the last chunk ended" >&2; return 1; }
}

# ssh, and the login shell on a host, read the scripts of the run on
# their standard input: the folder, the program and the chunks stand in
# no command line, as a stand-in ssh that notes its arguments shows.
@test "the folder, the program and the chunks reach no ssh command line" {
	printf '#!/bin/sh\nprintf "%%s\\n" "$*" >>"%s/ssh-args"\nexec ssh -F %s "$@"\n' "$PWD" "$tmp/ssh_config" >noting-ssh
	chmod +x noting-ssh
	mkdir -p 'in p%h {} folder'
	cd 'in p%h {} folder'
	sed 's|^|../|' ../list >list
	cp "$PLAINSIFT" ./program
	"$PLAINSIFT" <list >want
	rm -f ../ssh-args
	status=0
	"$PLAINSIFT_HOSTS" --ssh "$(dirname "$PWD")/noting-ssh" 2/plainsift-test,2/plainsift-two "$PWD/program" list \
	    >got 2>err || status=$?
	[ "$status" -eq 0 ] && [ ! -s err ] || { echo "status $status: $(cat err)" >&2; return 1; }
	cmp want got
	[ -s ../ssh-args ] || { echo "the stand-in ssh never ran" >&2; return 1; }
	! grep -F -e "$PWD" -e plainsift-chunks ../ssh-args || { echo "in ssh's arguments" >&2; return 1; }
}
