#pragma once

// The client's version text, shown in the tray and sent with the update check.
// Defined by the executable's version library, so a second build can carry another version.
extern const char APP_VERSION[];

// True in a build made for a package (ostrel-packaged): such a client never replaces itself.
extern const bool BUILT_FOR_PACKAGE;
