/*
 * Wraps a shared note record in properties whose setters store a value and signal it only when it
 * differs from the old one. The record is never null, since the constructor makes an empty one and
 * SetNote ignores null, so the getters and setters read it without a check. Each setter stores
 * before it emits, so a slot that reads the item sees the new value.
 */
#include "evaluation/kxtextnoteuiitem.h"

#include <QtMath>

namespace {
// Positions move only by more than this; smaller steps are dropped and the old value stays.
constexpr double positionStep = 0.1;
} // namespace

KxTextNoteUiItem::KxTextNoteUiItem(std::shared_ptr<KxTextNote> note)
    : m_note(note ? std::move(note) : std::make_shared<KxTextNote>())
{
}

void KxTextNoteUiItem::SetNote(std::shared_ptr<KxTextNote> note)
{
    if (note)
        m_note = std::move(note);
}

void KxTextNoteUiItem::setTextColor(QString text_color)
{
    if (m_note->textColor == text_color)
        return;
    m_note->textColor = text_color;
    emit textColorChanged(text_color);
}

void KxTextNoteUiItem::setTextContent(QString text_content)
{
    if (m_note->textContent == text_content)
        return;
    m_note->textContent = text_content;
    emit textContentChanged(text_content);
}

void KxTextNoteUiItem::setTextSize(int text_size)
{
    if (m_note->textSize == text_size)
        return;
    m_note->textSize = text_size;
    emit textSizeChanged(text_size);
}

void KxTextNoteUiItem::setTextPointX(double text_point_x)
{
    // Measured against the stored value, so small steps add up: from 10, a move to 10.05 is
    // dropped, but a following one to 10.15 is taken.
    if (qAbs(text_point_x - m_note->textPointX) <= positionStep)
        return;
    m_note->textPointX = text_point_x;
    emit textPointXChanged(text_point_x);
}

void KxTextNoteUiItem::setTextPointY(double text_point_y)
{
    if (qAbs(text_point_y - m_note->textPointY) <= positionStep)
        return;
    m_note->textPointY = text_point_y;
    emit textPointYChanged(text_point_y);
}

void KxTextNoteUiItem::setTextGuid(QString text_guid)
{
    if (m_note->textGuid == text_guid)
        return;
    m_note->textGuid = text_guid;
    emit textGuidChanged(text_guid);
}

void KxTextNoteUiItem::setFixedTextPointY(double fixed_text_point_y)
{
    // Compared exactly, without the position threshold: offsets are added to this base, and a
    // dropped step would shift every position derived from it.
    if (m_fixedTextPointY == fixed_text_point_y)
        return;
    m_fixedTextPointY = fixed_text_point_y;
    emit fixedTextPointYChanged(fixed_text_point_y);
}
