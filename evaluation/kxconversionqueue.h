#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <QVariantMap>

class KXCourseware;
class KXCoursewareModel;

// Turns the evaluation's decks into pictures of their slides, one after another: every listed
// deck without pages waits its turn (in list order) unless it failed before; the one whose turn
// came is asked of the interface's converter (conversionRequested), whose outcome comes back
// through converted() or failed(). The converter reports a failure without naming its deck: one
// conversion at a time tells which it was. A failed deck keeps its reason until retry().
class KxConversionQueue : public QObject {
    Q_OBJECT
    // The deck being converted (its URL as text; empty: none) and its name.
    Q_PROPERTY(QString current READ current NOTIFY changed)
    Q_PROPERTY(QString currentName READ currentName NOTIFY changed)
    Q_PROPERTY(bool converting READ converting NOTIFY changed)
    // The decks waiting their turn, in list order.
    Q_PROPERTY(QStringList waiting READ waiting NOTIFY changed)
    // Each failed deck's reason, by URL.
    Q_PROPERTY(QVariantMap failures READ failures NOTIFY changed)
    // Every failed deck's reason with its name, one line each, in the list's order.
    Q_PROPERTY(QString failureText READ failureText NOTIFY changed)
    // Whole seconds since the current conversion started.
    Q_PROPERTY(int elapsed READ elapsed NOTIFY elapsedChanged)
public:
    KxConversionQueue(KXCoursewareModel* coursewares, const QUuid& courseId, QObject* parent);

    // The metatype "KxConversionQueue*".
    static void registerTypes();

    QString current() const { return m_current; }
    QString currentName() const { return nameOf(m_current); }
    bool converting() const { return !m_current.isEmpty(); }
    QStringList waiting() const { return m_waiting; }
    QVariantMap failures() const { return m_failures; }
    QString failureText() const;
    int elapsed() const { return m_elapsed; }

    // The interface's converter listens now (the page is shown): the first turn comes. Until then
    // the decks only wait, so that no request goes unheard.
    Q_INVOKABLE void converterReady();
    // 转换成图片: the deck's turn comes again, its last failure forgotten.
    Q_INVOKABLE void retry(const QString& deck);
    // The converter filled the picture folder: the deck takes its pages (a folder of an earlier
    // request changes nothing); no pictures is a failure. The next deck's turn.
    Q_INVOKABLE void converted(const QUrl& pictureFolder);
    // The current conversion failed (or found no slides in that folder) for the reason given.
    Q_INVOKABLE void failed(const QString& reason);
    Q_INVOKABLE void foundNoSlides(const QUrl& pictureFolder);

    // Every listed deck without pages joins the queue, unless it converts, waits or failed
    // already; called whenever the list changes.
    void refresh();

signals:
    void changed();
    void elapsedChanged();
    // The converter's turn: the deck's slides as pictures into the (new, empty) folder.
    void conversionRequested(const QUrl& deck, const QUrl& pictureFolder);

private:
    // The listed courseware of that deck URL; null when none is.
    const KXCourseware* find(const QString& deck) const;
    QString nameOf(const QString& deck) const;
    bool hasPages(const QString& deck) const;
    void startNext();
    void end(const QString& reason);

    KXCoursewareModel* m_coursewares;
    QUuid m_courseId;
    QString m_current;
    QString m_currentFolder;
    QStringList m_waiting;
    QVariantMap m_failures;
    QElapsedTimer m_started;
    QTimer m_tick;
    int m_elapsed = 0;
    bool m_converterReady = false;
};
