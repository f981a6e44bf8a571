// The words of the arguments: each an extension to exclude, or an
// "@file" that stands for the words of the file; and the set of
// extensions they make, with the built-in ones.
#ifndef PLAINSIFT_WORDS_H
#define PLAINSIFT_WORDS_H

#include "words/arguments.h"
#include "words/extensions.h"
#include "words/response_file.h"

#endif
