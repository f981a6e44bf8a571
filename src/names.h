// Reading names: standard input split into names as it comes, with what
// it looked like; the names written out as lines; and whether a missing
// name is the first piece of one that blanks cut.
#ifndef PLAINSIFT_NAMES_H
#define PLAINSIFT_NAMES_H

#include "names/cut_names.h"
#include "names/streams.h"

#endif
