#pragma once

#include "lessons/kxcoursewarecopies.h"
#include "lessons/kxcoursewareresourseitem.h"

#include <QAbstractListModel>
#include <QJsonArray>
#include <QList>
#include <QSharedPointer>
#include <QUrl>
#include <QVariantList>

// The original PowerPoint files of the lesson being created or edited, as a grid whose last tile
// adds a file (the add tile): role 257 "viewModelItem" (the item) and 258 "viewModelItemPtr" (its
// shared pointer). The list's own operations keep the add tile, when present, last.
//
// An item lives as long as a shared pointer to it; the last one lets it go by deleteLater, so no
// QML binding reaches a destroyed item before the event loop runs again. GUI thread only.
class KxOriginalCoursewareModel : public QAbstractListModel {
    Q_OBJECT
public:
    using ItemPtr = QSharedPointer<KXCoursewareResourseItem>;

    explicit KxOriginalCoursewareModel(QObject* parent = nullptr);
    ~KxOriginalCoursewareModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The file name of an address: its last path component, decoded ("a b.pptx", "50%.pptx").
    static QString fileNameOf(const QUrl& url);

    // 0 when a tile for the file was added before the last row, -1 when a row has its file name
    // or its address already.
    Q_INVOKABLE int add(QUrl url);
    // What addChosen answers besides add's.
    enum ChosenFile { kMissing = -2, kUnreadable = -3, kNotPresentation = -4 };
    // add for a file the user chose: refused when it is missing (-2), cannot be read (-3), or is
    // no PowerPoint file (.ppt or .pptx, -4), so that the lesson's save finds it.
    Q_INVOKABLE int addChosen(QUrl url);
    // What a deck chooser shows of a folder: its folders, then its PowerPoint files, each sorted
    // by name, as {"name", "url", "isFolder"}; hidden entries are left out. Read when asked (no
    // watching), empty for a folder that cannot be read.
    Q_INVOKABLE QVariantList presentationsIn(const QUrl& folder) const;
    // Where a deck chooser starts: the user's documents, else the home folder.
    Q_INVOKABLE QUrl startFolder() const;
    // add, after a debug notice for every row of the same name.
    Q_INVOKABLE void addCourseware(QUrl url);
    // Removes one row; an index outside the list is ignored (the add tile is not protected).
    Q_INVOKABLE void remove(int index);
    // The item of the row, or null.
    Q_INVOKABLE QObject* get(int index) const;
    // The rows, the add tile included.
    Q_INVOKABLE int count() const { return m_items.size(); }

    // Appends the add tile ("增加", type 1).
    void AppendAddEntry();
    // Removes every row but the last (one announced removal); one row or none stays as it is.
    void Clear();
    // add for each address, in order.
    void AddList(const QList<QUrl>& urls);
    // Copies each listed file to folder + "/" + its name. An existing file of that name is kept
    // when it holds the listed file's content (or the listed file has gone) and replaced when it
    // differs; a name that is not one plain path component and a failed copy are skipped (logged).
    // True when nothing was skipped.
    bool CopyTo(const QString& folder) const;
    // The copies of CopyTo, started on worker threads; the caller waits for them (refused names
    // are logged at once).
    KxCoursewareCopies StartCopies(const QString& folder) const;
    // The JSON form of every file item in row order; the add tile is left out.
    QJsonArray ToJson() const;
    // Whether a row has the file name of url or url itself.
    bool Contains(const QUrl& url) const;

    ItemPtr at(int row) const { return m_items.value(row); }

private:
    static ItemPtr makeItem();

    QList<ItemPtr> m_items;
};
