/*
 * Defines the program's version text, which a macro fixes at build time.
 */
#include "app/version.h"

const char APP_VERSION[] = OSTREL_VERSION_TEXT;
