#!/usr/bin/env bats
# The install and the manual page, run on the build in $BUILD_DIR.

setup() {
	tmp=$(mktemp -d "${BATS_TMPDIR:-/tmp}/plainsift-install.XXXXXX")
}

teardown() {
	rm -rf "$tmp"
}

@test "install puts the programs and their page under the prefix, within DESTDIR" {
	DESTDIR="$tmp/stage" cmake --install "$BUILD_DIR" --prefix /opt/ps >/dev/null
	[ -x "$tmp/stage/opt/ps/bin/plainsift" ]
	[ -x "$tmp/stage/opt/ps/bin/plainsift0" ]
	[ -f "$tmp/stage/opt/ps/share/man/man1/plainsift.1" ]
	[ "$(readlink "$tmp/stage/opt/ps/share/man/man1/plainsift0.1")" = plainsift.1 ]
	[ ! -e /opt/ps ]

	printf '#!/bin/sh\necho hi\n' >"$tmp/script"
	printf 'plain\n' >"$tmp/notes.txt"
	run "$tmp/stage/opt/ps/bin/plainsift" txt < <(printf '%s\n' "$tmp/script" \
	    "$tmp/stage/opt/ps/bin/plainsift" "$tmp/notes.txt" "$tmp/missing")
	[ "$status" -eq 0 ]
	[ "$output" = "$tmp/script" ]

	printf 'plain\n' >"$tmp/my notes"
	run bash -c '"$1" < <(printf "%s\0" "$2" "$3") | od -An -c' - \
	    "$tmp/stage/opt/ps/bin/plainsift0" "$tmp/my notes" "$tmp/stage/opt/ps/bin/plainsift0"
	[ "$status" -eq 0 ]
	[ "$output" = "$(printf '%s\0' "$tmp/my notes" | od -An -c)" ]
}

@test "the starter list drops binary data files and keeps text" {
	list="$tmp/stage/opt/ps/share/plainsift/binary-data-exts"
	DESTDIR="$tmp/stage" cmake --install "$BUILD_DIR" --prefix /opt/ps >/dev/null
	[ -f "$list" ]
	# One extension a line, as an argument takes it: no dot, no blank.
	[ -z "$(grep -vxE '[a-z0-9]+' "$list")" ]
	for name in photo.PNG clip.mp4 notes.pdf data.sqlite mod.pyc app.mo font.woff2 \
	    logs.tar.gz notes.txt main.c README; do
		printf 'text\n' >"$tmp/$name"
	done
	run "$tmp/stage/opt/ps/bin/plainsift" "@$list" < <(ls -d "$tmp"/*.* "$tmp/README")
	[ "$status" -eq 0 ]
	[ "$output" = "$(printf '%s\n' "$tmp/README" "$tmp/main.c" "$tmp/notes.txt")" ]
}

@test "the manual page is clean at every level of mandoc's lint and of groff's warnings" {
	run mandoc -T lint -W all "$BUILD_DIR/plainsift.1"
	[ "$status" -eq 0 ]
	# Only mandoc's notes about this machine's manual database may show.
	[ -z "$(grep -F "plainsift.1:" <<<"$output")" ]
	run groff -mandoc -ww -z "$BUILD_DIR/plainsift.1"
	[ "$status" -eq 0 ]
	[ -z "$output" ]
	[ -z "$(grep '@CMAKE_' "$BUILD_DIR/plainsift.1")" ]
}

@test "the package, the NEWS, the README and the build carry one version" {
	[ "$(dpkg-parsechangelog -l "$SOURCE_DIR/debian/changelog" -S Version)" = "$VERSION" ]
	[ "$(head -n 1 "$SOURCE_DIR/NEWS")" = "plainsift $VERSION" ]
	grep -q "plainsift_${VERSION}_\$(dpkg --print-architecture).deb" "$SOURCE_DIR/README.md"
}
