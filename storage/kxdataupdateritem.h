#pragma once

#include <QObject>

// A background updater of one account (templates, lessons, messages), run by the account's
// KxUpdateManager. Implementations derive from QObject first and from this interface second.
class KxDataUpdaterItem {
public:
    virtual ~KxDataUpdaterItem() = default;

    // Starts one run and returns at once; the run goes on in the cloud's completion callbacks.
    // An updater whose previous run has not ended ignores the call. GUI thread.
    virtual void update() = 0;
};

// Lets qobject_cast and qt_metacast of an updater answer the interface by its name.
Q_DECLARE_INTERFACE(KxDataUpdaterItem, "KxDataUpdaterItem")
