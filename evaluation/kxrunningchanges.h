#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVector>

class QAbstractItemModel;

// Tells when what a running record holds has changed, the lesson time aside (the 10 s writes
// keep that): the rows of the time line, and the parts of the lesson through their own signals
// (the scores and boards of the overall evaluation, the decks' page boards, the seats, the
// teacher positions, the lesson's clips, the lesson fields). The records' own changes are heard
// by the time line's kept values, which call note().
//
// Every property with a change signal of a watched object is heard; the objects its QObject and
// QList<QObject*> properties hold are watched too, and when such a property changes (a deck
// added, an evaluation set read anew) the whole tree is walked again once the event loop runs,
// which counts as a change itself.
// GUI thread only.
class KxRunningChanges : public QObject {
    Q_OBJECT
public:
    // `timeLine` and the roots are watched for as long as they live (not owned).
    KxRunningChanges(QAbstractItemModel* timeLine, const QList<QObject*>& roots, QObject* parent);

public slots:
    void note() { emit changed(); }

signals:
    void changed();

private slots:
    void rewatchLater();

private:
    void watchAll();
    void watch(QObject* object);
    void watchRows(QAbstractItemModel* model);

    QList<QPointer<QObject>> m_roots;
    // Those to the roots' trees, made again at each walk.
    QVector<QMetaObject::Connection> m_connections;
    QSet<QObject*> m_seen;
    bool m_rewatchDue = false;
};
