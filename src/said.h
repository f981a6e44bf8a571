// What the program says on standard error: the speaker, which writes
// each line with the program's name, and the words of every note, hint
// and line about names.
#ifndef PLAINSIFT_SAID_H
#define PLAINSIFT_SAID_H

#include "said/messages.h"
#include "said/sentences.h"

#endif
