/*
 * Runs the `cloudsim` program as a child process that keeps its files in one folder, and reads its
 * results back from there. seed() and start() both set that folder, from which storePath() and the
 * readers build their paths, so one of them has to come first. start() picks a port and hands over
 * to listen(), which launches the process and polls for its port file; restart() goes through the
 * same listen() with the port left as it was. teachers(), output() and requests() read their files
 * anew at each call, so they show what was written up to that moment.
 */
#include "cloudsimprocess.h"

#include "childprocess.h"

#include "support/testsupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>

CloudSimProcess::~CloudSimProcess()
{
    // Gives the emulator time to end by itself; QProcess's own destructor would kill a process
    // that still runs.
    endChildProcess(m_process);
}

bool CloudSimProcess::seed(const QString& folder, const QJsonObject& seed, QString* error)
{
    m_folder = folder;
    QDir().mkpath(folder);
    const QString seedFile = folder + QStringLiteral("/seed.json");
    QFile file(seedFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(seed).toJson()) < 0) {
        *error = QStringLiteral("cannot write %1").arg(seedFile);
        return false;
    }
    // Closed before the loader starts, so that the buffered text is in the file when the other
    // process reads it.
    file.close();
    QProcess load;
    // With the error channel merged in, readAll() below also returns what was printed there, which
    // becomes the reason in *error.
    load.setProcessChannelMode(QProcess::MergedChannels);
    load.start(TestSupport::shippedAppDir() + QStringLiteral("/cloudsim"),
        { QStringLiteral("--store"), storePath(), QStringLiteral("--seed"), seedFile });
    // A program that could not be started, one that crashed and one still busy after 30 seconds
    // all count as failures, besides an exit code other than 0.
    if (load.waitForFinished(30000) && load.exitStatus() == QProcess::NormalExit && load.exitCode() == 0)
        return true;
    *error = QStringLiteral("cloudsim --seed failed: %1").arg(QString::fromUtf8(load.readAll()));
    return false;
}

bool CloudSimProcess::start(const QString& folder, QString* error, int timeoutMs)
{
    m_folder = folder;
    // A port below the system's range of ephemeral ports: a restart listens on the same port
    // again, and one from that range could meanwhile be the local end of any process's
    // connection on a busy machine. Another listener may hold a port picked here, so a few are
    // tried.
    for (int attempt = 0; attempt < 20; ++attempt) {
        // bounded(12000) gives 0 to 11999, so the port lies between 20000 and 31999.
        m_port = quint16(20000 + QRandomGenerator::global()->bounded(12000));
        if (listen(error, timeoutMs))
            return true;
        // The wording of listen()'s error decides here: "cloudsim ended" is what a taken port
        // leads to, and another port is tried. A timeout has another text and ends the loop, so
        // that twenty tries do not each wait the full timeoutMs. The two literals must stay alike.
        if (!error->startsWith(QStringLiteral("cloudsim ended")))
            return false;
    }
    return false;
}

void CloudSimProcess::stop()
{
    endChildProcess(m_process);
}

bool CloudSimProcess::restart(QString* error, int timeoutMs)
{
    // QProcess does not start a second program while its first one runs, so the old one has to end
    // first. m_port and m_folder stay as they are, which gives the same port and store again.
    stop();
    return listen(error, timeoutMs);
}

bool CloudSimProcess::listen(QString* error, int timeoutMs)
{
    const QString folder = m_folder;
    QDir().mkpath(folder);
    const QString portFile = folder + QStringLiteral("/port");
    const QString certificateFile = folder + QStringLiteral("/certificate.pem");
    // The loop below takes any text in the port file as the sign that the emulator listens; a file
    // left by an earlier run would end the wait too early.
    QFile::remove(portFile);
    QFile::remove(certificateFile);
    // Appended: a restart keeps what the emulator printed before (the codes it "sent").
    m_process.setStandardOutputFile(folder + QStringLiteral("/cloudsim.out"), QIODevice::Append);
    m_process.setStandardErrorFile(folder + QStringLiteral("/cloudsim.err"), QIODevice::Append);
    m_process.start(TestSupport::shippedAppDir() + QStringLiteral("/cloudsim"),
        { QStringLiteral("--port"), QString::number(m_port), QStringLiteral("--store"), storePath(),
            QStringLiteral("--port-file"), portFile, QStringLiteral("--certificate-file"), certificateFile,
            QStringLiteral("--school"), folder + QStringLiteral("/school-accounts.txt"),
            QStringLiteral("--request-log"), folder + QStringLiteral("/requests.log") });
    // The port file is written (whole, through a rename) once the emulator listens.
    QDeadlineTimer deadline(timeoutMs);
    // Each round looks for the file first and then waits up to 100 ms for the process to end,
    // which is also the pause between two looks.
    while (!deadline.hasExpired()) {
        const QByteArray text = TestSupport::readFile(portFile).trimmed();
        if (!text.isEmpty()) {
            // Written before the port file.
            m_port = quint16(text.toUInt());
            m_certificate = TestSupport::readFile(certificateFile);
            // Text that is no number becomes port 0 and is refused here.
            return m_port != 0 && !m_certificate.isEmpty();
        }
        // waitForFinished() also returns false for a process that has already ended or never
        // started, so the state is asked as well; otherwise a missing program would use up the
        // whole timeout.
        if (m_process.waitForFinished(100) || m_process.state() == QProcess::NotRunning) {
            *error = QStringLiteral("cloudsim ended: %1")
                         .arg(QString::fromUtf8(
                             TestSupport::readFile(folder + QStringLiteral("/cloudsim.err"))));
            return false;
        }
    }
    *error = QStringLiteral("cloudsim did not listen within %1 ms").arg(timeoutMs);
    return false;
}

QVector<CloudSimProcess::Teacher> CloudSimProcess::teachers() const
{
    QVector<Teacher> list;
    const QString text
        = QString::fromUtf8(TestSupport::readFile(m_folder + QStringLiteral("/school-accounts.txt")));
    // A line holds name, password and real name, parted by tabs. Lines with fewer than three
    // fields are passed over, and further fields are ignored.
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() >= 3)
            list.append({ fields.at(0), fields.at(1), fields.at(2) });
    }
    return list;
}

QString CloudSimProcess::output() const
{
    // All of the standard output comes before all of the error output, so the order of the text
    // says nothing about time across the two.
    return QString::fromUtf8(TestSupport::readFile(m_folder + QStringLiteral("/cloudsim.out"))
        + TestSupport::readFile(m_folder + QStringLiteral("/cloudsim.err")));
}

QString CloudSimProcess::lastCode(const QString& number) const
{
    // The number is escaped because a leading "+" would otherwise be read as a quantifier. The
    // captured code runs up to the next white space.
    const QRegularExpression line(QStringLiteral("verification code for %1 \\(account [^)]*\\): (\\S+)")
                                      .arg(QRegularExpression::escape(number)));
    QString code;
    // The output file grows at its end, so the last match is the newest code, also across
    // restarts.
    auto it = line.globalMatch(output());
    while (it.hasNext())
        code = it.next().captured(1);
    return code;
}

bool CloudSimProcess::postMessage(const QString& account, const QString& title, const QString& text) const
{
    QProcess post;
    // A second, short-lived process works on the same store; m_process is not touched.
    post.start(TestSupport::shippedAppDir() + QStringLiteral("/cloudsim"),
        { QStringLiteral("--store"), storePath(), QStringLiteral("--post-message"), account, title, text });
    return post.waitForFinished(30000) && post.exitStatus() == QProcess::NormalExit && post.exitCode() == 0;
}

QStringList CloudSimProcess::requests() const
{
    return QString::fromUtf8(TestSupport::readFile(m_folder + QStringLiteral("/requests.log")))
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
