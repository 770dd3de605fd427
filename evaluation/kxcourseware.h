#pragma once

#include <QList>
#include <QObject>
#include <QUrl>
#include <QUuid>

// One PowerPoint file of a lesson; once the slides are converted, its pages in slide order.
class KXCourseware : public QObject {
    Q_OBJECT
    Q_PROPERTY(QUuid id READ id WRITE setId NOTIFY idChanged)
    Q_PROPERTY(QUrl url READ url WRITE setUrl NOTIFY urlChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString path READ path WRITE setPath NOTIFY pathChanged)
    Q_PROPERTY(int number READ number WRITE setNumber NOTIFY numberChanged)
    Q_PROPERTY(QList<QObject*> pages READ pages NOTIFY pagesChanged)
public:
    explicit KXCourseware(QObject* parent);

    QUuid id() const { return m_id; }
    // Also writes a trace of the URL to the debug output.
    QUrl url() const;
    QString name() const { return m_name; }
    QString path() const { return m_path; }
    int number() const { return m_number; }
    QList<QObject*> pages() const { return m_pages; }

    // Takes the new pages (made with this courseware as parent); the old ones are deleted later,
    // so that QML bindings to them stay valid until the event loop runs. Always announced.
    void setPages(const QList<QObject*>& pages);

public slots:
    void setId(QUuid id);
    void setUrl(QUrl url);
    void setName(QString name);
    void setPath(QString path);
    void setNumber(int number);

signals:
    void idChanged(QUuid id);
    void urlChanged(QUrl url);
    void nameChanged(QString name);
    void pathChanged(QString path);
    void numberChanged(int number);
    void pagesChanged();

private:
    QUuid m_id;
    QUrl m_url;
    QString m_name;
    QString m_path;
    int m_number = 0;
    QList<QObject*> m_pages;
};
