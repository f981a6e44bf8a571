// The look at a name's file: from where (by name, or from a folder held
// for a symbolic link on its way), its status check, its careful open,
// its first bytes and their signatures, and the one outcome of each name.
#ifndef PLAINSIFT_LOOK_H
#define PLAINSIFT_LOOK_H

#include "look/held.h"
#include "look/look_at.h"
#include "look/signatures.h"

#endif
