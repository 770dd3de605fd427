#pragma once

class QGuiApplication;
class QWindow;

// Turns pen flicks off for every window that gains focus. On Windows that is the window property
// "MicrosoftTabletPenServiceProperty" with the tablet flag 0x10000 on the native handle; Linux has
// no such property, so the rule only marks the QWindow with a dynamic property of that name and
// value, set again at every focus change and never removed.
class KxPenFlickRule {
public:
    static constexpr const char* kPropertyName = "MicrosoftTabletPenServiceProperty";
    static constexpr int kDisablePenFlicks = 0x10000;

    KxPenFlickRule() = delete;

    // Connects the rule to the application's focus-window changes.
    static void install(QGuiApplication* application);
    // The rule for one window; null is ignored.
    static void apply(QWindow* window);
};
