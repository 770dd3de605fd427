#pragma once

#include <QHash>
#include <QUuid>

// The rows of a page that the cloud's synchronisation sends. A page is built from changes, so an
// item changed twice inside the window may be named twice (or withdrawn after it was changed, or
// offered again after it was withdrawn). The later row is the item's state: each merge takes the
// rows through onePerId before it sorts them into deletions, updates and inserts, so that no batch
// names one key twice and no withdrawal is undone by an earlier row of the same page.
class KxSyncedRows {
public:
    // The page's rows, one per id (getGuid): each in the place of its first row, with its last
    // row's values. Null rows are dropped. List is a vector of shared pointers to rows.
    template <class List> static List onePerId(const List& rows)
    {
        List unique;
        QHash<QUuid, int> placeOf;
        for (const auto& row : rows) {
            if (!row)
                continue;
            const auto place = placeOf.constFind(row->getGuid());
            if (place == placeOf.constEnd()) {
                placeOf.insert(row->getGuid(), unique.size());
                unique.append(row);
            } else {
                unique[*place] = row;
            }
        }
        return unique;
    }
};
