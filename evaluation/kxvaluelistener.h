#pragma once

// What a part of an item (an activity, its seat track, a clip list, a note list) calls on the
// item that holds it whenever one of the part's values changes, whether or not the part emits a
// signal for that change. A plain call rather than a connection per signal: a long time line has
// thousands of records, each with five such parts.
class KxValueListener {
public:
    virtual void partChanged() = 0;

protected:
    ~KxValueListener() = default;
};
