/*
 * Implements the neutral base of a stored template document: reading ignores its input and writing
 * gives a null document, so only a subclass that overrides both carries content. Each setter
 * stores the value before it emits, and emits only on a real change, so handlers read back the new
 * value and two-way bindings settle.
 */
#include "templates/kxindicatorgeneralattribute.h"

KxIndicatorGeneralAttribute::KxIndicatorGeneralAttribute(QObject* parent)
    : KxGeneralAttribute(parent)
{
}

void KxIndicatorGeneralAttribute::registerTypes()
{
    qRegisterMetaType<KxIndicatorGeneralAttribute*>("KxIndicatorGeneralAttribute*");
}

void KxIndicatorGeneralAttribute::FromJson(const QJsonDocument&) { }

QJsonDocument KxIndicatorGeneralAttribute::ToJson()
{
    return QJsonDocument();
}

void KxIndicatorGeneralAttribute::setIsDefault(bool isDefault)
{
    if (m_isDefault == isDefault)
        return;
    m_isDefault = isDefault;
    emit isDefaultChanged(m_isDefault);
}

void KxIndicatorGeneralAttribute::setLevel(int level)
{
    if (m_level == level)
        return;
    m_level = level;
    emit levelChanged(m_level);
}

void KxIndicatorGeneralAttribute::setCloudNote(const QString& note)
{
    if (m_cloudNote == note)
        return;
    m_cloudNote = note;
    emit cloudNoteChanged(m_cloudNote);
}
