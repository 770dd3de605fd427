#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUrl>

// One tile of the original courseware list: a PowerPoint file the user chose for the lesson
// (type 2) or the tile for adding one (type 1). Created without a parent; the list holds it
// through a shared pointer and the QML engine never owns it.
class KXCoursewareResourseItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(int type READ type WRITE setType NOTIFY typeChanged)
    Q_PROPERTY(QUrl url READ url WRITE setUrl NOTIFY urlChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString path READ path WRITE setPath NOTIFY pathChanged)
    Q_PROPERTY(int index READ index WRITE setIndex NOTIFY indexChanged)
public:
    static constexpr int kAddTile = 1;
    static constexpr int kFile = 2;

    explicit KXCoursewareResourseItem(QObject* parent = nullptr);

    int type() const { return m_type; }
    QUrl url() const { return m_url; }
    QString name() const { return m_name; }
    // The file's folder inside the lesson's material folder, as the material configuration names it.
    QString path() const { return m_path; }
    // Free for QML; the list never sets it.
    int index() const { return m_index; }

    // {"name", "path"} for a file; an empty object for any other type.
    QJsonObject ToJson() const;

public slots:
    void setType(int type);
    void setUrl(const QUrl& url);
    void setName(const QString& name);
    void setPath(const QString& path);
    void setIndex(int index);

signals:
    void typeChanged(int type);
    void urlChanged(QUrl url);
    void nameChanged(QString name);
    void pathChanged(QString path);
    void indexChanged(int index);

private:
    int m_type = kFile;
    QUrl m_url;
    QString m_name;
    QString m_path;
    int m_index = 0;
};
