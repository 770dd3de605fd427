#pragma once

#include "account/kxaccountdetails.h"
#include "lessons/kxcoursedetails.h"
#include "lessons/kxcoursemodel.h"
#include "lessons/kxoriginalcoursewaremodel.h"
#include "templates/kxactivityindicatorstoremodel.h"
#include "templates/kxevaluationindicatorstoremodel.h"
#include "templates/kxindicatordbhelper.h"
#include "templates/kxindicatorgeneralattribute.h"
#include "templates/kxseatstablestoremodel.h"

#include <QDirIterator>
#include <QJsonDocument>
#include <QStringList>

// The editing models a saved lesson takes its material from: the three template stores (filled
// for the signed-in account, nothing chosen) and the lesson list's courseware list.
namespace StoreFixture {

inline QList<KxStoreGeneralViewModel*> stores()
{
    return { KxActivityIndicatorStoreModel::instance(), KxEvaluationIndicatorStoreModel::instance(),
        KxSeatsTableStoreModel::instance() };
}

// Refills the stores from the signed-in account's tables and chooses nothing.
inline void resetStores()
{
    KxActivityIndicatorStoreModel::instance()->setNeedReload(true);
    KxEvaluationIndicatorStoreModel::instance()->setNeedReload(true);
    KxSeatsTableStoreModel::instance()->setNeedReload(true);
    for (KxStoreGeneralViewModel* store : stores())
        store->setShiftyItem(nullptr);
    KxCourseModel::instance()->getOriginalCoursewareModel()->Clear();
}

// Stores a template of the type (1 evaluation, 2 seating chart, 3 activity) in the account's table.
inline bool putTemplate(
    int accountId, int type, const QUuid& id, const QString& name, const QByteArray& content)
{
    KxIndicatorDBHelper helper;
    helper.setAccountId(accountId);
    KxIndicatorGeneralAttribute attribute;
    attribute.setId(id);
    attribute.setName(name);
    return helper.Save(type, &attribute, QJsonDocument::fromJson(content)) == 0;
}

// Every file under the folder, relative to it, sorted.
inline QStringList filesUnder(const QString& folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    out.sort();
    return out;
}

} // namespace StoreFixture
