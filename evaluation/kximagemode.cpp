/*
 * Answers what a page needs to know about picture files: which one to insert, what to call a saved
 * one and which folder it goes into.
 */
#include "evaluation/kximagemode.h"

#include "core/kxdirhelper.h"
#include "evaluation/kxfiledialog.h"

KxImageMode::KxImageMode(QObject* parent, const QUuid& courseId)
    : QObject(parent)
    , m_courseId(courseId)
{
}

void KxImageMode::registerTypes()
{
    qRegisterMetaType<KxImageMode*>("KxImageMode*");
}

QString KxImageMode::getLocalImageSourcePath()
{
    return KxFileDialog::getOpenFileName(
        QStringLiteral("请选择您要插入的图片"), QString(), tr("Images (*.png *.jpg)"));
}

QString KxImageMode::getSaveImageName()
{
    return QUuid::createUuid().toString() + QStringLiteral(".jpg");
}

QString KxImageMode::getSaveImageSourceDir()
{
    // The id is set at construction only, so one object takes the same branch all its life.
    return m_courseId.isNull() ? KxDirHelper::tempImageDir() : KxDirHelper::imageDir(m_courseId);
}
