#pragma once

#include <QString>

struct OstrelConfig;

// Applies the command line over the record; unknown arguments are ignored.
void parseCommandLine(OstrelConfig &config, int argc, char **argv);

// Whether "--version" is among the arguments: the client then prints its version and exits at once.
bool versionRequested(int argc, char **argv);

// The usage text, translated with the translator installed now.
QString usageText();
