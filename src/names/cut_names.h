// Names that blanks may have cut in pieces: whether a name that is no
// file, joined with the next words of its line, names one. A few names
// are tried in a whole run, so that a list of many missing names on
// long lines costs no more than one a line.
#ifndef PLAINSIFT_CUT_NAMES_H
#define PLAINSIFT_CUT_NAMES_H

#include <string_view>

#include "streams.h"

// What is left of the run's tries.
struct cut_check {
	int names_left = 4;
};

// Whether name, no file and the last that in gave, is the first piece
// of a file's name that holds a space or a tab: with the next words of
// its line, up to a few, it names a file. Once that is found, or once
// the run's tries are spent, it is never looked for again.
bool cut_at_a_blank(cut_check &check, const name_reader &in, const listed_name &name);

#endif
