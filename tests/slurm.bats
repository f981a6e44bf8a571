#!/usr/bin/env bats
# plainsift-slurm run for real on a private Slurm cluster of three nodes
# on this machine, started in this file's own folder and stopped by its
# pid files at the end; nothing of the system's Slurm or munge setup is
# read or changed, and after each check nothing of it is left in the
# queue, running, or in the current folder.

load helpers

need_tools() {
	need sbatch slurm-client &&
		PATH=$PATH:/usr/sbin:/sbin need slurmctld slurmctld &&
		PATH=$PATH:/usr/sbin:/sbin need slurmd slurmd &&
		PATH=$PATH:/usr/sbin:/sbin need munged munge
}

setup_file() {
	tmp=$(mktemp -d "${BATS_TMPDIR:-/tmp}/plainsift-slurm.XXXXXX")
	export tmp
	command -v sbatch >/dev/null || return 0
	PATH=$PATH:/usr/sbin:/sbin command -v slurmd >/dev/null || return 0
	mkdir "$tmp/cluster"
	"$BATS_TEST_DIRNAME/loopback-slurm" start "$tmp/cluster" 3>&- 2>"$tmp/why" || {
		echo "# $(cat "$tmp/why")" >&3
		touch "$tmp/no-cluster"
	}
}

teardown_file() {
	[ -n "${tmp:-}" ] || return 0
	[ ! -d "$tmp/cluster" ] || "$BATS_TEST_DIRNAME/loopback-slurm" stop "$tmp/cluster" || true
	rm -rf "$tmp"
}

setup() {
	need_tools
	if [ -f "$tmp/no-cluster" ]; then
		[ -z "${CI:-}" ] || { echo "no Slurm cluster could be started, and CI is set" >&2; return 1; }
		skip "no Slurm cluster could be started here"
	fi
	[ -x "${PLAINSIFT_SLURM:-}" ] || { echo "PLAINSIFT_SLURM names no plainsift-slurm" >&2; return 1; }
	export SLURM_CONF=$tmp/cluster/slurm.conf
	rm -rf "$tmp/work"
	mkdir "$tmp/work"
	cd "$tmp/work"
	for i in $(seq 100); do
		printf 'text %d\n' "$i" >"t$i.txt"
		printf '\177ELF' >"elf$i"
		printf 'text\n' >"p$i.exe"
		printf 'text\n' >"with blank $i"
	done
	# Each kind in every chunk, so that chunks out of order would show.
	for i in $(seq 100); do
		printf '%s\n' "t$i.txt" "elf$i" "p$i.exe" "missing$i" "missing$((i + 100))"
	done >list
	{ cat list; ls with\ blank*; } | tr '\n' '\0' >list0
}

# Nothing of a check is left: no job in the queue, no task running, no
# chunk folder. A cancelled task may take a moment to go.
teardown() {
	[ -z "${tmp:-}" ] || [ -f "$tmp/no-cluster" ] || [ -z "${SLURM_CONF:-}" ] || nothing_left
}

nothing_left() {
	local queued
	for _ in $(seq 100); do
		queued=$(squeue -h -o '%i %T' 2>&1)
		[ -n "$queued" ] || break
		sleep 0.1
	done
	[ -z "$queued" ] || { echo "left in the queue: $queued" >&2; return 1; }
	! pgrep -f "$tmp/work/plainsift-chunks" >/dev/null || { echo "tasks left: $(pgrep -af "$tmp/work/plainsift-chunks")" >&2; return 1; }
	[ -z "$(ls -d "$tmp"/work/plainsift-chunks.* 2>/dev/null)" ] || { echo "a chunk folder is left" >&2; return 1; }
}

# A program that takes its time ($2 seconds, half a second unless
# given), so that a run is still going when a check steps in; it says
# on which nodes its tasks started.
slow() {
	printf '#!/bin/sh\n[ "$1" != -v ] || exec %s "$@"\ntouch "%s/started" "%s/started-$SLURMD_NODENAME"\nsleep %s\nexec %s "$@"\n' \
	    "$1" "$PWD" "$PWD" "${2:-0.5}" "$1" >"slow-${1##*/}"
	chmod +x "slow-${1##*/}"
	echo "$PWD/slow-${1##*/}"
}

@test "the output of one run, byte for byte, for lines and for NUL-separated names; from standard input too" {
	"$PLAINSIFT" <list >want
	"$PLAINSIFT0" <list0 >want0
	[ "$(wc -l <want)" -eq 100 ]
	for program in "$PLAINSIFT" "$PLAINSIFT0"; do
		[ "${program##*/}" = plainsift0 ] && { list=list0 expected=want0; } || { list=list expected=want; }
		status=0
		"$PLAINSIFT_SLURM" "$program" "$list" >got 2>err || status=$?
		[ "$status" -eq 0 ] && [ ! -s err ] || { echo "${program##*/}: status $status: $(cat err)" >&2; return 1; }
		cmp "$expected" got || return 1
	done
	status=0
	"$PLAINSIFT_SLURM" --partition=debug -- "$PLAINSIFT" - <list >got 2>err || status=$?
	[ "$status" -eq 0 ] && [ ! -s err ] || { echo "stdin: status $status: $(cat err)" >&2; return 1; }
	cmp want got
	# The first task to start, the first chunk's as a rule, ends last:
	# the chunks after it wait for it.
	printf '#!/bin/sh\n[ "$1" = -v ] || ! mkdir "%s/first" 2>/dev/null || sleep 2\nexec %s "$@"\n' \
	    "$PWD" "$PLAINSIFT" >first-slow
	chmod +x first-slow
	status=0
	"$PLAINSIFT_SLURM" "$PWD/first-slow" list >got 2>err || status=$?
	[ "$status" -eq 0 ] && [ ! -s err ] || { echo "first slow: status $status: $(cat err)" >&2; return 1; }
	cmp want got
}

@test "a chunk whose task fails once is submitted again, and the output is whole" {
	"$PLAINSIFT" <list >want
	# The first task to start fails; every other runs the filter.
	printf '#!/bin/sh\n[ "$1" = -v ] || ! mkdir "%s/failed" 2>/dev/null || exit 7\nexec %s "$@"\n' \
	    "$PWD" "$PLAINSIFT" >fails-once
	chmod +x fails-once
	status=0
	"$PLAINSIFT_SLURM" "$PWD/fails-once" list >got 2>err || status=$?
	[ "$status" -eq 0 ] || { echo "status $status: $(cat err)" >&2; return 1; }
	cmp want got
	[ -d failed ]
	grep -qxE 'plainsift-slurm: n[123] failed 1 try; it ran again' err || { echo "err: $(cat err)" >&2; return 1; }
	[ "$(wc -l <err)" -eq 1 ]
}

@test "a node whose slurmd and tasks are killed mid-run: the output is whole" {
	"$PLAINSIFT" <list >want
	rm -f started-n2
	"$PLAINSIFT_SLURM" "$(slow "$PLAINSIFT")" list >got 2>err 3>&- &
	pid=$!
	for _ in $(seq 300); do [ ! -f started-n2 ] || break; sleep 0.05; done
	[ -f started-n2 ] || { wait "$pid"; echo "no task started on n2" >&2; return 1; }
	"$BATS_TEST_DIRNAME/loopback-slurm" kill-node "$tmp/cluster" n2
	status=0
	wait "$pid" || status=$?
	"$BATS_TEST_DIRNAME/loopback-slurm" start-node "$tmp/cluster" n2
	for _ in $(seq 100); do [ "$(sinfo -h -n n2 -o %t)" != idle ] || break; sleep 0.2; done
	[ "$status" -eq 0 ] || { echo "status $status: $(cat err)" >&2; return 1; }
	cmp want got
	# Slurm may requeue the node's tasks itself, or end them NODE_FAIL
	# for the run to submit again.
	[ ! -s err ] || grep -qxE 'plainsift-slurm: n2 failed [0-9]+ tr(y|ies); (it|they) ran again' err ||
	    { echo "err: $(cat err)" >&2; return 1; }
}

@test "every chunk failing: status 3, a line naming each node, and the count" {
	printf '#!/bin/sh\n[ "$1" != -v ] || exit 0\nexit 7\n' >fails
	chmod +x fails
	status=0
	"$PLAINSIFT_SLURM" --tries 2 "$PWD/fails" list >got 2>err || status=$?
	[ "$status" -eq 3 ] && [ ! -s got ] || { echo "status $status: $(cat err)" >&2; return 1; }
	# Three chunks for each of the cluster's 6 free CPUs.
	[ "$(tail -n 1 err)" = "plainsift-slurm: 18 of 18 chunks failed on every try: the output lacks them" ] ||
	    { echo "err: $(cat err)" >&2; return 1; }
	[ "$(grep -cE '^plainsift-slurm: n[123] failed [0-9]+ tr(y|ies)$' err)" -eq "$(($(wc -l <err) - 1))" ]
}

@test "a name the filter cannot read: status 1 and its line, each chunk run once" {
	{ echo /proc/1/mem; cat list; } >with-mem
	local_status=0
	"$PLAINSIFT" <with-mem >want 2>want-err || local_status=$?
	[ "$local_status" -eq 1 ] || skip "/proc/1/mem is read or dropped in silence here (status $local_status)"
	status=0
	"$PLAINSIFT_SLURM" "$PLAINSIFT" with-mem >got 2>err || status=$?
	[ "$status" -eq 1 ] || { echo "status $status: $(cat err)" >&2; return 1; }
	cmp want got
	cmp want-err err
}

# Ctrl-C reaches every process of the terminal's group.
@test "Ctrl-C mid-run cancels the job: status 130, nothing in the queue, no task, no folder" {
	rm -f started
	python3 -c '
import os, signal, sys
signal.signal(signal.SIGINT, signal.SIG_DFL)
os.setsid()
os.execv(sys.argv[1], sys.argv[1:])' "$PLAINSIFT_SLURM" "$(slow "$PLAINSIFT" 30)" list >got 2>err 3>&- &
	pid=$!
	for _ in $(seq 300); do [ ! -f started ] || break; sleep 0.05; done
	[ -f started ] || { kill -KILL -- -"$pid"; echo "no task started" >&2; return 1; }
	kill -INT -- -"$pid"
	status=0
	wait "$pid" || status=$?
	[ "$status" -eq 130 ] && [ ! -s err ] || { echo "status $status: $(cat err)" >&2; return 1; }
	# Cancelled, its tasks leave the queue at once; left, they would run
	# their 30 s.
	for _ in $(seq 30); do [ -n "$(squeue -h)" ] || break; sleep 0.1; done
	[ -z "$(squeue -h)" ] || { echo "still queued: $(squeue -h)" >&2; return 1; }
	nothing_left
}

@test "--dry-run runs the check alone; the errors get one line each" {
	jobs_before=$(wc -l <"$tmp/cluster/jobcomp" 2>/dev/null || echo 0)
	status=0
	"$PLAINSIFT_SLURM" --dry-run "$PLAINSIFT" list >got 2>err || status=$?
	[ "$status" -eq 0 ] && [ ! -s got ] && [ ! -s err ] || { echo "status $status: $(cat err)" >&2; return 1; }
	[ "$(wc -l <"$tmp/cluster/jobcomp")" -eq $((jobs_before + 1)) ]
	while IFS='|' read -r want_status line args; do
		status=0
		eval "\"\$PLAINSIFT_SLURM\" $args" >got 2>err || status=$?
		[ "$status" -eq "$want_status" ] && [ ! -s got ] || { echo "$args: status $status: $(cat err)" >&2; return 1; }
		[ "$(cat err)" = "$line" ] || { echo "$args: err: $(cat err)" >&2; return 1; }
	done <<-EOF
		2|plainsift-slurm: nowhere: no such partition|--partition=nowhere "\$PLAINSIFT" list
		2|plainsift-slurm: sbatch: error: Invalid numeric value "x" for --ntasks.|--ntasks=x "\$PLAINSIFT" list
		2|plainsift-slurm: --array=1-3: give --array=%N only, N tasks at most at once; the chunks are the array|--array=1-3 "\$PLAINSIFT" list
	EOF
	status=0
	PATH=/nonexistent "$PLAINSIFT_SLURM" "$PLAINSIFT" list >got 2>err || status=$?
	[ "$status" -eq 2 ] || return 1
	[ "$(cat err)" = "plainsift-slurm: no Slurm commands here (sbatch, squeue, scontrol, scancel, sinfo missing): install slurm-client" ]
}
