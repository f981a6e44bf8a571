# Shared by the bats checks.

# Skips the test when a command it needs is missing, with what to
# install; under CI, where every tool is to be there, it fails instead.
need() {
	local command=$1 package=$2
	command -v "$command" >/dev/null && return 0
	if [ -n "${CI:-}" ]; then
		echo "$command is not installed (apt-get install $package), and CI is set" >&2
		return 1
	fi
	skip "$command is not installed (apt-get install $package)"
}

# GNU parallel keeps its state under ~/.parallel unless told otherwise;
# a test run leaves the home folder as it found it.
export PARALLEL_HOME="${BATS_RUN_TMPDIR:-${TMPDIR:-/tmp}}/parallel-home"

# The files of a run over many cores or machines, in the current
# folder: $1 (100 unless given) text files, as many executables by
# signature and by name, and as many text files whose names hold a
# blank, for plainsift0.
make_mixed_files() {
	local i
	for i in $(seq "${1:-100}"); do
		printf 'text %d\n' "$i" >"t$i.txt"
		printf '\177ELF' >"elf$i"
		printf 'text\n' >"p$i.exe"
		printf 'text\n' >"with blank $i"
	done
}

# The errno of a symbolic name, on this system.
errno_of() {
	python3 -c "import errno, sys; print(getattr(errno, sys.argv[1]))" "$1"
}

# The message of an errno, as the C library words it.
message_of() {
	python3 -c 'import errno, os, sys; print(os.strerror(getattr(errno, sys.argv[1])))' "$1"
}
