// SPDX-License-Identifier: BSL-1.0

#include "rival_class.h"

int rival_constructions;
int rival_destructions;

// The rival's one instance, constructed at load and destroyed at exit.
static __cxxabiv1::__eh_globals_init rival_holder;
