/*
 * Fixes the version text and the package flag at compile time.
 */
#include "common/version.h"

const char APP_VERSION[] = OSTREL_VERSION_TEXT;

#ifndef OSTREL_PACKAGED_BUILD
#define OSTREL_PACKAGED_BUILD 0
#endif
const bool BUILT_FOR_PACKAGE = OSTREL_PACKAGED_BUILD;
