#include "app/registerqmltypes.h"

#include "account/kxaccountmanagermodel.h"
#include "account/registeraccountlisttypes.h"
#include "evaluation/kxevaluationmodel.h"
#include "lessons/kxcoursedetails.h"
#include "lessons/kxcoursesortfilterproxymodel.h"
#include "lessons/kxoriginalcoursewaremodel.h"
#include "platform/qmlvlc/qmlvlcvideosurface.h"
#include "templates/kxactivityindicatorstoremodel.h"
#include "templates/kxevaluationindicatorstoremodel.h"
#include "templates/kxgeneralattribute.h"
#include "templates/kxindicatorgeneralattribute.h"
#include "templates/kxseatstablestoremodel.h"

#include <QAbstractItemModel>
#include <QMetaType>

void registerQmlTypes()
{
    // 1. The evaluation's types, first of all.
    KXEvaluationModel::registerTypes();

    // 2. and 3. The template attributes.
    KxGeneralAttribute::registerTypes();
    KxIndicatorGeneralAttribute::registerTypes();
    // 4. The lesson object.
    KxCourseDetails::registerTypes();
    // 5.-7. The three template stores.
    KxActivityIndicatorStoreModel::registerTypes();
    KxEvaluationIndicatorStoreModel::registerTypes();
    KxSeatsTableStoreModel::registerTypes();

    // 8. The one-shot account operations.
    KxAccountManagerModel::registerTypes();
    // 9. The account's organisation, group and member lists.
    registerAccountListTypes();
    // 10. Pointer types of the lesson list's views and of Qt's own model class.
    // Without them QML cannot call getOriginalCoursewareModel or getCourseModel at all.
    qRegisterMetaType<KxOriginalCoursewareModel*>("KxOriginalCoursewareModel*");
    qRegisterMetaType<KxCourseSortFilterProxyModel*>("KxCourseSortFilterProxyModel*");
    qRegisterMetaType<QAbstractItemModel*>("QAbstractItemModel*");
    // 11. The camera preview's surface item (QmlVlc 1.0 VlcVideoSurface).
    QmlVlcVideoSurface::registerTypes();
}
