#pragma once

#include <QString>
#include <QStringList>

// Moves this process into a network namespace of its own (inside a user namespace of its own when
// it is not allowed otherwise), where it may change addresses and routes, and brings lo up there.
// Call it first thing in main: a process with threads cannot change its user namespace.
// Returns why it could not, empty on success.
QString enterPrivateNetwork();

// Runs ip(8) with these arguments; returns its error output, or a note that it failed, empty on success.
QString ip(const QStringList &arguments);
