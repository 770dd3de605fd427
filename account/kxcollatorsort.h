#pragma once

#include <QAbstractItemModel>
#include <QCollator>
#include <QList>
#include <QLocale>
#include <QModelIndexList>
#include <QString>

#include <functional>

// The name order of the organisation, group and member lists: a collator for Chinese (China) with
// default options, applied through one quicksort so that every list orders equal keys alike.
namespace KxCollatorSort {

inline QCollator chineseCollator()
{
    return QCollator(QLocale(QLocale::Chinese, QLocale::China));
}

// Sorts rows lo..hi in place. compare(a, b) < 0 means a sorts before b, > 0 after. The pivot is the
// first row of each range and keys equal to it stop both scans.
template <typename T>
void quickSort(QList<T>& items, int lo, int hi, const std::function<int(const T&, const T&)>& compare)
{
    while (lo < hi) {
        int a = lo;
        int b = hi;
        const T pivot = items.at(a);
        while (a < b) {
            while (a < b && compare(items.at(b), pivot) > 0)
                --b;
            if (a < b)
                items[a++] = items.at(b);
            while (a < b && compare(items.at(a), pivot) < 0)
                ++a;
            if (a < b)
                items[b--] = items.at(a);
        }
        items[a] = pivot;
        // Recurse into the smaller side and loop over the larger, so a sorted input cannot exhaust
        // the stack.
        if (a - lo < hi - a) {
            quickSort(items, lo, a - 1, compare);
            lo = a + 1;
        } else {
            quickSort(items, a + 1, hi, compare);
            hi = a - 1;
        }
    }
}

// Sorts the rows of a flat list model and announces the new order as a layout change, moving the
// persistent indexes with their items so that views keep their selection and current row. Model is
// the list model itself (it reaches its protected persistent-index calls).
template <typename Model, typename T>
void sortModelRows(Model* model, QList<T>& items, const std::function<int(const T&, const T&)>& compare)
{
    if (items.size() < 2)
        return;
    emit model->layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QList<T> before = items;
    const QModelIndexList persistent = model->persistentIndexList();
    quickSort(items, 0, items.size() - 1, compare);
    QModelIndexList moved;
    moved.reserve(persistent.size());
    for (const QModelIndex& index : persistent) {
        const int row = items.indexOf(before.at(index.row()));
        moved.append(model->index(row, index.column(), index.parent()));
    }
    model->changePersistentIndexList(persistent, moved);
    emit model->layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

} // namespace KxCollatorSort
