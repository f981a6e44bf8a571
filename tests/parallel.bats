#!/usr/bin/env bats
# The README's recipe for many cores: GNU parallel cuts the list into
# blocks at name boundaries, runs the unchanged filter on each, and with
# -k hands the outputs on in input order, so the result is byte for byte
# that of one run.

load helpers

setup() {
	need parallel parallel
	tmp=$(mktemp -d "${BATS_TMPDIR:-/tmp}/plainsift-parallel.XXXXXX")
	cd "$tmp"
	# Some 3,000 names: text, executables by signature and by name, and
	# missing files, with blanks in some names for plainsift0.
	make_mixed_files 400
	for i in $(seq 3); do
		ls t*.txt elf* p*.exe
		printf 'missing%d\n' $(seq 300)
	done >list
	{ cat list; ls with\ blank*; } | tr '\n' '\0' >list0
	"$PLAINSIFT" <list >want
	"$PLAINSIFT0" <list0 >want0
	[ "$(wc -l <want)" -eq 1200 ]
	[ "$(tr -cd '\0' <want0 | wc -c)" -eq 1600 ]
}

teardown() {
	cd /
	rm -rf "$tmp"
}

@test "parallel --pipe -k gives the output of one run" {
	parallel --pipe -k -j4 --block 8k "$PLAINSIFT" <list >got
	cmp want got
}

@test "parallel --pipepart -a list -k gives the output of one run" {
	parallel --pipepart -a list -k -j4 --block 8k "$PLAINSIFT" >got
	cmp want got
}

@test "the NUL-separated recipe gives the output of one plainsift0 run" {
	parallel --pipe --recend '\0' -k -j4 --block 8k "$PLAINSIFT0" <list0 >got0
	cmp want0 got0
	parallel --pipepart -a list0 --recend '\0' -k -j4 --block 8k "$PLAINSIFT0" >got0
	cmp want0 got0
}
