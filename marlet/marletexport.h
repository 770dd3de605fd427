#pragma once

// The plug-in exports its QML entry points and the two keyboard functions, nothing else.
#define MARLET_EXPORT __attribute__((visibility("default")))
