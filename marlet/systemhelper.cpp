/*
 * Reads the folder once at construction, when a QCoreApplication must exist.
 */
#include "marlet/systemhelper.h"

#include <QCoreApplication>

SystemHelper::SystemHelper(QQuickItem* parent)
    : QQuickItem(parent)
    , m_applicationDir(QCoreApplication::applicationDirPath() + QLatin1Char('/'))
{
}
