/*
 * Keeps one seating chart for a template and leaves its reading and writing to the chart model.
 * Charts made here are claimed in the ownership registry; surrender() only drops the pointer and
 * deletes nothing.
 */
#include "templates/kxseatstable.h"

#include "templates/kxseatsmodel.h"

KxSeatsTable::KxSeatsTable(QObject* parent)
    : KxIndicatorGeneralAttribute(parent)
{
}

KxSeatsTable::~KxSeatsTable()
{
    KxOwnershipRegistry::release(this, m_model);
    delete m_model;
}

void KxSeatsTable::FromJson(const QJsonDocument& document)
{
    if (!m_model) {
        m_model = new KXSeatsModel;
        KxOwnershipRegistry::claim(this, m_model);
    }
    m_model->fromJson(document.object());
}

QJsonDocument KxSeatsTable::ToJson()
{
    return QJsonDocument(m_model ? m_model->toJson() : KXSeatsModel().toJson());
}

void KxSeatsTable::ResetToDefault()
{
    auto* model = new KXSeatsModel;
    model->resetToDefault();
    KxOwnershipRegistry::claim(this, model);
    // std::exchange puts the new chart into m_model before the old one reaches dispose(), so
    // m_model never points at a chart being disposed of.
    KxOwnershipRegistry::dispose(this, std::exchange(m_model, model));
}

void KxSeatsTable::setSeatsTableModel(KXSeatsModel* seatsTableModel)
{
    if (KxOwnershipRegistry::exchange(this, m_model, seatsTableModel))
        emit seatsTableModelChanged(m_model);
}

void KxSeatsTable::surrender(QObject* item)
{
    if (item != m_model)
        return;
    m_model = nullptr;
    emit seatsTableModelChanged(nullptr);
}
