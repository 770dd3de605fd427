#pragma once

#include "evaluation/kxtextnote.h"

#include <QObject>

#include <memory>

// One text note as QML sees it. It has no parent: the note list keeps it alive through shared
// pointers. The positions ignore changes of 0.1 or less, so that the jitter of a drag does not
// rewrite the note.
class KxTextNoteUiItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString textColor READ textColor WRITE setTextColor NOTIFY textColorChanged)
    Q_PROPERTY(QString textContent READ textContent WRITE setTextContent NOTIFY textContentChanged)
    Q_PROPERTY(int textSize READ textSize WRITE setTextSize NOTIFY textSizeChanged)
    Q_PROPERTY(double textPointX READ textPointX WRITE setTextPointX NOTIFY textPointXChanged)
    Q_PROPERTY(double textPointY READ textPointY WRITE setTextPointY NOTIFY textPointYChanged)
    Q_PROPERTY(QString textGuid READ textGuid WRITE setTextGuid NOTIFY textGuidChanged)
public:
    explicit KxTextNoteUiItem(std::shared_ptr<KxTextNote> note);

    QString textColor() const { return m_note->textColor; }
    QString textContent() const { return m_note->textContent; }
    int textSize() const { return m_note->textSize; }
    double textPointX() const { return m_note->textPointX; }
    double textPointY() const { return m_note->textPointY; }
    QString textGuid() const { return m_note->textGuid; }
    double fixedTextPointY() const { return m_fixedTextPointY; }

    // Replaces the shared record without any change signal.
    void SetNote(std::shared_ptr<KxTextNote> note);

public slots:
    void setTextColor(QString text_color);
    void setTextContent(QString text_content);
    void setTextSize(int text_size);
    void setTextPointX(double text_point_x);
    void setTextPointY(double text_point_y);
    void setTextGuid(QString text_guid);
    void setFixedTextPointY(double fixed_text_point_y);

signals:
    void textColorChanged(QString text_color);
    void textContentChanged(QString text_content);
    void textSizeChanged(int text_size);
    void textPointXChanged(double text_point_x);
    void textPointYChanged(double text_point_y);
    void textGuidChanged(QString text_guid);
    void fixedTextPointYChanged(double fixed_text_point_y);

private:
    std::shared_ptr<KxTextNote> m_note;
    double m_fixedTextPointY = 0;
};
