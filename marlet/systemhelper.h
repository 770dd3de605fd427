#pragma once

#include <QQuickItem>

// The QML item "SystemHelper": tells the application's folder.
class SystemHelper : public QQuickItem {
    Q_OBJECT
    // The folder of the running program, with a trailing "/". Fixed for the process.
    Q_PROPERTY(QString applicationDir READ applicationDir NOTIFY applicationDirChanged)

public:
    explicit SystemHelper(QQuickItem* parent = nullptr);

    QString applicationDir() const { return m_applicationDir; }

signals:
    // Declared for QML bindings; never emitted, the folder does not change.
    void applicationDirChanged(QString arg);

private:
    const QString m_applicationDir;
};
