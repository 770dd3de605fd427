/*
 * Holds a lesson's chosen presentation files as rows of a Qt list model, with an "add" tile as the
 * last row. AppendAddEntry has to run before the first add, because add inserts in front of the
 * last row and Clear keeps that row, neither checking its type. Files enter through add, which
 * turns down duplicates; addChosen checks the file first. On saving, StartCopies and ToJson walk
 * the same rows and pick the files by type, which leaves the tile out.
 */
#include "lessons/kxoriginalcoursewaremodel.h"

#include "core/kxlogwriter.h"
#include "lessons/kxlessonpath.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQmlEngine>
#include <QStandardPaths>
#include <QVariantMap>

#include <utility>

namespace {
constexpr int kItemRole = Qt::UserRole + 1; // 257
constexpr int kItemPtrRole = Qt::UserRole + 2; // 258

} // namespace

KxOriginalCoursewareModel::KxOriginalCoursewareModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

KxOriginalCoursewareModel::~KxOriginalCoursewareModel() = default;

int KxOriginalCoursewareModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a valid parent is itself a row, and rows have no children.
    return parent.isValid() ? 0 : m_items.size();
}

QVariant KxOriginalCoursewareModel::data(const QModelIndex& index, int role) const
{
    const int row = index.row();
    if (row < 0 || row >= m_items.size())
        return {};
    if (role == kItemRole)
        return QVariant::fromValue(static_cast<QObject*>(m_items.at(row).data()));
    // This role hands out the shared pointer, so its receiver keeps the item alive after the row
    // is gone; the role above gives a bare pointer that does not.
    if (role == kItemPtrRole)
        return QVariant::fromValue(m_items.at(row));
    return {};
}

QHash<int, QByteArray> KxOriginalCoursewareModel::roleNames() const
{
    return { { kItemRole, "viewModelItem" }, { kItemPtrRole, "viewModelItemPtr" } };
}

KxOriginalCoursewareModel::ItemPtr KxOriginalCoursewareModel::makeItem()
{
    // deleteLater puts the deletion off to the event loop, so code still handling an event of the
    // item does not lose it midway.
    ItemPtr item(new KXCoursewareResourseItem, &QObject::deleteLater);
    // Without this the QML engine may claim a parentless object and garbage-collect it while the
    // list still holds it.
    QQmlEngine::setObjectOwnership(item.data(), QQmlEngine::CppOwnership);
    return item;
}

QString KxOriginalCoursewareModel::fileNameOf(const QUrl& url)
{
    // Decoded, so that a file named "50%.pptx" or "a#b.pptx" keeps its name in the lesson.
    return url.fileName(QUrl::FullyDecoded);
}

void KxOriginalCoursewareModel::AppendAddEntry()
{
    ItemPtr tile = makeItem();
    tile->setName(QStringLiteral("增加"));
    tile->setType(KXCoursewareResourseItem::kAddTile);
    beginInsertRows(QModelIndex(), m_items.size(), m_items.size());
    m_items.append(tile);
    endInsertRows();
}

bool KxOriginalCoursewareModel::Contains(const QUrl& url) const
{
    const QString name = fileNameOf(url);
    for (const ItemPtr& item : m_items) {
        // The name alone is enough for a match, because the files are copied into one folder:
        // a/x.pptx and b/x.pptx would meet at the same target.
        if (item->name() == name || item->url() == url)
            return true;
    }
    return false;
}

int KxOriginalCoursewareModel::add(QUrl url)
{
    qDebug() << "KxOriginalCoursewareModel::add" << url;
    if (Contains(url))
        return -1;
    ItemPtr item = makeItem();
    item->setName(fileNameOf(url));
    item->setUrl(url);
    item->setType(KXCoursewareResourseItem::kFile);
    // Keeps the tile last: with two files and the tile the size is 3, so the new file takes row 2
    // and the tile moves to row 3. On an empty list qMax turns -1 into 0.
    const int row = qMax(0, m_items.size() - 1);
    beginInsertRows(QModelIndex(), row, row);
    m_items.insert(row, item);
    endInsertRows();
    return 0;
}

int KxOriginalCoursewareModel::addChosen(QUrl url)
{
    const QFileInfo file(url.toLocalFile());
    if (!url.isLocalFile() || !file.exists())
        return kMissing;
    const QString suffix = file.suffix().toLower();
    // The isFile test refuses a folder that happens to be named "x.pptx".
    if (!file.isFile() || (suffix != QLatin1String("ppt") && suffix != QLatin1String("pptx")))
        return kNotPresentation;
    // Opening the file shows whether it can really be read, which permission flags alone may not
    // tell.
    QFile probe(file.filePath());
    if (!probe.open(QIODevice::ReadOnly))
        return kUnreadable;
    // A duplicate still comes back as -1 from here.
    return add(url);
}

QVariantList KxOriginalCoursewareModel::presentationsIn(const QUrl& folder) const
{
    QVariantList entries;
    const QDir dir(folder.toLocalFile());
    if (!folder.isLocalFile() || !dir.exists())
        return entries;
    const auto list = [&](QDir::Filters filters, const QStringList& names, bool isFolder) {
        for (const QFileInfo& info : dir.entryInfoList(names, filters, QDir::Name | QDir::IgnoreCase)) {
            entries.append(QVariantMap { { QStringLiteral("name"), info.fileName() },
                { QStringLiteral("url"), QUrl::fromLocalFile(info.absoluteFilePath()) },
                { QStringLiteral("isFolder"), isFolder } });
        }
    };
    list(QDir::Dirs | QDir::NoDotAndDotDot, {}, true);
    // QDir matches name filters without regard to case by default, so "A.PPTX" is listed too.
    // Folders were appended first and stay ahead of the files.
    list(QDir::Files, { QStringLiteral("*.ppt"), QStringLiteral("*.pptx") }, false);
    return entries;
}

QUrl KxOriginalCoursewareModel::startFolder() const
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The documents location can be a path that was never created, hence the fallback to the home
    // folder.
    return QUrl::fromLocalFile(QDir(documents).exists() ? documents : QDir::homePath());
}

void KxOriginalCoursewareModel::addCourseware(QUrl url)
{
    const QString name = fileNameOf(url);
    for (const ItemPtr& item : qAsConst(m_items)) {
        if (item->name() == name)
            qDebug() << "重名了哦";
    }
    // The loop above just logs a repeated name; it is add that leaves the list unchanged for it.
    add(url);
}

void KxOriginalCoursewareModel::remove(int index)
{
    if (index < 0 || index >= m_items.size())
        return;
    beginRemoveRows(QModelIndex(), index, index);
    // Holds the item until the removal has been announced as finished, so views never meet a
    // destroyed one in between.
    const ItemPtr gone = m_items.takeAt(index);
    endRemoveRows();
}

QObject* KxOriginalCoursewareModel::get(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index).data() : nullptr;
}

void KxOriginalCoursewareModel::Clear()
{
    if (m_items.size() < 2)
        return;
    // With four rows last is 2: rows 0 to 2 go and the tile in row 3 becomes row 0. The range
    // given to beginRemoveRows includes its end, while erase excludes it, hence the + 1.
    const int last = m_items.size() - 2;
    beginRemoveRows(QModelIndex(), 0, last);
    const QList<ItemPtr> gone = m_items.mid(0, last + 1);
    m_items.erase(m_items.begin(), m_items.begin() + last + 1);
    endRemoveRows();
}

void KxOriginalCoursewareModel::AddList(const QList<QUrl>& urls)
{
    // Goes straight to add, without the file checks of addChosen; duplicates are skipped silently.
    for (const QUrl& url : urls)
        add(url);
}

KxCoursewareCopies KxOriginalCoursewareModel::StartCopies(const QString& folder) const
{
    static const QString tag = QStringLiteral("KxOriginalCoursewareModel::CopyTo");
    QVector<KxCoursewareCopies::Copy> copies;
    int refused = 0;
    for (const ItemPtr& item : m_items) {
        if (item->type() != KXCoursewareResourseItem::kFile)
            continue;
        // The name becomes a file of the lesson: it must stay one component inside the folder.
        const QString target = KxLessonPath::join(folder, QString(), item->name(), { QString() }, tag);
        // An empty target means that join refused the name; it is counted here because the object
        // that records refusals is built after the loop.
        if (target.isEmpty()) {
            ++refused;
            continue;
        }
        copies.append({ item->url().toLocalFile(), target, item->url().toString() });
    }
    KxCoursewareCopies started(std::move(copies));
    for (int i = 0; i < refused; ++i)
        started.addRefusal();
    return started;
}

bool KxOriginalCoursewareModel::CopyTo(const QString& folder) const
{
    return StartCopies(folder).wait(QStringLiteral("KxOriginalCoursewareModel::CopyTo"));
}

QJsonArray KxOriginalCoursewareModel::ToJson() const
{
    QJsonArray array;
    for (const ItemPtr& item : m_items) {
        if (item->type() == KXCoursewareResourseItem::kFile)
            array.append(item->ToJson());
    }
    return array;
}
