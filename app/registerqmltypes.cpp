#include "app/registerqmltypes.h"

#include "account/kxaccountmanagermodel.h"
#include "app/kxaccountdetails.h"
#include "app/registeraccountlisttypes.h"
#include "evaluation/kxactivity.h"
#include "evaluation/kxavrecordmodel.h"
#include "evaluation/kxcoursewaremodel.h"
#include "evaluation/kximagemode.h"
#include "evaluation/kxmemoirmodel.h"
#include "evaluation/kxoverallevaluationmodel.h"
#include "evaluation/kxrecord.h"
#include "evaluation/kxseatstrack.h"
#include "evaluation/kxteachermovingpointsmodel.h"
#include "lessons/kxevaluationattribute.h"
#include "platform/qmlvlc/qmlvlcvideosurface.h"
#include "templates/kxactivityindicator.h"
#include "templates/kxactivityindicatorstoremodel.h"
#include "templates/kxevaluationindicatorstoremodel.h"
#include "templates/kxgeneralattribute.h"
#include "templates/kxindicatorgeneralattribute.h"
#include "templates/kxseatsmodel.h"
#include "templates/kxseatstablestoremodel.h"

#include <QAbstractItemModel>
#include <QMetaType>

void registerQmlTypes()
{
    // 1. The evaluation's types. Until the evaluation model gathers them in its own registerTypes,
    // its classes are registered one by one, with the account details' pointer type that the
    // evaluation registration carries.
    KXSeatsTrack::registerTypes();
    KXActivity::registerTypes();
    KXRecord::registerTypes();
    KxMemoirModel::registerTypes();
    KxAVRecordModel::registerTypes();
    KXCoursewareModel::registerTypes();
    KXSeatsModel::registerTypes();
    KXTeacherMovingPointsModel::registerTypes();
    KXOverallEvaluationModel::registerTypes();
    qRegisterMetaType<KxActivityIndicator*>("KxActivityIndicator*");
    KxImageMode::registerTypes();
    KXEvaluationAttribute::registerTypes();
    qRegisterMetaType<KxAccountDetails*>("KxAccountDetails*");

    // 2. and 3. The template attributes.
    KxGeneralAttribute::registerTypes();
    KxIndicatorGeneralAttribute::registerTypes();
    // 4. The lesson object joins here.
    // 5.-7. The three template stores.
    KxActivityIndicatorStoreModel::registerTypes();
    KxEvaluationIndicatorStoreModel::registerTypes();
    KxSeatsTableStoreModel::registerTypes();

    // 8. The one-shot account operations.
    KxAccountManagerModel::registerTypes();
    // 9. The account's organisation, group and member lists.
    registerAccountListTypes();
    // 10. Pointer types of the lesson list's views and of Qt's own model class.
    qRegisterMetaType<QAbstractItemModel*>("QAbstractItemModel*");
    // 11. The camera preview's surface item (QmlVlc 1.0 VlcVideoSurface).
    QmlVlcVideoSurface::registerTypes();
}
